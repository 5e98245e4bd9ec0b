// The matching form of a text for search and genres: trimmed, lower-cased, accents
// removed and every run of white space made one blank.
export function normalizeForSearch(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/\s+/g, " ");
}
