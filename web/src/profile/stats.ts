import { readCounterStrict, resolveDisplayState } from "../catalog/cardRules";
import type { CatalogUiState } from "../catalog/state";
import { catalogGenreOf, genreLabel } from "../catalog/genres";
import type { CardForm, CatalogNode } from "../catalog/types";
import type { Language } from "../i18n/translate";

// The profile's statistics, computed on the spot from the catalog working copy and
// the reminder list. Attendance is counted on the local calendar day on which it
// happened, the same days the reminders themselves are kept by.

export interface AttendedReminder {
  animeId: string;
  attendedAt: string | null;
}

export const TOP_GENRE_COUNT = 8;
export const RECENT_COUNT = 5;
export const WEEK_MS = 604_800_000;
export const STREAK_MAX_DAYS = 365;
export const HEATMAP_DAYS_BACK = 364;

export interface ProfileStats {
  total: number;
  completed: number;
  active: number;
  episodes: number;
}

// Every series and movie of the working copy, in its order, with its card.
export function catalogItems(catalog: CatalogUiState): { node: CatalogNode; card: CardForm | undefined }[] {
  const items: { node: CatalogNode; card: CardForm | undefined }[] = [];
  for (const node of Object.values(catalog.nodesById)) {
    if (node.kind !== "playlist") items.push({ node, card: catalog.detailsById[node.id] });
  }
  return items;
}

type Items = ReturnType<typeof catalogItems>;

export function computeProfileStats(items: Items): ProfileStats {
  const stats: ProfileStats = { total: items.length, completed: 0, active: 0, episodes: 0 };
  for (const { card } of items) {
    if (!card) continue;
    const state = resolveDisplayState(card);
    if (state === "completed") stats.completed++;
    else if (state === "live" || state === "watching") stats.active++;
    const seen = readCounterStrict(card.lastView);
    if (seen !== null && seen > 0) stats.episodes += seen;
  }
  return stats;
}

export interface GenreTag {
  name: string;
  count: number;
  weight: number;
}

// The genres of the most items, most frequent first; ties keep the order in which
// they were first met. A catalog genre counts as one whichever language or letter
// case its text was stored in, and is named in the interface language; any other
// genre text counts as written (letter case matters).
export function topGenres(items: Items, language: Language): GenreTag[] {
  const counts = new Map<string, { name: string; count: number }>();
  for (const { card } of items) {
    const text = card?.genders;
    if (typeof text !== "string" || text === "") continue;
    const seen = new Set<string>();
    for (const piece of text.split(",")) {
      const written = piece.trim();
      if (written === "") continue;
      const genre = catalogGenreOf(written);
      const identity = genre ? `genre:${genre.id}` : `text:${written}`;
      if (seen.has(identity)) continue;
      seen.add(identity);
      const entry = counts.get(identity);
      if (entry) entry.count++;
      else counts.set(identity, { name: genre ? genreLabel(genre, language) : written, count: 1 });
    }
  }
  const sorted = [...counts.values()].sort((a, b) => b.count - a.count).slice(0, TOP_GENRE_COUNT);
  const first = sorted[0]?.count ?? 1;
  return sorted.map(({ name, count }) => ({ name, count, weight: Math.round((count / first) * 4) + 1 }));
}

// ---- Attendance by local day ---------------------------------------------------------

const pad = (value: number) => String(value).padStart(2, "0");

export function localDayKey(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function daysBack(now: Date, days: number): Date {
  const moved = new Date(now.getTime());
  moved.setDate(moved.getDate() - days);
  return moved;
}

export interface AttendedAt {
  animeId: string;
  time: number;
}

// The reminders that were attended, with the moment read, in list order.
export function attendedTimes(reminders: readonly AttendedReminder[]): AttendedAt[] {
  const attended: AttendedAt[] = [];
  for (const reminder of reminders) {
    if (typeof reminder.attendedAt !== "string") continue;
    const time = Date.parse(reminder.attendedAt);
    if (!Number.isNaN(time)) attended.push({ animeId: reminder.animeId, time });
  }
  return attended;
}

export function attendanceByDayOf(attended: readonly AttendedAt[]): Map<string, number> {
  const byDay = new Map<string, number>();
  for (const { time } of attended) {
    const key = localDayKey(new Date(time));
    byDay.set(key, (byDay.get(key) ?? 0) + 1);
  }
  return byDay;
}

// Consecutive days with an attended reminder, ending today or, when today has
// none yet, yesterday.
export function attendanceStreak(byDay: ReadonlyMap<string, number>, now: Date): number {
  let streak = 0;
  for (let n = 0; n < STREAK_MAX_DAYS; n++) {
    if (byDay.has(localDayKey(daysBack(now, n)))) streak++;
    else if (n > 0) break;
  }
  return streak;
}

export interface RecentEntry {
  node: CatalogNode;
  lastView: number;
}

// The series being followed (live or being watched), in item order.
export function followedSeries(items: Items): RecentEntry[] {
  const followed: RecentEntry[] = [];
  for (const { node, card } of items) {
    if (!card) continue;
    const state = resolveDisplayState(card);
    if (state !== "live" && state !== "watching") continue;
    followed.push({ node, lastView: readCounterStrict(card.lastView) ?? 0 });
  }
  return followed;
}

// The followed series, those attended in the last seven days first, then by the last
// viewed episode; among equals the earlier item first. Only the first few are kept,
// so they are picked in one pass rather than by sorting every followed series.
export function recentAmong(
  followed: readonly RecentEntry[],
  attended: readonly AttendedAt[],
  nowMs: number,
): RecentEntry[] {
  const recent = new Set<string>();
  for (const { animeId, time } of attended) if (nowMs - time <= WEEK_MS) recent.add(animeId);
  const comesAfter = (a: { recent: boolean; lastView: number }, b: { recent: boolean; lastView: number }) =>
    a.recent !== b.recent ? !a.recent : a.lastView < b.lastView;
  const top: (RecentEntry & { recent: boolean })[] = [];
  for (const entry of followed) {
    const candidate = { ...entry, recent: recent.has(entry.node.id) };
    if (top.length === RECENT_COUNT && !comesAfter(top[RECENT_COUNT - 1]!, candidate)) continue;
    let at = top.length;
    while (at > 0 && comesAfter(top[at - 1]!, candidate)) at--;
    top.splice(at, 0, candidate);
    if (top.length > RECENT_COUNT) top.pop();
  }
  return top.map(({ node, lastView }) => ({ node, lastView }));
}

export interface HeatCell {
  day: string;
  count: number;
  level: number;
  future: boolean;
}

// A year of days in week columns, Sunday first: from the Sunday on or before the
// day 364 days ago up to the week that holds today (53 columns).
export function heatmapWeeks(byDay: ReadonlyMap<string, number>, now: Date): HeatCell[][] {
  let max = 1;
  for (const count of byDay.values()) max = Math.max(max, count);
  const start = daysBack(now, HEATMAP_DAYS_BACK);
  start.setDate(start.getDate() - start.getDay());
  const weeks: HeatCell[][] = [];
  const cursor = start;
  while (cursor.getTime() <= now.getTime()) {
    const week: HeatCell[] = [];
    for (let i = 0; i < 7; i++) {
      const day = localDayKey(cursor);
      const count = byDay.get(day) ?? 0;
      week.push({
        day,
        count,
        level: count === 0 ? 0 : Math.ceil((count / max) * 4),
        future: cursor.getTime() > now.getTime(),
      });
      cursor.setDate(cursor.getDate() + 1);
    }
    weeks.push(week);
  }
  return weeks;
}
