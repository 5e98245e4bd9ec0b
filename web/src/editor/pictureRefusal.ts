import { translate } from "../i18n/translate";

// Why a chosen file is not taken as a picture, and how the page says so: one text
// for each reason, wherever a picture is chosen.

// The largest picture file the page takes; the back end refuses a larger one too,
// before reading it, in the same words.
export const MAX_PICTURE_FILE_BYTES = 32 * 1024 * 1024;

export type PictureRefusal = "tooLarge" | "notPicture";

export function pictureRefusalText(refusal: PictureRefusal): string {
  return refusal === "tooLarge"
    ? translate("settings.wallpaperTooLarge", { size: MAX_PICTURE_FILE_BYTES / (1024 * 1024) })
    : translate("modal.pictureNotImage");
}
