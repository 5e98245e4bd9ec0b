// Any blank that the last step of normalizeForSearch would change: a run of two, or
// one that is not a plain space.
const UNEVEN_BLANKS = /\s\s|[^\S ]/;

// The matching form of a text for search and genres: trimmed, lower-cased, accents
// removed and every run of white space made one blank. Each step gives back the text
// it was given when it has nothing to change, and the blanks are only rewritten where
// they need it: a large playlist's search texts are normalised at once, and every
// rewritten copy is garbage left for the collector.
export function normalizeForSearch(text: string): string {
  const folded = text
    .trim()
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
  return UNEVEN_BLANKS.test(folded) ? folded.replace(/\s+/g, " ") : folded;
}
