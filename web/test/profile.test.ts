// @vitest-environment happy-dom
import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { avatarCropPlan, avatarInitials } from "../src/profile/avatar";
import { parseLocalProfile } from "../src/profile/localProfile";
import { prunePins, shownPins, swapPins, togglePin } from "../src/profile/pins";
import {
  attendanceByDayOf,
  attendanceStreak,
  attendedTimes,
  catalogItems,
  computeProfileStats,
  followedSeries,
  heatmapWeeks,
  localDayKey,
  recentAmong,
  topGenres,
  type AttendedReminder,
} from "../src/profile/stats";
import { catalogOf } from "./fixtures";

// The profile page's own steps from the reminder list to its figures.
const attendanceByDay = (reminders: readonly AttendedReminder[]) => attendanceByDayOf(attendedTimes(reminders));
const recentlyWatched = (
  items: ReturnType<typeof catalogItems>,
  reminders: readonly AttendedReminder[],
  nowMs: number,
) => recentAmong(followedSeries(items), attendedTimes(reminders), nowMs);

// A fixed local moment: Wednesday 2026-03-18, 10:30.
const NOW = new Date(2026, 2, 18, 10, 30);
const at = (daysAgo: number, hour = 12) => new Date(2026, 2, 18 - daysAgo, hour, 0).toISOString();

describe("statistics", () => {
  const catalog = catalogOf([
    {
      id: "a",
      kind: "anime",
      title: "Alpha",
      card: { genders: "Action, Drama", lifecycleState: "live", lastView: "12" },
    },
    {
      id: "b",
      kind: "anime",
      title: "Beta",
      card: { genders: "action, Drama ,, Comedy", lifecycleState: "finished", finished: true, lastView: "24abc" },
    },
    {
      id: "c",
      kind: "ova",
      title: "Gamma",
      card: { genders: "Drama", lifecycleState: "paused", watching: true, lastView: "-3" },
    },
    { id: "p", kind: "playlist", title: "Shelf", children: [{ id: "m", kind: "movie", title: "Movie" }] },
    { id: "d", kind: "spinoff", title: "Delta", card: { lifecycleState: "live", lastView: "" } },
  ]);
  const items = catalogItems(catalog);

  it.each([
    ["en_us", ["Adventure", "Kids", "isekai", "Isekai"]],
    ["es_mx", ["Aventuras", "Infantil", "isekai", "Isekai"]],
  ] as const)("names catalog genres in %s however they were stored, other genres as written", (language, names) => {
    const stored = catalogOf(
      ["Adventure, Kids, isekai", "Aventuras, infantil, aventuras", "adventure, Isekai"].map((genders, i) => ({
        id: `g${i}`,
        kind: "anime",
        title: `G${i}`,
        card: { genders },
      })),
    );
    expect(topGenres(catalogItems(stored), language).map((tag) => [tag.name, tag.count])).toEqual([
      [names[0], 3],
      [names[1], 2],
      [names[2], 1],
      [names[3], 1],
    ]);
  });

  it("counts items, states and episodes, and ranks genres as written", () => {
    expect(computeProfileStats(items)).toEqual({ total: 5, completed: 1, active: 3, episodes: 36 });
    expect(topGenres(items, "en_us")).toEqual([
      { name: "Drama", count: 3, weight: 5 },
      { name: "Action", count: 2, weight: 4 },
      { name: "Comedy", count: 1, weight: 2 },
    ]);
    expect(topGenres(catalogItems(catalogOf([])), "en_us")).toEqual([]);
  });

  it("orders the week list: attended this week first, then by last viewed episode", () => {
    const reminders = [
      { animeId: "d", attendedAt: at(2) },
      { animeId: "a", attendedAt: at(8) },
      { animeId: "c", attendedAt: null },
    ];
    expect(recentlyWatched(items, reminders, NOW.getTime()).map((entry) => [entry.node.id, entry.lastView])).toEqual([
      ["d", 0],
      ["a", 12],
      ["c", 0],
    ]);
  });

  it("keeps the first five of a long week list, equals in catalog order", () => {
    const followed = [3, 5, 5, 1, 5, 9, 0, 5].map((lastView, i) => ({
      node: { id: `s${i}`, kind: "anime", title: `S${i}`, imageSrc: "" },
      lastView,
    }));
    const picked = recentAmong(followed, [{ animeId: "s6", time: NOW.getTime() - 1000 }], NOW.getTime());
    expect(picked.map((entry) => entry.node.id)).toEqual(["s6", "s5", "s1", "s2", "s4"]);
  });

  it("counts a streak on local days, forgiving an empty today", () => {
    const streakOf = (attended: string[]) =>
      attendanceStreak(attendanceByDay(attended.map((attendedAt) => ({ animeId: "a", attendedAt }))), NOW);
    expect(streakOf([at(1), at(2)])).toBe(2);
    expect(streakOf([at(0), at(1), at(2), at(4)])).toBe(3);
    expect(streakOf([at(2), at(3)])).toBe(0);
    expect(streakOf(["not a time", at(0)])).toBe(1);
    // Late in the evening is still that local day, whatever its UTC date.
    expect(streakOf([at(1, 23), at(2, 0)])).toBe(2);
    expect(localDayKey(new Date(at(1, 23)))).toBe("2026-03-17");
  });

  it("lays a year out in 53 week columns from a Sunday, marking days after now", () => {
    const byDay = attendanceByDay(
      [at(0), at(0), at(0), at(0), at(3), { animeId: "x", attendedAt: at(3) }].map((v) =>
        typeof v === "string" ? { animeId: "a", attendedAt: v } : v,
      ),
    );
    const weeks = heatmapWeeks(byDay, NOW);
    expect(weeks).toHaveLength(53);
    expect(weeks.every((week) => week.length === 7)).toBe(true);
    const cells = weeks.flat();
    expect(new Date(`${cells[0]!.day}T12:00`).getDay()).toBe(0);
    const today = cells.find((cell) => cell.day === "2026-03-18")!;
    expect(today).toMatchObject({ count: 4, level: 4, future: false });
    expect(cells.find((cell) => cell.day === "2026-03-15")).toMatchObject({ count: 2, level: 2 });
    expect(cells.filter((cell) => cell.future).map((cell) => cell.day)).toEqual([
      "2026-03-19",
      "2026-03-20",
      "2026-03-21",
    ]);
    expect(
      heatmapWeeks(new Map(), NOW)
        .flat()
        .every((cell) => cell.level === 0),
    ).toBe(true);
  });
});

describe("local profile and pins", () => {
  it("takes each stored key only with its right type", () => {
    const stored = {
      displayName: 5,
      bio: "Hi",
      avatarHue: "300",
      avatarDataUrl: null,
      pinnedIds: ["a", 3, "b"],
      friends: [{ id: "f1", name: "Kai", color: "40" }, { id: 2, name: "x" }, { id: "f3" }, "junk"],
    };
    expect(parseLocalProfile(JSON.stringify(stored))).toEqual({
      displayName: "",
      username: "",
      bio: "Hi",
      avatarHue: 210,
      avatarDataUrl: null,
      pinnedIds: ["a", "b"],
      friends: [{ id: "f1", name: "Kai", color: "40" }],
    });
    expect(parseLocalProfile("[1,2]").avatarHue).toBe(210);
    expect(parseLocalProfile("{oops").pinnedIds).toEqual([]);
  });

  it("shows pins of existing items, prunes the rest, stops at ten and swaps", () => {
    const catalog = catalogOf(
      Array.from({ length: 12 }, (_, i) => ({ id: `i${i}`, kind: i % 2 ? "movie" : "anime", title: `Item ${i}` })),
    );
    const pins = ["gone", "i0", "i1"];
    expect(shownPins(pins, catalog)).toEqual(["i0", "i1"]);
    expect(prunePins(pins, catalog)).toBe(true);
    expect(pins).toEqual(["i0", "i1"]);
    for (let i = 2; i < 12; i++) togglePin(pins, `i${i}`);
    expect(pins).toHaveLength(10);
    expect(togglePin(pins, "i11")).toBe(false);
    expect(togglePin(pins, "i0")).toBe(true);
    expect(swapPins(pins, "i1", "i5")).toBe(true);
    expect(pins.slice(0, 5)).toEqual(["i5", "i2", "i3", "i4", "i1"]);
  });
});

describe("avatars", () => {
  it.each([
    ["Ana Maria de la Cruz", "AC"],
    ["  kai  ", "ka"],
    ["", "?"],
    ["   ", "?"],
    ["Émile Zola", "ÉZ"],
    ["😀bc", "😀b"],
  ])("initials of %j are %j", (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });

  it("crops the selection's top-left square, at most 400 pixels out", () => {
    expect(avatarCropPlan({ x: 10, y: 20, width: 1000, height: 800 })).toEqual({
      source: { x: 10, y: 20, width: 800, height: 800 },
      out: 400,
    });
    expect(avatarCropPlan({ x: 0, y: 0, width: 120, height: 150 })).toEqual({
      source: { x: 0, y: 0, width: 120, height: 120 },
      out: 120,
    });
  });
});

describe("profile page", () => {
  type Views = typeof import("../src/profile/page");
  type Account = typeof import("../src/account");
  let views: Views;
  let account: Account;
  let host: HTMLElement;

  beforeEach(async () => {
    host = document.createElement("div");
    document.body.append(host);
    vi.resetModules();
    localStorage.clear();
    views = await import("../src/profile/page");
    account = await import("../src/account");
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  const draw = (catalog = catalogOf([]), reminders: { animeId: string; attendedAt: string | null }[] = []) => {
    render(views.renderProfilePage({ catalog, reminders, now: NOW }), host);
    return (selector: string) => host.querySelector<HTMLElement>(selector);
  };
  const signIn = (profile: Partial<import("../src/account").UserProfile> = {}) => {
    account.setSignedIn({ email: "a@b", tier: "free", exp: 9e9, device_id: "d" });
    account.setAccountProfile({
      email: "ana@example.com",
      name: null,
      username: null,
      app_name: null,
      avatar_url: null,
      tier: "free",
      ...profile,
    });
  };

  it("walks the gate through checking, signed out with an error, waiting, and success", () => {
    let q = draw();
    expect(q(".profile-auth-gate__spinner")?.getAttribute("aria-label")).toBe("Checking session...");
    account.setSignedOut();
    account.authState.loginError = "auth.loginTimeout";
    q = draw();
    expect(q(".profile-auth-gate__error")?.textContent).toBe("Login timed out. Please try again.");
    expect(q("[data-login-provider=google]")?.textContent).toContain("Continue with Google");
    account.authState.isWaitingForBrowser = true;
    q = draw();
    expect(q("[data-cancel-login]")?.textContent?.trim()).toBe("Cancel");
    account.setSignedIn({ email: "a", tier: "free", exp: 9e9 });
    account.accountProfileState.loginSuccessAnimating = true;
    q = draw();
    expect(q(".profile-auth-gate--contracting .profile-auth-gate__success-check")).not.toBeNull();
    account.accountProfileState.loginSuccessAnimating = false;
    q = draw();
    expect(q(".profile-shell--loading .profile-bento--loading")).not.toBeNull();
  });

  it("with no cached profile, a failed load shows a message and Retry in both languages instead of the skeleton", async () => {
    const asked: string[] = [];
    Object.assign(window, {
      __BRIVANTA_DESKTOP__: true,
      __brivanta__: {
        invoke: (name: string) => {
          asked.push(name);
          return Promise.reject(name === "auth_get_me" ? "get_me error 500: upstream" : "unexpected");
        },
      },
    });
    const { setActiveLanguage } = await import("../src/i18n/translate");
    try {
      account.setSignedIn({ email: "a@b", tier: "free", exp: 9e9, device_id: "d" });
      await account.loadAccountProfile();
      for (const [language, message, retry] of [
        ["en_us", "Your profile could not be loaded.", "Retry"],
        ["es_mx", "No se pudo cargar tu perfil.", "Reintentar"],
      ] as const) {
        setActiveLanguage(language);
        const q = draw();
        expect(q(".profile-load-error")?.getAttribute("role")).toBe("alert");
        expect(q(".profile-load-error .profile-auth-gate__title")?.textContent).toBe(message);
        expect(q("[data-profile-retry]")?.textContent?.trim()).toBe(retry);
      }
      setActiveLanguage("en_us");
      draw()("[data-profile-retry]")!.click();
      expect(asked).toEqual(["auth_get_me", "auth_get_me"]);
      // While the second request is on its way the page shows the loading skeleton again.
      expect(draw()(".profile-shell--loading .profile-bento--loading")).not.toBeNull();
    } finally {
      setActiveLanguage("en_us");
      delete (window as { __brivanta__?: unknown }).__brivanta__;
      delete (window as { __BRIVANTA_DESKTOP__?: unknown }).__BRIVANTA_DESKTOP__;
    }
  });

  it("shows an empty catalog as zeros, no genres, no streak and 53 empty columns", () => {
    signIn({ name: "Ana Lopez", username: "ana" });
    const q = draw();
    expect([...document.querySelectorAll(".profile-stat__value")].map((e) => e.textContent)).toEqual([
      "0",
      "0",
      "0",
      "0",
    ]);
    expect(q(".profile-genres")).toBeNull();
    expect(q(".profile-streak__count")?.textContent).toBe("No streak yet");
    expect(q(".profile-empty-msg")?.textContent).toBe("No anime watched in the last 7 days.");
    expect(document.querySelectorAll(".profile-heatmap__week")).toHaveLength(53);
    expect(document.querySelectorAll('.profile-heatmap__cell:not([data-level="0"])')).toHaveLength(0);
    expect(q(".profile-heatmap__label")?.textContent).toBe("0 days active this year");
    expect(q(".profile-user-name")?.textContent).toBe("Ana Lopez");
    expect(q(".profile-avatar__initials")?.textContent).toBe("AL");
    expect(document.querySelectorAll(".profile-pin-slot--empty")).toHaveLength(10);
  });

  it("prefers the account name and the photo the user chose, never loads the remote avatar, and keeps the tier out of class syntax", () => {
    localStorage.setItem(
      "brivanta_profile_v1",
      JSON.stringify({ displayName: "Local Name", avatarDataUrl: "data:image/png;base64,AAAA" }),
    );
    signIn({ name: "", tier: 'Gold "VIP" x', avatar_url: "https://cdn.example/a.png" });
    let q = draw();
    expect(q(".profile-user-name")?.textContent).toBe("Local Name");
    expect(q(".profile-avatar__img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(q(".profile-tier-badge")?.className).toBe("profile-tier-badge profile-tier-badge--goldvipx");
    expect(q(".profile-user-username")?.textContent).toBe("ana@example.com");
    account.accountProfileState.avatarLocalDataUrl = "data:image/png;base64,BBBB";
    account.accountProfileState.data!.name = "Account Name";
    q = draw();
    expect(q(".profile-user-name")?.textContent).toBe("Account Name");
    // The photo the user chose stays over the downloaded account picture until removed.
    expect(q(".profile-avatar__img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    q("[data-profile-avatar-remove]")!.click();
    q = draw();
    expect(q(".profile-avatar__img")?.getAttribute("src")).toBe("data:image/png;base64,BBBB");
    expect(q("[data-profile-avatar-remove]")).toBeNull();
    expect(JSON.parse(localStorage.getItem("brivanta_profile_v1")!).avatarDataUrl).toBeNull();
    expect(document.body.innerHTML).not.toContain("cdn.example");
  });

  it("adds and removes friends, trims names and stores the change", () => {
    signIn();
    let q = draw();
    q("[data-profile-add-friend-toggle]")!.click();
    q = draw();
    const input = q("[data-profile-friend-name]") as HTMLInputElement;
    input.value = "   ";
    q("[data-profile-add-friend-confirm]")!.click();
    expect(JSON.parse(localStorage.getItem("brivanta_profile_v1") ?? "{}").friends ?? []).toEqual([]);
    input.value = "  Kai Tanaka ";
    q("[data-profile-add-friend-confirm]")!.click();
    q = draw();
    const stored = JSON.parse(localStorage.getItem("brivanta_profile_v1")!);
    expect(stored.friends).toHaveLength(1);
    expect(stored.friends[0]).toMatchObject({ name: "Kai Tanaka" });
    expect(Number(stored.friends[0].color)).toBeGreaterThanOrEqual(0);
    expect(Object.keys(stored)).toEqual([
      "displayName",
      "username",
      "bio",
      "avatarHue",
      "avatarDataUrl",
      "pinnedIds",
      "friends",
    ]);
    expect(q(".profile-friend-item__name")?.textContent).toBe("Kai Tanaka");
    q("[data-profile-remove-friend]")!.click();
    expect(JSON.parse(localStorage.getItem("brivanta_profile_v1")!).friends).toEqual([]);
  });

  it("offers the items in the featured dialog as the catalog shows them: playlist by playlist, then by title", () => {
    const catalog = catalogOf([
      { id: "a10", kind: "anime", title: "Zeta" },
      {
        id: "pl-b",
        kind: "playlist",
        title: "Shows",
        children: [
          { id: "a1", kind: "movie", title: "Mid" },
          { id: "a11", kind: "anime", title: "beta" },
        ],
      },
      { id: "pl-a", kind: "playlist", title: "Archive", children: [{ id: "a4", kind: "ova", title: "Old" }] },
      { id: "a2", kind: "anime", title: "Álpha" },
    ]);
    // An item no playlist holds comes last.
    catalog.nodesById.a3 = { id: "a3", kind: "anime", title: "Aardvark", imageSrc: "" };
    signIn();
    draw(catalog)("[data-profile-open-pins]")!.click();
    draw(catalog);
    // Each playlist's items under its heading, in order; a playlist's path below Home.
    const groups = [...document.querySelectorAll<HTMLElement>(".profile-pins-modal__group")].map((group) => [
      group.querySelector(".profile-pins-modal__groupTitle")?.textContent,
      group.getAttribute("aria-label"),
      [...group.querySelectorAll<HTMLElement>(".profile-pins-modal__item")].map(
        (item) => item.dataset.profileTogglePin,
      ),
    ]);
    expect(groups).toEqual([
      ["Home", "Home", ["a2", "a10"]],
      ["Archive", "Archive", ["a4"]],
      ["Shows", "Shows", ["a11", "a1"]],
      ["Not in a playlist", "Not in a playlist", ["a3"]],
    ]);
  });

  it("names the featured dialog's groups by their path, in the active language, with no group for a playlist without items", async () => {
    const catalog = catalogOf([
      {
        id: "pl-a",
        kind: "playlist",
        title: "Shows",
        children: [
          { id: "pl-b", kind: "playlist", title: "Isekai", children: [{ id: "x", kind: "anime", title: "X" }] },
        ],
      },
      { id: "y", kind: "anime", title: "Y" },
    ]);
    const { setActiveLanguage } = await import("../src/i18n/translate");
    signIn();
    setActiveLanguage("es_mx");
    try {
      draw(catalog)("[data-profile-open-pins]")!.click();
      draw(catalog);
      const headings = [...document.querySelectorAll(".profile-pins-modal__groupTitle")].map((h) => h.textContent);
      expect(headings).toEqual(["Inicio", "Shows / Isekai"]);
    } finally {
      setActiveLanguage("en_us");
    }
  });

  it("opens the featured dialog of 2,000 items with the first of them drawn", () => {
    const catalog = catalogOf(
      Array.from({ length: 20 }, (_, p) => ({
        id: `pl${p}`,
        kind: "playlist",
        title: `Shelf ${String(p).padStart(2, "0")}`,
        children: Array.from({ length: 100 }, (_, i) => ({ id: `i${p}-${i}`, kind: "anime", title: `Item ${i}` })),
      })),
    );
    signIn();
    draw(catalog)("[data-profile-open-pins]")!.click();
    draw(catalog);
    const drawn = document.querySelectorAll(".profile-pins-modal__item").length;
    expect(drawn).toBeGreaterThanOrEqual(100);
    expect(drawn).toBeLessThanOrEqual(200);
    // The second shelf's heading stands over its first items, and the list ends on the marker.
    expect(document.querySelectorAll(".profile-pins-modal__group")).toHaveLength(2);
    expect(document.querySelector(".profile-pins-modal__list > :last-child")?.className).toBe(
      "profile-pins-modal__more",
    );
  });

  it("prunes gone pins when the dialog opens and toggles in place up to ten", () => {
    const catalog = catalogOf(
      Array.from({ length: 11 }, (_, i) => ({ id: `i${i}`, kind: i === 3 ? "movie" : "anime", title: `Item ${i}` })),
    );
    localStorage.setItem(
      "brivanta_profile_v1",
      JSON.stringify({ pinnedIds: ["gone", ...Array.from({ length: 9 }, (_, i) => `i${i}`)] }),
    );
    signIn();
    let q = draw(catalog);
    expect(document.querySelectorAll(".profile-pin-slot[data-pin-id]")).toHaveLength(9);
    q("[data-profile-open-pins]")!.click();
    q = draw(catalog);
    expect(q(".profile-pins-modal__count")?.textContent).toBe("9/10 selected");
    expect(document.querySelectorAll(".profile-pins-modal__item")).toHaveLength(11);
    const item = (id: string) => q(`[data-profile-toggle-pin="${id}"]`) as HTMLButtonElement;
    item("i9").dispatchEvent(new PointerEvent("pointerdown", { button: 0 }));
    expect(q(".profile-pins-modal__count")?.textContent).toBe("10/10 selected");
    expect(item("i9").getAttribute("aria-pressed")).toBe("true");
    expect(item("i10").disabled).toBe(true);
    expect(item("i10").classList.contains("is-disabled")).toBe(true);
    item("i0").dispatchEvent(new PointerEvent("pointerdown", { button: 0 }));
    expect(item("i10").disabled).toBe(false);
    expect(item("i0").querySelector(".profile-pins-modal__item-checkmark")?.hasAttribute("hidden")).toBe(true);
    expect(JSON.parse(localStorage.getItem("brivanta_profile_v1")!).pinnedIds).toEqual([
      "i1",
      "i2",
      "i3",
      "i4",
      "i5",
      "i6",
      "i7",
      "i8",
      "i9",
    ]);
  });

  it("reports a failed storage write instead of dropping it", async () => {
    const reports: string[] = [];
    const store = await import("../src/store");
    signIn();
    let q = draw();
    vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("quota exceeded", "QuotaExceededError");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    q("[data-profile-add-friend-toggle]")!.click();
    q = draw();
    (q("[data-profile-friend-name]") as HTMLInputElement).value = "Kai";
    q("[data-profile-add-friend-confirm]")!.click();
    reports.push(store.appState.backendError.report);
    expect(store.appState.backendError.isOpen).toBe(true);
    expect(reports[0]).toContain("brivanta_profile_v1");
    expect(reports[0]).toContain("quota exceeded");
  });
});
