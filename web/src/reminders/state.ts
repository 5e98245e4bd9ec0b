import type { NotificationEvent, NotificationsToday } from "../data/reminders";
import { dateLocaleFor, type Language } from "../i18n/translate";

// The page's copy of today's reminders and the rules that need no window: the
// reminder slots of a day, which reminders are due, and list comparison.
//
// Other screens (the profile's statistics) read `reminderState` as it stands:
// `items` is the last list the back end answered, in its order (pending first),
// `todayLocalDay` its local day, `pendingCount` the pending ones among them.

export type ReminderFilter = "pending" | "attended" | "all";
export const REMINDER_FILTERS: readonly ReminderFilter[] = ["pending", "attended", "all"];

export interface ReminderRuntimeState {
  todayLocalDay: string;
  items: NotificationEvent[];
  filter: ReminderFilter;
  pendingCount: number;
}

export const reminderState: ReminderRuntimeState = {
  todayLocalDay: "",
  items: [],
  filter: "pending",
  pendingCount: 0,
};

// The list changes only through these, so that `pendingCount` always counts `items`.
export function adoptReminderList(list: Partial<NotificationsToday> | null | undefined): void {
  reminderState.todayLocalDay = String(list?.localDay ?? "").trim();
  setReminderItems([...(list?.items ?? [])]);
}

export function setReminderItems(items: NotificationEvent[]): void {
  reminderState.items = items;
  reminderState.pendingCount = countPending(items);
}

// Answers whether the filter changed.
export function chooseReminderFilter(filter: ReminderFilter): boolean {
  if (reminderState.filter === filter) return false;
  reminderState.filter = filter;
  return true;
}

// The inbox shows at most this many items under one status, twice as many under "all".
export const REMINDER_LIST_LIMIT = 40;

// Local times of day of the reminder runs, by reminders per day.
export const REMINDER_SLOTS: Readonly<Record<1 | 2 | 3 | 4, readonly (readonly [number, number])[]>> = {
  1: [[21, 0]],
  2: [
    [10, 0],
    [22, 0],
  ],
  3: [
    [8, 0],
    [16, 0],
    [23, 59],
  ],
  4: [
    [8, 0],
    [13, 0],
    [19, 0],
    [23, 59],
  ],
};

export const MIN_REMINDER_DELAY_MS = 1000;

export const BACKLOG_KINDS: readonly string[] = ["inactivity_catchup", "final_chapter_pending"];

export function clampReminderFrequency(value: unknown): 1 | 2 | 3 | 4 {
  if (typeof value !== "number" || !Number.isFinite(value)) return 2;
  return Math.min(4, Math.max(1, Math.trunc(value))) as 1 | 2 | 3 | 4;
}

// The first slot strictly after now, today or else the first one of tomorrow.
export function nextReminderSlot(now: Date, frequency: unknown): Date {
  const slots = REMINDER_SLOTS[clampReminderFrequency(frequency)];
  for (const [hour, minute] of slots) {
    const slot = new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute, 0, 0);
    if (slot.getTime() > now.getTime()) return slot;
  }
  const [hour, minute] = slots[0]!;
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, hour, minute, 0, 0);
}

export function reminderDelayMs(now: Date, frequency: unknown): number {
  return Math.max(MIN_REMINDER_DELAY_MS, nextReminderSlot(now, frequency).getTime() - now.getTime());
}

// Pending backlog reminders are due at every slot until dealt with; a day's
// airing reminder only on its own day.
export function dueReminderItems(items: readonly NotificationEvent[], today: string): NotificationEvent[] {
  return items.filter(
    (item) => item.status === "pending" && (BACKLOG_KINDS.includes(item.kind) || item.localDay === today),
  );
}

// A user back from a long absence can have dozens of due reminders; one run shows
// at most this many of them one by one and sums up the rest in one more notification.
export const MAX_NOTIFICATIONS_PER_RUN = 5;

export interface DeliveryPlan {
  shown: NotificationEvent[];
  remaining: number;
}

export function planDeliveries(due: readonly NotificationEvent[], limit = MAX_NOTIFICATIONS_PER_RUN): DeliveryPlan {
  return { shown: due.slice(0, limit), remaining: Math.max(0, due.length - limit) };
}

const ITEM_FIELDS: readonly (keyof NotificationEvent)[] = [
  "id",
  "kind",
  "animeId",
  "localDay",
  "status",
  "titleSnapshot",
  "imageSrcSnapshot",
  "sourceSnapshot",
  "firstEligibleAt",
  "lastNotifiedAt",
  "notifiedCount",
  "currentCapSnapshot",
  "lastViewSnapshot",
  "attendedAt",
  "createdAt",
  "updatedAt",
];

export function sameReminderList(
  state: ReminderRuntimeState,
  list: Partial<NotificationsToday> | null | undefined,
): boolean {
  const day = String(list?.localDay ?? "").trim();
  const items = list?.items ?? [];
  if (day !== state.todayLocalDay || items.length !== state.items.length) return false;
  return items.every((item, index) => {
    const held = state.items[index]!;
    return ITEM_FIELDS.every((field) => item[field] === held[field]);
  });
}

export function countPending(items: readonly NotificationEvent[]): number {
  let count = 0;
  for (const item of items) if (item.status === "pending") count++;
  return count;
}

export function visibleReminderItems(state: ReminderRuntimeState): NotificationEvent[] {
  if (state.filter === "all") return state.items.slice(0, REMINDER_LIST_LIMIT * 2);
  return state.items.filter((item) => item.status === state.filter).slice(0, REMINDER_LIST_LIMIT);
}

const lastNotifiedCache = new Map<string, string>();
const LAST_NOTIFIED_CACHE_LIMIT = 512;

export function formatLastNotified(value: string | null | undefined, language: Language, never: string): string {
  const locale = dateLocaleFor(language);
  const key = `${locale}|${value ?? ""}`;
  const cached = lastNotifiedCache.get(key);
  if (cached !== undefined) return cached;
  const date = value ? new Date(value) : null;
  const text =
    date && Number.isFinite(date.getTime())
      ? date.toLocaleString(locale, { hour: "2-digit", minute: "2-digit", day: "numeric", month: "short" })
      : never;
  lastNotifiedCache.set(key, text);
  if (lastNotifiedCache.size > LAST_NOTIFIED_CACHE_LIMIT) lastNotifiedCache.clear();
  return text;
}
