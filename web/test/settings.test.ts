// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { endBootedPage, removeFakeHost } from "./fixtures";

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

describe("the settings page", () => {
  // The page's next frames and its short timers.
  const frames = async () => {
    for (let i = 0; i < 4; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => setTimeout(resolve, 40));
  };
  const click = async (selector: string) => {
    document.querySelector<HTMLElement>(selector)!.click();
    await frames();
  };
  const chooseLanguage = async (code: string) => {
    await click("[data-settings-language-trigger]");
    await click(`[data-settings-language-option="${code}"]`);
  };

  afterEach(endBootedPage);

  it("says why a chosen wallpaper was refused in the language chosen afterwards", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const { catalogOf, installCatalogBackend } = await import("./fixtures");
    const empty = catalogOf([]);
    installCatalogBackend({
      load: () => ({ ...empty, currentPath: ["home"], imageIndexByFingerprint: {} }),
      onSave: () => {},
    });
    document.body.innerHTML = `<div id="boot-screen" data-state="loading"></div><div id="app"></div>`;
    await (await import("../src/app")).startApp();
    await frames();
    await click('[data-section="ajustes"]');
    await click('[data-settings-background-style="image"]');
    const said = () => document.querySelector("[data-settings-wallpaper-error]")?.textContent?.trim() ?? null;

    // A PNG cut short after its header: it names its size but holds no picture.
    const be32 = (n: number) => [(n >>> 24) & 0xff, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
    const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
    const cutPng = [0x89, ...ascii("PNG\r\n\x1a\n"), ...be32(13), ...ascii("IHDR"), ...be32(1280), ...be32(720), 8, 6];
    const cases: [File, string, string][] = [
      [
        new File([new Uint8Array(cutPng)], "cut.png", { type: "image/png" }),
        "This picture is cut short: the file is incomplete. Choose the whole file.",
        "Esta imagen está cortada: el archivo está incompleto. Elige el archivo completo.",
      ],
      [
        new File([new Uint8Array(32 * 1024 * 1024 + 1)], "huge.png", { type: "image/png" }),
        "This picture is larger than 32 MB. Choose a smaller file.",
        "Esta imagen pesa más de 32 MB. Elige un archivo más pequeño.",
      ],
    ];
    for (const [file, english, spanish] of cases) {
      const input = document.querySelector<HTMLInputElement>("[data-settings-background-input]")!;
      Object.defineProperty(input, "files", { value: [file], configurable: true });
      input.dispatchEvent(new Event("change", { bubbles: true }));
      await vi.waitFor(() => expect(said()).toBe(english), { timeout: 60_000, interval: 5 });
      await chooseLanguage("es_mx");
      expect(said()).toBe(spanish);
      await chooseLanguage("en_us");
      expect(said()).toBe(english);
    }
  });
});
