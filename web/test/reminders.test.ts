// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NotificationEvent } from "../src/data/reminders";
import { catalogOf, removeFakeHost } from "./fixtures";

function reminder(fields: Partial<NotificationEvent>): NotificationEvent {
  return {
    id: "e1",
    kind: "airing_today",
    animeId: "a1",
    localDay: "2026-03-10",
    status: "pending",
    titleSnapshot: "Frieren",
    imageSrcSnapshot: "",
    sourceSnapshot: "",
    firstEligibleAt: "2026-03-10T08:00:00Z",
    lastNotifiedAt: null,
    notifiedCount: 0,
    currentCapSnapshot: 0,
    lastViewSnapshot: 0,
    attendedAt: null,
    createdAt: "2026-03-10T08:00:00Z",
    updatedAt: "2026-03-10T08:00:00Z",
    ...fields,
  };
}

beforeEach(() => {
  vi.resetModules();
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeHost();
});

describe("reminder slots", () => {
  it("arm the first slot strictly after now, else the first of tomorrow", async () => {
    const { nextReminderSlot, reminderDelayMs } = await import("../src/reminders/state");
    const at = (h: number, m: number, s = 0, ms = 0) => new Date(2026, 2, 10, h, m, s, ms);
    const cases: [number, Date, Date][] = [
      [3, at(23, 58, 30), at(23, 59)],
      [3, at(23, 59), new Date(2026, 2, 11, 8, 0)],
      [3, at(23, 59, 30), new Date(2026, 2, 11, 8, 0)],
      [2, at(9, 0), at(10, 0)],
      [2, at(10, 0), at(22, 0)],
      [1, at(21, 0, 0, 1), new Date(2026, 2, 11, 21, 0)],
      [4, at(13, 30), at(19, 0)],
    ];
    for (const [frequency, now, expected] of cases) {
      expect([frequency, now.toString(), nextReminderSlot(now, frequency).toString()]).toEqual([
        frequency,
        now.toString(),
        expected.toString(),
      ]);
    }
    // Across a month end the next day is a calendar day, not 24 hours.
    expect(nextReminderSlot(new Date(2026, 0, 31, 23, 0), 2).toString()).toBe(new Date(2026, 1, 1, 10, 0).toString());
    expect(reminderDelayMs(at(23, 58, 30), 3)).toBe(30_000);
    expect(reminderDelayMs(at(9, 59, 59, 600), 2)).toBe(1000);
  });

  it("clamp the reminders per day to 1..4 and read anything else as 2", async () => {
    const { clampReminderFrequency } = await import("../src/reminders/state");
    const cases: [unknown, number][] = [
      [0, 1],
      [7, 4],
      [2.9, 2],
      [-3, 1],
      [3, 3],
      ["3", 2],
      [Number.NaN, 2],
      [Number.POSITIVE_INFINITY, 2],
      [null, 2],
    ];
    expect(cases.map(([value]) => clampReminderFrequency(value))).toEqual(cases.map(([, expected]) => expected));
  });
});

describe("due reminders and deliveries", () => {
  it("make pending backlog reminders due every day and airing reminders only on their day", async () => {
    const { dueReminderItems } = await import("../src/reminders/state");
    const items = [
      reminder({ id: "today", kind: "airing_today", localDay: "2026-03-10" }),
      reminder({ id: "old-airing", kind: "airing_today", localDay: "2026-03-09" }),
      reminder({ id: "catchup", kind: "inactivity_catchup", localDay: "2026-03-01" }),
      reminder({ id: "final", kind: "final_chapter_pending", localDay: "2026-02-01" }),
      reminder({ id: "attended", kind: "airing_today", status: "attended" }),
      reminder({ id: "attended-backlog", kind: "inactivity_catchup", status: "attended" }),
      reminder({
        id: "notified-often",
        kind: "airing_today",
        notifiedCount: 9,
        lastNotifiedAt: "2026-03-10T09:00:00Z",
      }),
    ];
    expect(dueReminderItems(items, "2026-03-10").map((item) => item.id)).toEqual([
      "today",
      "catchup",
      "final",
      "notified-often",
    ]);
  });

  it("show at most five notifications in one run and sum up the rest in one more", async () => {
    const notified: { title: string; body: string }[] = [];
    const recorded: unknown[] = [];
    Object.assign(window, {
      __BRIVANTA_DESKTOP__: true,
      __brivanta__: {
        invoke: async (name: string, args: Record<string, unknown>) => {
          if (name === "plugin:notification|is_permission_granted") return true;
          if (name === "plugin:notification|notify") {
            const options = args.options as { title: string; body: string };
            if (options.body.startsWith("Broken")) throw new Error("no service");
            notified.push(options);
            return null;
          }
          if (name === "notifications_record_delivery") {
            recorded.push(args.eventIds);
            return null;
          }
          throw new Error(`unexpected ${name}`);
        },
        convertFileSrc: (path: string) => path,
      },
    });
    const { deliverSystemNotifications } = await import("../src/reminders/runtime");
    const { reminderState } = await import("../src/reminders/state");
    const { setActiveLanguage } = await import("../src/i18n/translate");
    setActiveLanguage("es_mx");
    const due = Array.from({ length: 8 }, (_, i) =>
      reminder({ id: `e${i}`, titleSnapshot: i === 1 ? "Broken" : `Serie ${i}` }),
    );
    reminderState.items = due;
    await deliverSystemNotifications(due);
    expect(notified.map((n) => n.body)).toEqual([
      "Serie 0 sigue pendiente en los recordatorios de hoy.",
      "Serie 2 sigue pendiente en los recordatorios de hoy.",
      "Serie 3 sigue pendiente en los recordatorios de hoy.",
      "Serie 4 sigue pendiente en los recordatorios de hoy.",
      "3 recordatorios más siguen pendientes en la app.",
    ]);
    expect(new Set(notified.map((n) => n.title))).toEqual(new Set(["Recordatorio de anime"]));
    // Only the reminders shown one by one are recorded and counted.
    expect(recorded).toEqual([["e0", "e2", "e3", "e4"]]);
    expect(reminderState.items.map((item) => item.notifiedCount)).toEqual([1, 0, 1, 1, 1, 0, 0, 0]);

    notified.length = 0;
    const { settingsState } = await import("../src/settings/preferences");
    settingsState.systemNotificationsEnabled = false;
    await deliverSystemNotifications(due);
    expect(notified).toEqual([]);
    expect(recorded).toHaveLength(1);
  });
});

describe("applying a list", () => {
  it("draws nothing for an unchanged list and applies a change in any field", async () => {
    const render = await import("../src/render");
    const inbox = vi.fn();
    const cards = vi.fn();
    render.registerPartialRenderer("renderNotificationsLayer", inbox);
    render.registerPartialRenderer("renderCardsLayer", cards);
    const { applyReminderList } = await import("../src/reminders/runtime");
    const { reminderState } = await import("../src/reminders/state");
    const list = {
      localDay: " 2026-03-10 ",
      items: [reminder({ id: "a" }), reminder({ id: "b", status: "attended" })],
    };
    expect(applyReminderList(list, "notifications")).toBe(true);
    expect(reminderState.todayLocalDay).toBe("2026-03-10");
    expect(reminderState.pendingCount).toBe(1);
    expect(applyReminderList(structuredClone(list), "notifications")).toBe(false);
    expect([inbox.mock.calls.length, cards.mock.calls.length]).toEqual([1, 1]);
    const changed = structuredClone(list);
    changed.items[1]!.updatedAt = "2026-03-10T09:00:01Z";
    expect(applyReminderList(changed, "notifications")).toBe(true);
    expect(applyReminderList({ ...changed, localDay: "2026-03-11" }, "none")).toBe(true);
    expect(inbox).toHaveBeenCalledTimes(2);
  });

  it("shows in the cards the progress the back end stored for the series a list concerns", async () => {
    const { appState } = await import("../src/store");
    const { applyReminderList } = await import("../src/reminders/runtime");
    appState.catalog = catalogOf([
      { id: "a1", kind: "anime", title: "A", card: { lifecycleState: "live", currentCap: "12", lastView: "11" } },
    ]);
    const finished = {
      currentCap: "12",
      lastView: "12",
      lifecycleState: "finished",
      finished: true,
      watching: false,
      pending: false,
    };
    // The list itself is unchanged: the cards change all the same.
    applyReminderList({ localDay: "2026-03-10", items: [] }, "none");
    expect(applyReminderList({ localDay: "2026-03-10", items: [], series: { a1: finished } }, "none")).toBe(true);
    expect(appState.catalog.detailsById.a1).toMatchObject(finished);
  });
});

describe("inbox", () => {
  it("shows at most 40 items under a status and 80 under all, and bulk actions reach every held item", async () => {
    const sent: [string, unknown][] = [];
    Object.assign(window, {
      __BRIVANTA_DESKTOP__: true,
      __brivanta__: {
        invoke: async (name: string, args: Record<string, unknown>) => {
          sent.push([name, args]);
          return { localDay: "2026-03-10", items: [] };
        },
        convertFileSrc: (path: string) => path,
      },
    });
    const { reminderState, visibleReminderItems } = await import("../src/reminders/state");
    const { acceptNotificationConfirm, attendAll, deleteAll, notificationConfirm } =
      await import("../src/reminders/inbox");
    reminderState.items = [
      ...Array.from({ length: 55 }, (_, i) => reminder({ id: `p${i}` })),
      ...Array.from({ length: 45 }, (_, i) => reminder({ id: `d${i}`, status: "attended" })),
    ];
    reminderState.filter = "pending";
    expect(visibleReminderItems(reminderState)).toHaveLength(40);
    reminderState.filter = "all";
    expect(visibleReminderItems(reminderState)).toHaveLength(80);

    reminderState.filter = "pending";
    attendAll();
    expect(notificationConfirm.titleSnapshot).toBe("55 pending notifications");
    await acceptNotificationConfirm();
    expect(sent[0]![0]).toBe("notifications_mark_many_attended");
    expect((sent[0]![1] as { eventIds: string[] }).eventIds).toEqual(Array.from({ length: 55 }, (_, i) => `p${i}`));

    reminderState.items = [reminder({ id: "x" }), reminder({ id: "y", status: "attended" })];
    reminderState.filter = "all";
    deleteAll();
    expect(notificationConfirm).toMatchObject({
      isOpen: true,
      action: "delete_many",
      eventId: "x,y",
      titleSnapshot: "2 notifications",
    });
    await acceptNotificationConfirm();
    expect(sent[1]).toEqual(["notifications_delete_many", { eventIds: ["x", "y"] }]);
    // The answered (empty) list is applied.
    expect(reminderState.items).toEqual([]);
  });

  it("formats the last-notified time, and an unusable time as never", async () => {
    const { formatLastNotified } = await import("../src/reminders/state");
    expect(formatLastNotified(null, "en_us", "Never")).toBe("Never");
    expect(formatLastNotified("not a date", "es_mx", "Nunca")).toBe("Nunca");
    const text = formatLastNotified("2026-03-10T15:04:00Z", "en_us", "Never");
    expect(text).toMatch(/Mar/);
    expect(formatLastNotified("2026-03-10T15:04:00Z", "es_mx", "Nunca")).toMatch(/mar/);
  });
});
