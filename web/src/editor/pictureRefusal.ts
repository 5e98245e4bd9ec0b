import { translate } from "../i18n/translate";
import { PICTURE_REFUSAL_TEXT_KEYS, type PictureRefusal as ContentRefusal } from "./pictureHeader";

// Why a chosen file is not taken as a picture, and how the page says so: one text
// for each reason, wherever a picture is chosen.

// The largest picture file the page takes; the back end refuses a larger one too,
// before reading it, in the same words.
export const MAX_PICTURE_FILE_BYTES = 32 * 1024 * 1024;

// A file too large to read, or one whose content is not a whole picture.
export type PictureRefusal = "tooLarge" | ContentRefusal;

export function pictureRefusalText(refusal: PictureRefusal): string {
  return refusal === "tooLarge"
    ? translate("settings.wallpaperTooLarge", { size: MAX_PICTURE_FILE_BYTES / (1024 * 1024) })
    : translate(PICTURE_REFUSAL_TEXT_KEYS[refusal]);
}
