import { invokeCommand, type InvokeOptions } from "../invoke";
import { saveFailureOf } from "./saveFailure";
import { sendInSequence } from "./sequence";

// The reminder commands, one typed function each. Every call opens the error
// report on failure (the invoker's default) and rejects with the same error.

export type ReminderKind = "airing_today" | "inactivity_catchup" | "final_chapter_pending" | string;
export type ReminderStatus = "pending" | "attended" | string;

// One reminder as the back end lists it.
export interface NotificationEvent {
  id: string;
  kind: ReminderKind;
  animeId: string;
  localDay: string;
  status: ReminderStatus;
  titleSnapshot: string;
  imageSrcSnapshot: string;
  sourceSnapshot: string;
  firstEligibleAt: string;
  lastNotifiedAt: string | null;
  notifiedCount: number;
  currentCapSnapshot: number;
  lastViewSnapshot: number;
  attendedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

// The progress of a series as stored, as card fields.
export interface StoredSeriesProgress {
  currentCap: string;
  lastView: string;
  lifecycleState: string;
  finished: boolean;
  watching: boolean;
  pending: boolean;
}

// The answer of every list command: today's local day and all reminders, pending
// first; `series` holds the stored progress of every series the command wrote and
// of every series a listed reminder refers to.
export interface NotificationsToday {
  localDay: string;
  items: NotificationEvent[];
  series?: Record<string, StoredSeriesProgress>;
}

// The list commands read and write series rows: they go in the catalog's sequence.
const listCommand = (command: string, args?: Record<string, unknown>, options?: InvokeOptions) =>
  sendInSequence(() => invokeCommand<NotificationsToday>(command, args, options));

// The day's catch-up writes the catalog: on a disk or catalog that takes no writes
// (a newer version's catalog, opened read-only) the back end refuses it in plain
// words. That is no fault to report: the window says why where the user's own
// changes are concerned, and the catch-up runs again once the catalog takes writes.
const upkeepOptions: InvokeOptions = {
  suppressErrorReport: (error) => saveFailureOf(error).reason !== "",
};

export const bootstrapReminderSession = () => listCommand("notifications_bootstrap_session", undefined, upkeepOptions);

export const loadTodayReminders = () => listCommand("notifications_load_today", undefined, upkeepOptions);

export const markReminderAttended = (eventId: string) => listCommand("notifications_mark_attended", { eventId });

export const markRemindersAttended = (eventIds: string[]) =>
  listCommand("notifications_mark_many_attended", { eventIds });

export const deleteReminder = (eventId: string) => listCommand("notifications_delete_event", { eventId });

export const deleteReminders = (eventIds: string[]) => listCommand("notifications_delete_many", { eventIds });

export const recordReminderDelivery = (eventIds: string[]) =>
  invokeCommand<null>("notifications_record_delivery", { eventIds });
