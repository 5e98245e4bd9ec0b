import { resolveLifecycle } from "../catalog/cardRules";
import { isSeriesKind, type CardForm, type CatalogNode } from "../catalog/types";
import { DAY_CODES, type DayCode } from "./days";

// Which series the calendar shows on which weekday. The reading of an airing-days
// text is the reminders' own (the back end's), piece for piece, so the calendar
// never shows a day on which no reminder comes, nor misses one on which it does:
// split at commas only, trim Unicode white space, lower-case ASCII letters only
// (an upper-case accented letter stays as it is), keep the known day names.

const DAY_BY_TOKEN: ReadonlyMap<string, DayCode> = new Map(
  (
    [
      ["mon", ["mon", "lun", "lunes", "monday"]],
      ["tue", ["tue", "mar", "martes", "tuesday"]],
      ["wed", ["wed", "mie", "mié", "miercoles", "miércoles", "wednesday"]],
      ["thu", ["thu", "jue", "jueves", "thursday"]],
      ["fri", ["fri", "vie", "viernes", "friday"]],
      ["sat", ["sat", "sab", "sáb", "sabado", "sábado", "saturday"]],
      ["sun", ["sun", "dom", "domingo", "sunday"]],
    ] as const
  ).flatMap(([code, tokens]) => tokens.map((token) => [token, code] as const)),
);

// Unicode's White_Space set, the one the back end trims; the script's own trim()
// differs at U+0085 and U+FEFF.
const EDGE_SPACE =
  /^[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

function asciiLower(text: string): string {
  return text.replace(/[A-Z]+/g, (letters) => letters.toLowerCase());
}

function readAiringDays(text: string): readonly DayCode[] {
  const found = new Set<DayCode>();
  for (const piece of text.split(",")) {
    const token = asciiLower(piece.replace(EDGE_SPACE, ""));
    const code = token === "" ? undefined : DAY_BY_TOKEN.get(token);
    if (code) found.add(code);
  }
  return Object.freeze(DAY_CODES.filter((code) => found.has(code)));
}

// A catalog repeats a few airing texts many times ("sat", "mon, thu"), and the calendar
// reads every card at each render: each distinct text is read once.
const readings = new Map<string, readonly DayCode[]>();

// The day codes an airing-days text names, in week order, each once.
export function parseAiringDaysLenient(text: unknown): readonly DayCode[] {
  if (typeof text !== "string" || text === "") return [];
  let days = readings.get(text);
  if (!days) {
    if (readings.size >= 4096) readings.clear();
    days = readAiringDays(text);
    readings.set(text, days);
  }
  return days;
}

// A series shows while it is live and being watched or waited for. (A live series is
// never "completed", so its display state is watching or pending exactly when one of
// the two flags is set; the flags are the cheap test and come first.)
export function isShownInCalendar(card: Partial<CardForm> | null | undefined): boolean {
  if (!card || (card.watching !== true && card.pending !== true)) return false;
  // Stored states are already normal; only other texts need the full reading.
  const state = card.lifecycleState;
  if (state === "live" || state === "paused" || state === "finished") return state === "live";
  return resolveLifecycle(card) === "live";
}

export interface CalendarSource {
  nodesById: Readonly<Record<string, CatalogNode>>;
  detailsById: Readonly<Record<string, Partial<CardForm> | undefined>>;
}

// The shown series of each weekday, in the order of the node map. Built once per
// render from one pass over the nodes; every day then asks its weekday's list.
export type WeekdayIndex = Readonly<Record<DayCode, readonly CatalogNode[]>>;

export function buildWeekdayIndex(source: CalendarSource): WeekdayIndex {
  const index: Record<DayCode, CatalogNode[]> = { mon: [], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] };
  for (const node of Object.values(source.nodesById)) {
    if (!isSeriesKind(node.kind)) continue;
    const card = source.detailsById[node.id];
    if (!isShownInCalendar(card)) continue;
    for (const code of parseAiringDaysLenient(card!.airingDays)) index[code].push(node);
  }
  return index;
}

// The days an airing text names, read as the calendar and the reminders read it, so
// a stored "lunes" lights the Monday pill instead of vanishing at the next click.
export function activeAiringDays(text: string): Set<DayCode> {
  return new Set(parseAiringDaysLenient(text));
}

// Toggles one day and writes the days back as codes in week order.
export function toggleAiringDay(text: string, day: DayCode): string {
  const days = activeAiringDays(text);
  if (days.has(day)) days.delete(day);
  else days.add(day);
  return DAY_CODES.filter((code) => days.has(code)).join(",");
}
