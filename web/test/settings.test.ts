// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost } from "./fixtures";

beforeEach(() => {
  vi.resetModules();
});

afterEach(() => {
  removeFakeHost();
});

describe("preferences", () => {
  it("take each stored value that is valid and the start value for the rest", async () => {
    const { adoptPreferences, settingsState } = await import("../src/settings/preferences");
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [{ notificationFrequencyPerDay: 0 }, { notificationFrequencyPerDay: 1 }],
      [{ notificationFrequencyPerDay: 9 }, { notificationFrequencyPerDay: 4 }],
      [
        {},
        {
          notificationFrequencyPerDay: 2,
          systemNotificationsEnabled: true,
          glassEffectsEnabled: true,
          backgroundStyle: "gradient",
        },
      ],
      [{ notificationsEnabled: false }, { systemNotificationsEnabled: false, notificationsEnabled: true }],
      [{ notificationsEnabled: false, systemNotificationsEnabled: true }, { systemNotificationsEnabled: true }],
      [
        { backgroundStyle: " IMAGE ", backgroundImagePath: "  /w/a.jpg " },
        { backgroundStyle: "image", backgroundImagePath: "/w/a.jpg" },
      ],
      [{ backgroundStyle: "photo" }, { backgroundStyle: "gradient" }],
    ];
    for (const [stored, expected] of cases) {
      adoptPreferences(stored, "en_us");
      expect({
        stored,
        state: Object.fromEntries(Object.keys(expected).map((key) => [key, (settingsState as never)[key]])),
      }).toEqual({ stored, state: expected });
    }
    expect(adoptPreferences({ language: "ES" }, "en_us")).toBe("es_mx");
    expect(adoptPreferences({ language: "fr" }, "en_us")).toBe("en_us");
  });

  it("send only the keys of the control that changed", async () => {
    const sent: unknown[] = [];
    Object.assign(window, {
      __BRIVANTA_DESKTOP__: true,
      __brivanta__: {
        invoke: async (name: string, args: Record<string, unknown>) => {
          if (name === "save_preferences") sent.push(args.input);
          return null;
        },
        convertFileSrc: (path: string) => path,
      },
    });
    const settings = await import("../src/settings/preferences");
    settings.setSystemNotifications(false);
    expect(settings.setReminderFrequency("x")).toBe(false);
    expect(settings.setReminderFrequency("3")).toBe(true);
    settings.setBackgroundStyle("image");
    settings.setBackgroundStyle("sepia");
    settings.setGlassEffects(false);
    expect(sent).toEqual([
      { systemNotificationsEnabled: false },
      { notificationFrequencyPerDay: 3 },
      { backgroundStyle: "image", backgroundImagePath: "" },
      { glassEffectsEnabled: false },
    ]);
  });
});
