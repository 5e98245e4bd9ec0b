import { invokeCommand } from "../bridge";
import type { CatalogSnapshot } from "../catalog/types";

// The catalog commands, one typed function each. Replies stay `unknown`: the catalog
// state normalizes and checks them before anything reaches the working copy.

export const loadCatalogDebugInfo = () => invokeCommand<unknown>("catalog_debug_info");

export const loadCatalogSnapshot = () => invokeCommand<unknown>("catalog_load_snapshot");

export const saveCatalogSnapshot = (snapshot: CatalogSnapshot) =>
  invokeCommand<unknown>("catalog_persist_snapshot", { snapshot });

// The stored reference of a picked picture and where its file lies.
export interface StoredImageResult {
  imageSrc?: unknown;
  absolutePath?: unknown;
}

export const storeImageDataUrl = (imageDataUrl: string) =>
  invokeCommand<StoredImageResult>("catalog_store_image_data_url", { imageDataUrl });

// The same command with its arguments already written as JSON in a Blob (a picture
// of several megabytes, prepared off the page's thread).
export const storeImageArguments = (args: Blob) =>
  invokeCommand<StoredImageResult>("catalog_store_image_data_url", args);
