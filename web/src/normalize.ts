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

// Blanks at the start or end of a line (the line break kept), and what the last step
// must rewrite in a text of several lines.
const LINE_END_BLANKS = /[^\S\n]*(\n)[^\S\n]*|^[^\S\n]+|[^\S\n]+$/g;
const UNEVEN_LINE_BLANKS = /[^\S\n]{2}|[^\S \n]/;

// normalizeForSearch of each line of a text, the lines joined by line breaks again:
// trimming commutes with the lower-casing and the decomposition, so the lines are
// trimmed after the first and before the second.
export function normalizeLinesForSearch(text: string): string {
  const folded = text
    .toLowerCase()
    .replace(LINE_END_BLANKS, "$1")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
  return UNEVEN_LINE_BLANKS.test(folded) ? folded.replace(/[^\S\n]+/g, " ") : folded;
}
