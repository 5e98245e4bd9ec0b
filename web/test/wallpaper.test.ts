// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost } from "./fixtures";

beforeEach(() => {
  vi.resetModules();
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeHost();
});

function installHost(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>) {
  Object.assign(window, {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: { invoke, convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}` },
  });
}

describe("wallpaper rules", () => {
  it("name the same wallpaper only by the same trimmed path, letter case included", async () => {
    const { isSameWallpaper } = await import("../src/settings/wallpaper");
    const cases: [string, string, boolean][] = [
      ["/home/a/w/x.jpg", " /home/a/w/x.jpg ", true],
      ["C:\\Users\\a\\x.jpg", "C:/Users/a/x.jpg", true],
      ["/home/a/w/X.jpg", "/home/a/w/x.jpg", false],
      ["", "", false],
    ];
    expect(cases.map(([a, b]) => isSameWallpaper(a, b))).toEqual(cases.map(([, , same]) => same));
  });

  it("keeps the item menu 8 pixels inside the dialog and the window", async () => {
    const { clampMenuPosition, menuPlacement } = await import("../src/settings/wallpaper");
    const dialog = { left: 100, top: 50, right: 900, bottom: 600 } as DOMRect;
    expect(clampMenuPosition(895, 598, dialog)).toEqual({ x: 900 - 176 - 8, y: 600 - 56 - 8 });
    expect(clampMenuPosition(20, 10.7, dialog)).toEqual({ x: 108, y: 58 });
    expect(menuPlacement(1090, 690, 1100, 700)).toEqual({ left: 1100 - 176 - 8, top: 700 - 56 - 8 });
  });

  it("turns the selection into whole source pixels and refuses an empty rectangle", async () => {
    const { cropRecordOf } = await import("../src/settings/wallpaper");
    expect(cropRecordOf({ x: 10.8, y: -3, width: 320.5, height: 180.2 })).toEqual({
      x: 10,
      y: 0,
      width: 320,
      height: 180,
    });
    expect(cropRecordOf({ x: 0, y: 0, width: 0.4, height: 100 })).toBeNull();
    expect(cropRecordOf({ x: Number.NaN, y: 0, width: 16, height: 9 })).toEqual({ x: 0, y: 0, width: 16, height: 9 });
  });

  it("refuses a file above 32 MiB before reading it", async () => {
    const { uploadWallpaperFile, wallpaperState } = await import("../src/settings/wallpaper");
    const read = vi.spyOn(FileReader.prototype, "readAsDataURL");
    const big = new File([new Uint8Array(32 * 1024 * 1024 + 1)], "huge.png", { type: "image/png" });
    await uploadWallpaperFile(big);
    expect(wallpaperState.uploadRefusal).toBe("tooLarge");
    expect(wallpaperState.cropperOpen).toBe(false);
    expect(read).not.toHaveBeenCalled();
  });
});

describe("gallery deletion", () => {
  async function galleryWith(deleteResult: () => Promise<unknown>) {
    const sent: [string, unknown][] = [];
    installHost(async (name, args) => {
      sent.push([name, args]);
      if (name === "wallpaper_delete_gallery_item") return deleteResult();
      return null;
    });
    const wallpaper = await import("../src/settings/wallpaper");
    const { settingsState } = await import("../src/settings/preferences");
    const entries = ["/p/wallpaper_gallery/a.jpg", "/p/wallpaper_gallery/b.jpg"].map((path) =>
      wallpaper.toGalleryEntry({ id: path.slice(-5, -4), absolutePath: path })!,
    );
    Object.assign(wallpaper.wallpaperState, {
      galleryOpen: true,
      items: entries,
      selectedId: "a",
      deleteConfirmOpen: true,
      deleteConfirmItemId: "a",
    });
    Object.assign(settingsState, {
      backgroundStyle: "image",
      backgroundImagePath: "/p/wallpaper_gallery/a.jpg",
      backgroundImageSrc: entries[0]!.imageSrc,
    });
    return { sent, wallpaper, settingsState };
  }

  it("removes the entry after the file is gone and returns to the gradient when it was in use", async () => {
    const { sent, wallpaper, settingsState } = await galleryWith(async () => null);
    await wallpaper.confirmGalleryDelete();
    expect(wallpaper.wallpaperState.items.map((entry) => entry.id)).toEqual(["b"]);
    expect(wallpaper.wallpaperState).toMatchObject({ selectedId: "", deleteConfirmOpen: false, deletePending: false });
    expect(settingsState).toMatchObject({
      backgroundStyle: "gradient",
      backgroundImagePath: "",
      backgroundImageSrc: "",
    });
    expect(sent).toEqual([
      ["wallpaper_delete_gallery_item", { itemId: "a" }],
      ["save_preferences", { input: { backgroundStyle: "gradient", backgroundImagePath: "" } }],
    ]);
  });

  it("keeps the entry, the confirmation and the wallpaper when the deletion fails", async () => {
    const { wallpaper, settingsState } = await galleryWith(async () => Promise.reject("cannot remove"));
    await wallpaper.confirmGalleryDelete();
    expect(wallpaper.wallpaperState.items.map((entry) => entry.id)).toEqual(["a", "b"]);
    expect(wallpaper.wallpaperState).toMatchObject({ deleteConfirmOpen: true, deletePending: false });
    expect(settingsState.backgroundImagePath).toBe("/p/wallpaper_gallery/a.jpg");
  });
});
