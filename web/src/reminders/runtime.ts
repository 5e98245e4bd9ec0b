import { hasDesktopHost } from "../invoke";
import { onScheduledSaveSettled } from "../catalog/persist";
import {
  bootstrapReminderSession,
  loadTodayReminders,
  recordReminderDelivery,
  type NotificationsToday,
} from "../data/reminders";
import { answerSequence } from "../data/sequence";
import { startupAnswer } from "../data/startup";
import { adoptStoredProgressOf } from "../catalog/progress";
import { isNotificationPermissionGranted, requestNotificationPermission, showSystemNotification } from "../data/shell";
import { translate } from "../i18n/translate";
import { renderCardsLayer, renderNotificationsLayer, requestRender } from "../render";
import { settingsState } from "../settings/preferences";
import { appState } from "../store";
import {
  adoptReminderList,
  chooseReminderFilter,
  dueReminderItems,
  planDeliveries,
  reminderDelayMs,
  reminderState,
  sameReminderList,
  setReminderItems,
  type ReminderFilter,
} from "./state";

// The reminder runtime: one armed timer that wakes at the day's reminder slots,
// reloads today's list, raises the due system notifications and arms again; and the
// reloads when the window comes back into view or the catalog was saved.

export type ReminderRenderMode = "global" | "notifications" | "none";

function renderBy(mode: ReminderRenderMode): void {
  if (mode === "notifications") {
    renderNotificationsLayer();
    renderCardsLayer();
  } else if (mode === "global") {
    requestRender();
  }
}

// Takes a list the back end answered, with the stored progress of the series it
// concerns: the cards show what the back end stored (catalog/progress.ts). An
// unchanged list and unchanged cards draw nothing, so the frequent focus reloads
// cost one command and a comparison.
export function applyReminderList(
  list: Partial<NotificationsToday> | null | undefined,
  mode: ReminderRenderMode,
): boolean {
  const cardsChanged = adoptStoredProgressOf(appState.catalog, list?.series, answerSequence(list));
  const listChanged = !sameReminderList(reminderState, list);
  if (listChanged) {
    adoptReminderList(list);
  }
  // Cards that changed are drawn again even where the list alone would not be.
  if (listChanged || cardsChanged) renderBy(mode === "none" && cardsChanged ? "notifications" : mode);
  return listChanged || cardsChanged;
}

export async function reloadReminders(options: { renderMode?: ReminderRenderMode; render?: boolean } = {}) {
  const mode: ReminderRenderMode = options.render === false ? "none" : (options.renderMode ?? "global");
  if (!hasDesktopHost()) {
    applyReminderList({ localDay: "", items: [] }, mode);
    return reminderState.items;
  }
  try {
    applyReminderList(await loadTodayReminders(), mode);
  } catch (error) {
    console.error("notifications_load_today failed", error);
  }
  return reminderState.items;
}

// ---- Start-up --------------------------------------------------------------

// The session's catch-up advances episode counters in the database. It runs while
// the boot screen is up, before the catalog loads, so the working copy starts from
// the advanced counters and no later save can write the old ones back.
let bootstrapResult: { list: NotificationsToday } | { error: unknown } | null = null;

export async function bootstrapReminders(): Promise<void> {
  if (!hasDesktopHost() || bootstrapResult) return;
  try {
    bootstrapResult = { list: await startupAnswer(bootstrapReminderSession) };
  } catch (error) {
    bootstrapResult = { error };
  }
}

let runtimeStarted = false;

export async function initializeNotificationsRuntime(): Promise<void> {
  if (runtimeStarted) return;
  runtimeStarted = true;
  bindReminderReloadListeners();
  if (hasDesktopHost()) {
    if (!bootstrapResult) await bootstrapReminders();
    const result = bootstrapResult;
    if (result && "list" in result) {
      applyReminderList(result.list, "none");
    } else {
      console.error("notifications_bootstrap_session failed", result?.error);
      await reloadReminders({ renderMode: "none" });
    }
  } else {
    await reloadReminders({ renderMode: "none" });
  }
  restartReminderSchedule();
}

let listenersBound = false;

function bindReminderReloadListeners(): void {
  if (listenersBound) return;
  listenersBound = true;
  window.addEventListener("focus", () => void reloadReminders({ renderMode: "notifications" }));
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") void reloadReminders({ renderMode: "notifications" });
  });
  // An edit through the card form can change today's list.
  onScheduledSaveSettled(async () => {
    await reloadReminders();
  });
}

// ---- Schedule ----------------------------------------------------------------

// The armed run of the next reminder slot, if any: at most one is armed at a time.
let reminderTimer: ReturnType<typeof setTimeout> | null = null;

export function scheduleNextReminderRun(now: Date = new Date()): void {
  const delay = reminderDelayMs(now, settingsState.notificationFrequencyPerDay);
  reminderTimer = setTimeout(() => void runReminderSlot(), delay);
}

export function restartReminderSchedule(): void {
  if (reminderTimer !== null) clearTimeout(reminderTimer);
  reminderTimer = null;
  scheduleNextReminderRun();
  renderNotificationsLayer();
}

export async function runReminderSlot(): Promise<void> {
  reminderTimer = null;
  try {
    await reloadReminders({ renderMode: "none" });
    await deliverSystemNotifications(dueReminderItems(reminderState.items, reminderState.todayLocalDay));
  } finally {
    // Another run may have been armed meanwhile by a settings change; keep only one.
    if (reminderTimer === null) scheduleNextReminderRun();
    renderNotificationsLayer();
  }
}

export function setReminderFilter(filter: ReminderFilter): void {
  if (chooseReminderFilter(filter)) renderNotificationsLayer();
}

// ---- Delivery ------------------------------------------------------------------

export async function ensureNotificationPermission(): Promise<boolean> {
  if (!hasDesktopHost()) return false;
  try {
    if ((await isNotificationPermissionGranted()) === true) return true;
    return (await requestNotificationPermission()) === "granted";
  } catch {
    return false;
  }
}

export async function deliverSystemNotifications(due: ReturnType<typeof dueReminderItems>): Promise<string[]> {
  if (!settingsState.systemNotificationsEnabled || due.length === 0) return [];
  if (!(await ensureNotificationPermission())) return [];
  const plan = planDeliveries(due);
  const title = translate("notifications.toastTitle");
  const shownIds: string[] = [];
  for (const item of plan.shown) {
    try {
      await showSystemNotification(title, translate("notifications.toastBody", { title: item.titleSnapshot }));
      shownIds.push(item.id);
    } catch (error) {
      console.warn("a reminder notification could not be shown", error);
    }
  }
  if (plan.remaining > 0) {
    await showSystemNotification(title, translate("notifications.toastMoreBody", { count: plan.remaining })).catch(
      (error) => console.warn("the reminder summary could not be shown", error),
    );
  }
  if (shownIds.length === 0 || !hasDesktopHost()) return shownIds;
  try {
    await recordReminderDelivery(shownIds);
  } catch {
    // Reported by the invoker; the notifications were shown all the same.
    return shownIds;
  }
  const now = new Date().toISOString();
  const shown = new Set(shownIds);
  setReminderItems(
    reminderState.items.map((item) =>
      shown.has(item.id) ? { ...item, lastNotifiedAt: now, notifiedCount: item.notifiedCount + 1 } : item,
    ),
  );
  renderNotificationsLayer();
  return shownIds;
}
