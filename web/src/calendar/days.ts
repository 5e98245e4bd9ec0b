// Calendar days as the page keeps them: "YYYY-MM-DD" texts of the local time zone.
// Every step from one day to another goes through the local calendar (year, month,
// day), never through a number of milliseconds, so a daylight-saving change can
// neither skip nor repeat a day.

export const DAY_CODES = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"] as const;
export type DayCode = (typeof DAY_CODES)[number];

const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

// The local day of a date, as text.
export function dayTextOf(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

export function todayText(now: Date = new Date()): string {
  return dayTextOf(now);
}

// Local noon of a calendar day: far from midnight, so no zone offset change on that
// day moves it onto a neighbour. The year is set apart because the Date constructor
// reads 0 to 99 as 1900 to 1999.
function localNoon(year: number, monthIndex: number, day: number): Date {
  const date = new Date(2000, monthIndex, day, 12, 0, 0, 0);
  date.setFullYear(year, monthIndex, day);
  return date;
}

// The local date of a day text, or null when the text does not name a day that
// exists: "2025-02-31" is refused rather than rolled into March.
export function parseDayText(text: unknown): Date | null {
  if (typeof text !== "string") return null;
  const match = DAY_TEXT.exec(text);
  if (!match) return null;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1) return null;
  const date = localNoon(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

export function isValidDayText(text: unknown): text is string {
  return parseDayText(text) !== null;
}

// Monday first, as everywhere in the program.
export function weekdayIndex(date: Date): number {
  return (date.getDay() + 6) % 7;
}

export function weekdayCodeOf(date: Date): DayCode {
  return DAY_CODES[weekdayIndex(date)]!;
}

export function weekdayCodeOfText(text: string): DayCode | null {
  const date = parseDayText(text);
  return date ? weekdayCodeOf(date) : null;
}

export function addDays(text: string, days: number): string | null {
  const date = parseDayText(text);
  if (!date) return null;
  return dayTextOf(localNoon(date.getFullYear(), date.getMonth(), date.getDate() + days));
}

function daysInMonth(year: number, monthIndex: number): number {
  return localNoon(year, monthIndex + 1, 0).getDate();
}

// The same day of the month before or after, held to that month's last day:
// January 31 and one month on gives the last day of February.
export function addMonths(text: string, months: number): string | null {
  const date = parseDayText(text);
  if (!date) return null;
  const first = localNoon(date.getFullYear(), date.getMonth() + months, 1);
  const day = Math.min(date.getDate(), daysInMonth(first.getFullYear(), first.getMonth()));
  return dayTextOf(localNoon(first.getFullYear(), first.getMonth(), day));
}

// The Monday on or before a day.
export function mondayOf(text: string): string | null {
  const date = parseDayText(text);
  return date ? addDays(text, -weekdayIndex(date)) : null;
}

// Monday to Sunday of the week that holds the day.
export function weekDays(text: string): string[] {
  const monday = mondayOf(text);
  if (!monday) return [];
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i)!);
}

export interface MonthCell {
  iso: string;
  day: number;
  inMonth: boolean;
}

// Six weeks from the Monday on or before the first day of the day's month.
export function monthGrid(text: string): MonthCell[] {
  const date = parseDayText(text);
  if (!date) return [];
  const month = date.getMonth();
  const first = dayTextOf(localNoon(date.getFullYear(), month, 1));
  const start = mondayOf(first)!;
  return Array.from({ length: 42 }, (_, i) => {
    const iso = addDays(start, i)!;
    const cell = parseDayText(iso)!;
    return { iso, day: cell.getDate(), inMonth: cell.getMonth() === month };
  });
}

export type CalendarView = "day" | "week" | "month";

// One step of Previous (-1) or Next (+1) in a view.
export function shiftDay(text: string, view: CalendarView, step: -1 | 1): string | null {
  if (view === "day") return addDays(text, step);
  if (view === "week") return addDays(text, 7 * step);
  return addMonths(text, step);
}

// Date texts in the interface language's locale.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let format = formatters.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, format);
  }
  return format;
}

export function shortDate(text: string, locale: string): string {
  const date = parseDayText(text);
  return date ? formatter(locale, { day: "numeric", month: "short" }).format(date) : text;
}

export function longDate(text: string, locale: string): string {
  const date = parseDayText(text);
  return date ? formatter(locale, { day: "numeric", month: "long", year: "numeric" }).format(date) : text;
}

export function monthTitle(text: string, locale: string): string {
  const date = parseDayText(text);
  return date ? formatter(locale, { month: "long", year: "numeric" }).format(date) : text;
}
