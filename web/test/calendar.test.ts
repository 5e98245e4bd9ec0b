// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installCatalogBackend, removeFakeHost, waitForBootScreenGone } from "./fixtures";

// The calendar section and its form in a page booted against a fake back end that
// records the snapshots it is asked to save and the pictures it is asked to store.

const live = (days: string, extra: Record<string, unknown> = {}) => ({
  lifecycleState: "live",
  watching: true,
  airingDays: days,
  ...extra,
});

function storedCatalog() {
  const nodesById: Record<string, { id: string; kind: string; title: string; imageSrc: string }> = {
    home: { id: "home", kind: "playlist", title: "home", imageSrc: "" },
    p1: { id: "p1", kind: "playlist", title: "Shows", imageSrc: "" },
  };
  const childrenByPlaylistId: Record<string, string[]> = { home: ["p1"], p1: [] };
  const parentById: Record<string, string | null> = { home: null, p1: "home" };
  const detailsById: Record<string, Record<string, unknown>> = {};
  const add = (id: string, title: string, card: Record<string, unknown>, kind = "anime") => {
    nodesById[id] = { id, kind, title, imageSrc: "" };
    childrenByPlaylistId.home!.push(id);
    parentById[id] = "home";
    detailsById[id] = { name: title, ...card };
  };
  // Monday 3 series, Tuesday 4, Wednesday 7, Thursday 8, the other days none.
  add("frieren", "Frieren", live("lunes,mar,mié,jue", { tags: "fav, rewatch", genders: "Adventure, fantasía, Cozy" }));
  add("mob", "Mob Psycho", live("mon, tue, wed, thu", { pending: true, watching: false }));
  add("dandadan", "Dandadan", live("Monday,Tuesday,Wednesday,Thursday"));
  add("tue4", "Tuesday Four", live("tue,wed,thu"));
  for (let i = 0; i < 3; i++) add(`wed${i}`, `Midweek ${i}`, live("wed,thu"));
  add("thu8", "Thursday Eight", live("thu"));
  add("paused", "Paused Show", { ...live("fri"), lifecycleState: "paused" });
  return {
    nodesById,
    childrenByPlaylistId,
    parentById,
    currentPath: ["home"],
    detailsById,
    imageIndexByFingerprint: {},
  };
}

interface Saved {
  nodesById: Record<string, { kind: string; title: string; imageSrc: string }>;
  childrenByPlaylistId: Record<string, string[]>;
  parentById: Record<string, string | null>;
  detailsById: Record<string, Record<string, unknown>>;
}

let saved: Saved[] = [];
let storedImages: string[] = [];

// The page boots once for the file: its window handlers cannot be taken back, so a
// second page in the same window would answer every event twice. Each test starts
// from the stored catalog loaded again and every dialog closed.
async function bootOnce() {
  installCatalogBackend({
    load: storedCatalog,
    onSave: (snapshot) => saved.push(snapshot as Saved),
    other: (name, args) => {
      if (name !== "catalog_store_image_data_url") return null;
      storedImages.push(String(args!.imageDataUrl));
      return { imageSrc: `imgfp:${"ab".repeat(32)}`, absolutePath: "/data/images/ab.png" };
    },
  });
  document.body.innerHTML = `<div id="boot-screen"></div><div id="app"></div>`;
  const app = await import("../src/app");
  await app.startApp();
  q('[data-section="calendar"]')!.click();
}

async function boot() {
  // A save the previous test left waiting would land in this test's list.
  await (await import("../src/catalog/persist")).flushCatalogSaves();
  saved = [];
  storedImages = [];
  const { appState } = await import("../src/store");
  const { calendarView } = await import("../src/calendar/view");
  const { loadCatalogFromSqlite } = await import("../src/catalog/persist");
  const { closeContextMenu } = await import("../src/tree/contextMenu");
  const { closeDeleteConfirm } = await import("../src/tree/edits");
  const view = await import("../src/calendar/view");
  const form = await import("../src/calendar/form");
  form.closeCalendarForm();
  closeDeleteConfirm();
  closeContextMenu();
  view.closeMonthPopup();
  await loadCatalogFromSqlite();
  // A fixed week: Monday 2026-03-09 to Sunday 2026-03-15.
  calendarView.focusDate = "2026-03-12";
  view.setCalendarView("week");
  await settle();
  saved = [];
  return { catalog: appState.catalog, calendarView, view, form };
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const qa = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
// Lets the page's tasks run (its frames, each of which may ask for the next, and its
// short timers), then sends the save it holds back to coalesce a burst.
const settle = async () => {
  for (let i = 0; i < 4; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => setTimeout(resolve, 40));
  await (await import("../src/catalog/persist")).flushCatalogSaves();
};

async function rightClick(selector: string) {
  const target = q(selector)!;
  target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 300, clientY: 200 }));
  await settle();
}

function typeInto(selector: string, value: string) {
  const input = q<HTMLInputElement>(selector)!;
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  input.dispatchEvent(new Event("change", { bubbles: true }));
}

function pressEscape() {
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key: "Escape", bubbles: true }),
  );
}

beforeAll(async () => {
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  // The first boot imports the whole page: on a busy machine, alongside the other test
  // files, that takes a while (the hook time limit leaves room for it).
  await bootOnce();
});

beforeEach(async () => {
  await new Promise((resolve) => setTimeout(resolve, 60));
});

afterAll(async () => {
  await waitForBootScreenGone();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe("calendar views", () => {
  it("lists the week's series under their weekdays, Monday first", async () => {
    await boot();
    const columns = qa(".cal-weekDay");
    expect(columns.map((c) => c.dataset.calIso)).toEqual([
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
      "2026-03-15",
    ]);
    const ids = (iso: string) =>
      qa(`.cal-weekDay[data-cal-iso="${iso}"] [data-cal-item-id]`).map((item) => item.dataset.calItemId);
    expect(ids("2026-03-09")).toEqual(["frieren", "mob", "dandadan"]);
    expect(ids("2026-03-12")).toHaveLength(8);
    expect(ids("2026-03-13")).toEqual([]);
    expect(q('.cal-weekDay[data-cal-iso="2026-03-13"] .cal-empty__message')!.textContent).toBe(
      "No scheduled anime for this day.",
    );
    expect(q(".cal-toolbar__title")!.textContent).toBe("Mar 9 - Mar 15");
  });

  it("shows a day's genre chips in the interface language, other pieces as typed", async () => {
    const { view, calendarView } = await boot();
    const { setActiveLanguage } = await import("../src/i18n/translate");
    const pills = () => qa('[data-cal-item-id="frieren"] .cal-pill').map((pill) => pill.textContent);
    calendarView.focusDate = "2026-03-09";
    try {
      for (const [language, genres] of [
        ["es_mx", ["Aventuras", "Fantasía", "Cozy"]],
        ["en_us", ["Adventure", "Fantasy", "Cozy"]],
      ] as const) {
        setActiveLanguage(language);
        view.setCalendarView("day");
        await settle();
        expect(pills()).toEqual(["fav", "rewatch", ...genres]);
      }
    } finally {
      setActiveLanguage("en_us");
    }
  });

  it("colours the month's count dots by how many series air that day", async () => {
    const { view } = await boot();
    view.setCalendarView("month");
    await settle();
    expect(qa(".cal-dateCell")).toHaveLength(42);
    const dot = (iso: string) => q(`[data-cal-month-count="${iso}"]`);
    const dotOf = (iso: string) => [
      dot(iso)!.dataset.calMonthTotal,
      dot(iso)!.classList.contains("is-green") ? "green" : dot(iso)!.classList.contains("is-blue") ? "blue" : "red",
    ];
    expect(dotOf("2026-03-09")).toEqual(["3", "green"]);
    expect(dotOf("2026-03-10")).toEqual(["4", "blue"]);
    expect(dotOf("2026-03-11")).toEqual(["7", "blue"]);
    expect(dotOf("2026-03-12")).toEqual(["8", "red"]);
    expect(dot("2026-03-13")).toBeNull();
    expect(q('.cal-dateCell[data-cal-iso="2026-02-23"]')!.classList.contains("is-out")).toBe(true);
    expect(q('.cal-dateCell[data-cal-iso="2026-03-12"]')!.classList.contains("is-selected")).toBe(true);
  });

  it("opens the day popup from a count dot, places it through the style, and closes it with Escape", async () => {
    const { view } = await boot();
    view.setCalendarView("month");
    await settle();
    q('[data-cal-month-count="2026-03-09"]')!.click();
    await settle();
    const popup = q(".cal-monthPopup")!;
    expect(popup.getAttribute("style") ?? "").toMatch(/left: .+px; top: .+px/);
    expect(qa(".cal-monthPopup [data-cal-item-id]").map((item) => item.dataset.calItemId)).toEqual([
      "frieren",
      "mob",
      "dandadan",
    ]);
    pressEscape();
    await settle();
    expect(q(".cal-monthPopup")).toBeNull();
  });

  it("draws a long day's first items and the rest as the list is scrolled", async () => {
    const { catalog, view } = await boot();
    const { appendNode } = await import("../src/catalog/state");
    for (let i = 0; i < 100; i++) {
      const id = `fri${String(i).padStart(3, "0")}`;
      const card = { ...catalog.detailsById.thu8!, name: `Friday ${i}`, airingDays: "fri" };
      appendNode(catalog, { id, kind: "anime", title: `Friday ${i}`, imageSrc: "" }, "home", card);
    }
    view.setCalendarView("week");
    await settle();
    const friday = () => qa('.cal-weekDay[data-cal-iso="2026-03-13"] [data-cal-item-id]');
    expect(friday()).toHaveLength(24);
    q('.cal-weekDay[data-cal-iso="2026-03-13"] .cal-list')!.dispatchEvent(new Event("scroll"));
    await settle();
    expect(friday()).toHaveLength(72);
    expect(
      friday()
        .map((item) => item.dataset.calItemId)
        .slice(0, 2),
    ).toEqual(["fri000", "fri001"]);
    // The next week starts short again.
    q("[data-cal-next]")!.click();
    await settle();
    expect(qa('.cal-weekDay[data-cal-iso="2026-03-20"] [data-cal-item-id]')).toHaveLength(24);
  });

  it("steps by a week and by a month from the toolbar", async () => {
    const { view, calendarView } = await boot();
    q("[data-cal-next]")!.click();
    expect(calendarView.focusDate).toBe("2026-03-19");
    view.setCalendarView("month");
    calendarView.focusDate = "2026-01-31";
    q("[data-cal-next]")!.click();
    expect(calendarView.focusDate).toBe("2026-02-28");
    // A focus day that does not exist becomes today on the next step.
    calendarView.focusDate = "2026-02-31";
    q("[data-cal-prev]")!.click();
    const now = new Date();
    const pad = (n: number) => String(n).padStart(2, "0");
    expect(calendarView.focusDate).toBe(`${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`);
  });
});

describe("calendar form", () => {
  it("creates a paused series airing on the chosen Thursday in the current playlist", async () => {
    const { catalog } = await boot();
    catalog.currentPath = ["home", "p1"];
    await rightClick('.cal-weekDay[data-cal-iso="2026-03-12"] .cal-weekDay__head');
    q("[data-ctx-cal-new-anime]")!.click();
    await settle();
    expect(document.activeElement).toBe(q('[data-title-editor="calendar_form"]'));
    expect(qa("[data-calendar-form-airday].is-active").map((pill) => pill.dataset.calendarFormAirday)).toEqual(["thu"]);
    expect(q<HTMLButtonElement>('[data-calendar-form-airday="thu"]')!.disabled).toBe(true);
    typeInto('[data-title-editor="calendar_form"]', "  Kaiju No. 8 ");
    q("[data-calendar-form-save]")!.click();
    await settle();
    expect(q("[data-calendar-form-backdrop]")).toBeNull();
    const id = catalog.childrenByPlaylistId.p1!.at(-1)!;
    const last = saved.at(-1)!;
    expect(last.nodesById[id]).toMatchObject({ kind: "anime", title: "Kaiju No. 8" });
    expect(last.parentById[id]).toBe("p1");
    expect(last.detailsById[id]).toMatchObject({
      airingDays: "thu",
      lifecycleState: "paused",
      watching: false,
      pending: false,
      finished: false,
    });
  });

  it("edits a series from its item and keeps what the user did not touch", async () => {
    const { catalog } = await boot();
    await rightClick('[data-cal-item-id="frieren"]');
    expect(
      qa(".ctx--root .ctx-item").map((item) =>
        item.hasAttribute("data-ctx-edit") ? "edit" : item.hasAttribute("data-ctx-delete") ? "delete" : "?",
      ),
    ).toEqual(["edit", "delete"]);
    q("[data-ctx-edit]")!.click();
    await settle();
    expect(q<HTMLTextAreaElement>('[data-title-editor="calendar_form"]')!.value).toBe("Frieren");
    q('[data-calendar-form-airday="fri"]')!.click();
    await settle();
    // Progress that moved meanwhile (a reminder) survives the save.
    catalog.detailsById.frieren!.currentCap = "9";
    q("[data-calendar-form-save]")!.click();
    await settle();
    // The stored day names stay as their days: Friday joins Monday to Thursday.
    expect(saved.at(-1)!.detailsById.frieren).toMatchObject({
      airingDays: "mon,tue,wed,thu,fri",
      currentCap: "9",
      lifecycleState: "live",
      watching: true,
    });
    expect(
      qa('.cal-weekDay[data-cal-iso="2026-03-13"] [data-cal-item-id]').map((item) => item.dataset.calItemId),
    ).toEqual(["frieren"]);
  });

  it("asks before discarding changes, and Escape closes one layer at a time", async () => {
    const { form } = await boot();
    form.openCalendarFormEdit("mob");
    await settle();
    typeInto('[data-calendar-form-field="source"]', "example.com");
    pressEscape();
    await settle();
    expect(q("[data-confirm-discard-accept]")).not.toBeNull();
    expect(q("[data-calendar-form-backdrop]")).not.toBeNull();
    pressEscape();
    await settle();
    expect(q("[data-confirm-discard-accept]")).toBeNull();
    expect(q("[data-calendar-form-backdrop]")).not.toBeNull();
    q("[data-calendar-form-close]")!.click();
    await settle();
    q("[data-confirm-discard-accept]")!.click();
    await settle();
    expect(q("[data-calendar-form-backdrop]")).toBeNull();
    expect(saved).toHaveLength(0);
  });

  it("and the card editor replace each other, a pending discard question included", async () => {
    const { form } = await boot();
    const editor = await import("../src/editor/cardEditor");
    editor.openCardEdit("mob");
    await settle();
    typeInto('[data-field="source"]', "example.com");
    editor.requestCloseCardModal();
    await settle();
    expect(q("[data-confirm-discard-accept]")).not.toBeNull();
    form.openCalendarFormEdit("frieren");
    await settle();
    expect(q("[data-modal-backdrop]")).toBeNull();
    expect(q("[data-confirm-discard-accept]")).toBeNull();
    expect(q("[data-calendar-form-backdrop]")).not.toBeNull();
    editor.openCardEdit("dandadan");
    await settle();
    expect(q("[data-calendar-form-backdrop]")).toBeNull();
    expect(q("[data-modal-backdrop]")).not.toBeNull();
    editor.requestCloseCardModal();
    await settle();
    expect(q("[data-modal-backdrop]")).toBeNull();
    expect(document.documentElement.classList.contains("has-modal")).toBe(false);
    expect(saved).toHaveLength(0);
  });

  it("deletes the edited series after confirmation and closes the form", async () => {
    const { catalog } = await boot();
    await rightClick('[data-cal-item-id="dandadan"]');
    q("[data-ctx-edit]")!.click();
    await settle();
    q("[data-calendar-form-delete]")!.click();
    await settle();
    q("[data-confirm-delete]")!.click();
    await settle();
    expect(catalog.nodesById.dandadan).toBeUndefined();
    expect(q("[data-calendar-form-backdrop]")).toBeNull();
    expect(q('[data-cal-item-id="dandadan"]')).toBeNull();
    expect(saved.at(-1)!.nodesById.dandadan).toBeUndefined();
  });

  it("never stores a file that is no whole picture, even when the form is saved before its check ends", async () => {
    const { catalog, form } = await boot();
    form.openCalendarFormEdit("thu8");
    await settle();
    const before = catalog.nodesById.thu8!.imageSrc;
    const input = q<HTMLInputElement>("[data-calendar-form-image-input]")!;
    const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
    const cut = [0x89, ...ascii("PNG\r\n\x1a\n"), 0, 0, 0, 13, ...ascii("IHDR"), 0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0];
    const file = new File([new Uint8Array(cut)], "cut.png", { type: "image/png" });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    input.dispatchEvent(new Event("change", { bubbles: true }));
    q("[data-calendar-form-save]")!.click();
    await new Promise((resolve) => setTimeout(resolve, 150));
    await settle();
    expect(storedImages).toHaveLength(0);
    expect(catalog.nodesById.thu8!.imageSrc).toBe(before);
    expect(catalog.imageUploadPendingById.thu8).toBeUndefined();
  });

  it("refuses a file that is no whole picture, stores a picked picture only after the save and gives the node its stored source", async () => {
    const { catalog, form } = await boot();
    form.openCalendarFormEdit("thu8");
    await settle();
    const input = q<HTMLInputElement>("[data-calendar-form-image-input]")!;
    const choose = async (bytes: number[], size?: number) => {
      const file = new File([new Uint8Array(bytes)], "cover.png", { type: "image/png" });
      if (size !== undefined) Object.defineProperty(file, "size", { value: size });
      Object.defineProperty(input, "files", { value: [file], configurable: true });
      input.dispatchEvent(new Event("change", { bubbles: true }));
      await settle();
    };
    // A PNG cut before its end is refused with the editor's words.
    const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
    const head = [
      0x89,
      ...ascii("PNG\r\n\x1a\n"),
      0,
      0,
      0,
      13,
      ...ascii("IHDR"),
      0,
      0,
      0,
      2,
      0,
      0,
      0,
      2,
      8,
      2,
      0,
      0,
      0,
    ];
    await choose(head);
    expect(q("[data-calendar-form-image-error]")?.textContent?.trim()).toMatch(
      /^This picture is cut short: the file is incomplete\./,
    );
    expect(q<HTMLImageElement>("[data-calendar-form] .modal__image")!.getAttribute("src")).not.toMatch(/^blob:/);
    await choose([...head, 0, 0, 0, 0, 0, 0, 0, 0, ...ascii("IEND"), 0xae, 0x42, 0x60, 0x82]);
    expect(q("[data-calendar-form-image-error]")).toBeNull();
    const chosen = q<HTMLImageElement>("[data-calendar-form] .modal__image")!.getAttribute("src");
    expect(chosen).toMatch(/^blob:/);
    // A file larger than the back end takes is refused before it is read, and
    // the picture chosen before stays.
    await choose(head, 32 * 1024 * 1024 + 1);
    expect(q("[data-calendar-form-image-error]")?.textContent?.trim()).toBe(
      "This picture is larger than 32 MB. Choose a smaller file.",
    );
    expect(q<HTMLImageElement>("[data-calendar-form] .modal__image")!.getAttribute("src")).toBe(chosen);
    expect(storedImages).toHaveLength(0);
    q("[data-calendar-form-save]")!.click();
    await new Promise((resolve) => setTimeout(resolve, 150));
    await settle();
    expect(storedImages).toHaveLength(1);
    expect(storedImages[0]).toMatch(/^data:image\/png;base64,/);
    expect(catalog.nodesById.thu8!.imageSrc).toBe(`imgfp:${"ab".repeat(32)}`);
    expect(catalog.imageUploadPendingById.thu8).toBeUndefined();
    // The blob preview never reaches a stored card.
    expect(saved.every((snapshot) => !String(snapshot.detailsById.thu8?.imageDataUrl ?? "").startsWith("blob:"))).toBe(
      true,
    );
    expect(saved.at(-1)!.nodesById.thu8!.imageSrc).toBe(`imgfp:${"ab".repeat(32)}`);
  });
});
