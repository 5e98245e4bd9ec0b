import { invokeCommand, type InvokeOptions } from "../invoke";
import type { CatalogSnapshot } from "../catalog/types";
import { sendInSequence } from "./sequence";

// The catalog commands, one typed function each. Replies stay `unknown`: the catalog
// state normalizes and checks them before anything reaches the working copy.

export const loadCatalogDebugInfo = () => invokeCommand<unknown>("catalog_debug_info");

export const loadCatalogSnapshot = () => sendInSequence(() => invokeCommand<unknown>("catalog_load_snapshot"));

// The progress edits of each series since the page last saw the series stored, in
// the order made: a counter step, a field the snapshot's card holds the value of,
// or a field with the value it was set to before a later step changed it
// ({ lastView: "5" }). The save runs them in that order on the stored series and
// keeps what is stored in every field they leave alone.
export type ProgressEdit = string | Record<string, string | boolean>;
export type ProgressEdits = Record<string, ProgressEdit[]>;

// `progressEdits` is asked for with the save's sequence number, right as it is sent.
// Every save of the page names its edits, so that a save never writes back a
// progress value the reminders stored meanwhile. `saveId` names the save: the back
// end applies a save once, so a save sent again because its answer never came does
// not run its counter steps twice.
export const saveCatalogSnapshot = (
  snapshot: CatalogSnapshot,
  progressEdits: (sequence: number) => ProgressEdits,
  saveId: string,
  options: InvokeOptions = {},
) =>
  sendInSequence((sequence) =>
    invokeCommand<unknown>(
      "catalog_persist_snapshot",
      { saveId, progressEdits: progressEdits(sequence), snapshot },
      options,
    ),
  );

// A new save's id: letters, digits and '-', as the back end takes them.
export const newSaveId = (): string => crypto.randomUUID();

// The stored reference of a picked picture and where its file lies.
export interface StoredImageResult {
  imageSrc?: unknown;
  absolutePath?: unknown;
}

export const storeImageDataUrl = (imageDataUrl: string) =>
  invokeCommand<StoredImageResult>("catalog_store_image_data_url", { imageDataUrl });

// The same command given the picture itself (a cut of several megabytes, made off
// the page's thread): the back end takes it as the data URL of its bytes.
export const storePicture = (picture: Blob) =>
  invokeCommand<StoredImageResult>("catalog_store_image_data_url", { imageDataUrl: picture });
