import { invokeCommand, isMissingCommandError, type InvokeOptions } from "../invoke";

// The preference, colour-scheme and wallpaper commands, one typed function each.

export type BackgroundStyle = "gradient" | "image";

// The stored preferences as the back end answers them (values as stored; the page
// normalises them again).
export interface PreferencesFile {
  language?: unknown;
  colorScheme?: unknown;
  notificationsEnabled?: unknown;
  notificationFrequencyPerDay?: unknown;
  systemNotificationsEnabled?: unknown;
  backgroundStyle?: unknown;
  backgroundImagePath?: unknown;
  glassEffectsEnabled?: unknown;
}

// What save_preferences takes: only the keys that change.
export interface PreferencesPatch {
  language?: string;
  colorScheme?: string;
  notificationsEnabled?: boolean;
  notificationFrequencyPerDay?: number;
  systemNotificationsEnabled?: boolean;
  backgroundStyle?: BackgroundStyle;
  backgroundImagePath?: string;
  glassEffectsEnabled?: boolean;
}

export interface ColorSchemeFile {
  id?: unknown;
  label?: unknown;
  variables?: Record<string, unknown>;
}

export interface WallpaperGalleryItem {
  id?: unknown;
  absolutePath?: unknown;
  createdAt?: unknown;
}

export interface WallpaperCrop {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const loadPreferences = () => invokeCommand<PreferencesFile | null>("load_preferences");

export const loadColorScheme = () => invokeCommand<ColorSchemeFile | null>("load_color_scheme");

export const savePreferences = (input: PreferencesPatch) => invokeCommand<null>("save_preferences", { input });

export const getPreferencesDirectory = () => invokeCommand<string>("get_preferences_directory");

export const openPreferencesDirectory = (options?: InvokeOptions) =>
  invokeCommand<null>("open_preferences_directory", {}, options);

// A back end without the gallery commands is not reported; any other failure is.
export const listWallpaperGallery = () =>
  invokeCommand<WallpaperGalleryItem[] | null>(
    "wallpaper_list_gallery",
    {},
    {
      suppressErrorReport: (error) => isMissingCommandError("wallpaper_list_gallery", error),
    },
  );

export const deleteWallpaperGalleryItem = (itemId: string) =>
  invokeCommand<null>(
    "wallpaper_delete_gallery_item",
    { itemId },
    {
      suppressErrorReport: (error) => isMissingCommandError("wallpaper_delete_gallery_item", error),
    },
  );

export const storeCroppedWallpaper = (imageDataUrl: string, crop: WallpaperCrop) =>
  invokeCommand<WallpaperGalleryItem>("wallpaper_store_cropped_image_data_url", { imageDataUrl, crop });
