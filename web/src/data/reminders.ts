import { invokeCommand } from "../bridge";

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

// The answer of every list command: today's local day and all reminders, pending first.
export interface NotificationsToday {
  localDay: string;
  items: NotificationEvent[];
}

export const bootstrapReminderSession = () => invokeCommand<NotificationsToday>("notifications_bootstrap_session");

export const loadTodayReminders = () => invokeCommand<NotificationsToday>("notifications_load_today");

export const markReminderAttended = (eventId: string) =>
  invokeCommand<NotificationsToday>("notifications_mark_attended", { eventId });

export const markRemindersAttended = (eventIds: string[]) =>
  invokeCommand<NotificationsToday>("notifications_mark_many_attended", { eventIds });

export const deleteReminder = (eventId: string) =>
  invokeCommand<NotificationsToday>("notifications_delete_event", { eventId });

export const deleteReminders = (eventIds: string[]) =>
  invokeCommand<NotificationsToday>("notifications_delete_many", { eventIds });

export const recordReminderDelivery = (eventIds: string[]) =>
  invokeCommand<null>("notifications_record_delivery", { eventIds });
