import { hasDesktopHost } from "../invoke";
import { clampedSelection } from "../cropper/cropper";
import type { Rect } from "../cropper/geometry";
import { readWholePicture } from "../editor/pictureHeader";
import { MAX_PICTURE_FILE_BYTES, type PictureRefusal } from "../editor/pictureRefusal";
import {
  deleteWallpaperGalleryItem,
  listWallpaperGallery,
  storeCroppedWallpaper as storeCroppedImage,
  type WallpaperCrop,
  type WallpaperGalleryItem,
} from "../data/preferences";
import { localFileUrlCandidates } from "../images";
import { renderApp } from "../render";
import { clearWallpaper, sendBackground, settingsState, useWallpaper } from "./preferences";

// The wallpaper gallery and upload: the stored wallpapers, the dialog that picks
// or deletes one, its item menu and confirmation, and the 16:9 cropper of an upload.

export interface GalleryEntry {
  id: string;
  absolutePath: string;
  imageSrc: string;
  createdAt: string;
}

export interface WallpaperUiState {
  galleryOpen: boolean;
  galleryLoading: boolean;
  selectedId: string;
  items: GalleryEntry[];
  menuOpen: boolean;
  menuX: number;
  menuY: number;
  menuItemId: string;
  deleteConfirmOpen: boolean;
  deleteConfirmItemId: string;
  deletePending: boolean;
  cropperOpen: boolean;
  cropperApplying: boolean;
  cropperImageDataUrl: string;
  cropperNaturalWidth: number;
  cropperNaturalHeight: number;
  cropperSelection: Rect | null;
  uploadReading: boolean;
  // Why the last picture the user chose opened no cropper, or empty. The kind is
  // kept rather than its words, so the message follows a change of language.
  uploadRefusal: UploadRefusal;
}

export type UploadRefusal = "" | PictureRefusal;

export const wallpaperState: WallpaperUiState = {
  galleryOpen: false,
  galleryLoading: false,
  selectedId: "",
  items: [],
  menuOpen: false,
  menuX: 0,
  menuY: 0,
  menuItemId: "",
  deleteConfirmOpen: false,
  deleteConfirmItemId: "",
  deletePending: false,
  cropperOpen: false,
  cropperApplying: false,
  cropperImageDataUrl: "",
  cropperNaturalWidth: 0,
  cropperNaturalHeight: 0,
  cropperSelection: null,
  uploadReading: false,
  uploadRefusal: "",
};

// A new choice of file starts without the last refusal showing.
export function clearWallpaperUploadRefusal(): void {
  wallpaperState.uploadRefusal = "";
}

export const MENU_WIDTH = 176;
export const MENU_HEIGHT = 56;
export const MENU_MARGIN = 8;
const MENU_CLOSE_MS = 120;

export function toGalleryEntry(item: WallpaperGalleryItem | null | undefined): GalleryEntry | null {
  const id = typeof item?.id === "string" ? item.id.trim() : "";
  const absolutePath = typeof item?.absolutePath === "string" ? item.absolutePath.trim() : "";
  if (id === "" || absolutePath === "") return null;
  const imageSrc = localFileUrlCandidates(absolutePath)[0] ?? "";
  if (imageSrc === "") return null;
  const createdAt = typeof item?.createdAt === "string" ? item.createdAt.trim() : "";
  return { id, absolutePath, imageSrc, createdAt };
}

// File paths on this system are case-sensitive: the same wallpaper is the same
// trimmed path, with either slash.
export function isSameWallpaper(a: string, b: string): boolean {
  const norm = (path: string) => path.trim().replace(/\\/g, "/");
  return norm(a) !== "" && norm(a) === norm(b);
}

function entryOfWallpaperInUse(): GalleryEntry | undefined {
  return wallpaperState.items.find((entry) => isSameWallpaper(entry.absolutePath, settingsState.backgroundImagePath));
}

// ---- Upload and cropper ----------------------------------------------------------

function isImageDataUrl(text: string): boolean {
  return text.trim().toLowerCase().startsWith("data:image/");
}

export function openWallpaperCropper(dataUrl: string): void {
  if (!isImageDataUrl(dataUrl)) return;
  Object.assign(wallpaperState, {
    cropperOpen: true,
    cropperApplying: false,
    cropperImageDataUrl: dataUrl,
    cropperNaturalWidth: 0,
    cropperNaturalHeight: 0,
    cropperSelection: null,
    galleryOpen: false,
    menuOpen: false,
    deleteConfirmOpen: false,
  });
  renderApp();
}

export function closeWallpaperCropper(): void {
  Object.assign(wallpaperState, {
    cropperOpen: false,
    cropperApplying: false,
    cropperImageDataUrl: "",
    cropperNaturalWidth: 0,
    cropperNaturalHeight: 0,
    cropperSelection: null,
  });
  renderApp();
}

export function setCropperNaturalSize(width: number, height: number): void {
  const state = wallpaperState;
  const w = Math.trunc(width);
  const h = Math.trunc(height);
  const selection = state.cropperSelection ? clampedSelection(state.cropperSelection, { width: w, height: h }) : null;
  const changed =
    w !== state.cropperNaturalWidth ||
    h !== state.cropperNaturalHeight ||
    JSON.stringify(selection) !== JSON.stringify(state.cropperSelection);
  state.cropperNaturalWidth = w;
  state.cropperNaturalHeight = h;
  state.cropperSelection = selection;
  if (changed) renderApp();
}

export function setCropperSelection(rect: Rect): void {
  const next = clampedSelection(rect, {
    width: wallpaperState.cropperNaturalWidth,
    height: wallpaperState.cropperNaturalHeight,
  });
  if (next) wallpaperState.cropperSelection = next;
}

export function cropRecordOf(selection: Rect): WallpaperCrop | null {
  const whole = (value: number) => (Number.isFinite(value) ? Math.trunc(Math.max(0, value)) : 0);
  const crop = {
    x: whole(selection.x),
    y: whole(selection.y),
    width: whole(selection.width),
    height: whole(selection.height),
  };
  return crop.width === 0 || crop.height === 0 ? null : crop;
}

// Accept of the cropper: the back end cuts, shrinks and stores the picture, and the
// stored file becomes the wallpaper. A failure leaves the cropper open as it was.
export async function storeCroppedWallpaper(): Promise<void> {
  const state = wallpaperState;
  const picture = state.cropperImageDataUrl;
  const selection = state.cropperSelection;
  if (!state.cropperOpen || state.cropperApplying || picture === "" || !selection) return;
  state.cropperApplying = true;
  renderApp();
  try {
    const crop = cropRecordOf(selection);
    if (!hasDesktopHost() || !isImageDataUrl(picture) || !crop) return;
    const entry = toGalleryEntry(await storeCroppedImage(picture, crop));
    if (!entry) return;
    useWallpaper(entry.absolutePath, entry.imageSrc);
    state.items = [entry, ...state.items.filter((item) => item.id !== entry.id)];
    state.selectedId = entry.id;
    sendBackground();
    closeWallpaperCropper();
  } catch (error) {
    console.warn("the wallpaper could not be stored", error);
  } finally {
    state.cropperApplying = false;
    renderApp();
  }
}

// A chosen file: refused above the size limit or when it holds no whole picture (a
// text file named .png reads as an image data URL all the same, and a cut JPEG
// decodes), else read and shown in the cropper.
export async function uploadWallpaperFile(file: File): Promise<void> {
  const state = wallpaperState;
  state.uploadRefusal = "";
  // Pictures are read whole into memory before the cropper shows them: a larger
  // file is refused before reading.
  if (file.size > MAX_PICTURE_FILE_BYTES) {
    state.uploadRefusal = "tooLarge";
    renderApp();
    return;
  }
  state.uploadReading = true;
  renderApp();
  try {
    const read = await readWholePicture(file);
    if ("dataUrl" in read) openWallpaperCropper(read.dataUrl);
    else state.uploadRefusal = read.refusal;
  } catch (error) {
    console.warn("the chosen picture could not be read", error);
  } finally {
    state.uploadReading = false;
    renderApp();
  }
}

// ---- Gallery ------------------------------------------------------------------------

export async function openWallpaperGallery(): Promise<void> {
  const state = wallpaperState;
  Object.assign(state, {
    galleryOpen: true,
    galleryLoading: true,
    menuOpen: false,
    deleteConfirmOpen: false,
    deletePending: false,
  });
  const inUse = entryOfWallpaperInUse();
  if (inUse) state.selectedId = inUse.id;
  renderApp();
  await loadWallpaperGallery();
  renderApp();
}

export async function loadWallpaperGallery(): Promise<void> {
  const state = wallpaperState;
  const clear = () => Object.assign(state, { items: [], selectedId: "", menuOpen: false, deleteConfirmOpen: false });
  try {
    if (!hasDesktopHost()) {
      clear();
      return;
    }
    const answer = await listWallpaperGallery();
    state.items = (answer ?? []).map(toGalleryEntry).filter((entry): entry is GalleryEntry => entry !== null);
    const has = (id: string) => state.items.some((entry) => entry.id === id);
    if (!has(state.selectedId)) state.selectedId = "";
    if (state.menuOpen && !has(state.menuItemId)) state.menuOpen = false;
    if (state.deleteConfirmOpen && !has(state.deleteConfirmItemId)) state.deleteConfirmOpen = false;
    const inUse = entryOfWallpaperInUse();
    if (inUse) state.selectedId = inUse.id;
  } catch {
    clear();
  } finally {
    state.galleryLoading = false;
  }
}

export function closeWallpaperGallery(): void {
  Object.assign(wallpaperState, {
    galleryOpen: false,
    galleryLoading: false,
    menuOpen: false,
    deleteConfirmOpen: false,
    deletePending: false,
  });
  renderApp();
}

export function applyGallerySelection(): void {
  const entry = wallpaperState.items.find((item) => item.id === wallpaperState.selectedId);
  if (!entry) return;
  useWallpaper(entry.absolutePath, entry.imageSrc);
  wallpaperState.galleryOpen = false;
  wallpaperState.menuOpen = false;
  renderApp();
  sendBackground();
}

// Selecting does not redraw the page: the entries and the Accept button change in place.
export function selectGalleryItem(id: string, root: ParentNode, keepMenu = false): void {
  if (!wallpaperState.items.some((entry) => entry.id === id)) return;
  if (!keepMenu) closeGalleryItemMenu(root);
  wallpaperState.selectedId = id;
  for (const button of root.querySelectorAll<HTMLElement>("[data-settings-gallery-item]")) {
    const selected = button.dataset.settingsGalleryItem === id;
    button.classList.toggle("is-selected", selected);
    button.setAttribute("aria-pressed", selected ? "true" : "false");
    if (!keepMenu) button.classList.remove("is-context-target");
  }
  const accept = root.querySelector<HTMLButtonElement>("[data-settings-gallery-accept]");
  if (accept) {
    accept.disabled = false;
    accept.classList.add("is-ready");
  }
}

// Keeps the menu inside the dialog, 8 pixels from its edges.
export function clampMenuPosition(x: number, y: number, dialog: DOMRect | null): { x: number; y: number } {
  if (!dialog) return { x: Math.trunc(x), y: Math.trunc(y) };
  const minX = dialog.left + MENU_MARGIN;
  const minY = dialog.top + MENU_MARGIN;
  const maxX = Math.max(minX, dialog.right - MENU_WIDTH - MENU_MARGIN);
  const maxY = Math.max(minY, dialog.bottom - MENU_HEIGHT - MENU_MARGIN);
  return { x: Math.trunc(Math.min(Math.max(x, minX), maxX)), y: Math.trunc(Math.min(Math.max(y, minY), maxY)) };
}

// And the window keeps it too.
export function menuPlacement(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.min(Math.max(MENU_MARGIN, x), Math.max(MENU_MARGIN, width - MENU_WIDTH - MENU_MARGIN)),
    top: Math.min(Math.max(MENU_MARGIN, y), Math.max(MENU_MARGIN, height - MENU_HEIGHT - MENU_MARGIN)),
  };
}

export function openGalleryItemMenu(id: string, event: MouseEvent, root: ParentNode): void {
  event.preventDefault();
  event.stopPropagation();
  if (!wallpaperState.items.some((entry) => entry.id === id)) return;
  selectGalleryItem(id, root, true);
  const dialog = root.querySelector(".settings-galleryModal")?.getBoundingClientRect() ?? null;
  const at = clampMenuPosition(event.clientX, event.clientY, dialog);
  Object.assign(wallpaperState, { menuOpen: true, menuX: at.x, menuY: at.y, menuItemId: id });
  renderApp();
}

let menuCloseTimer: ReturnType<typeof setTimeout> | null = null;

export function closeGalleryItemMenu(root: ParentNode = document): void {
  if (!wallpaperState.menuOpen) return;
  const menu = root.querySelector<HTMLElement>("[data-settings-gallery-menu]");
  if (!menu) {
    wallpaperState.menuOpen = false;
    return;
  }
  if (menu.dataset.closing === "1") return;
  menu.dataset.closing = "1";
  menu.classList.add("is-closing");
  if (menuCloseTimer !== null) clearTimeout(menuCloseTimer);
  menuCloseTimer = setTimeout(() => {
    menuCloseTimer = null;
    if (!wallpaperState.menuOpen) return;
    wallpaperState.menuOpen = false;
    renderApp();
  }, MENU_CLOSE_MS);
}

export function openGalleryDeleteConfirm(): void {
  const id = wallpaperState.menuItemId;
  Object.assign(wallpaperState, {
    deleteConfirmOpen: true,
    deleteConfirmItemId: id,
    deletePending: false,
    menuOpen: false,
  });
  renderApp();
}

export function closeGalleryDeleteConfirm(): void {
  if (wallpaperState.deletePending) return;
  wallpaperState.deleteConfirmOpen = false;
  renderApp();
}

// Accept of the confirmation. The entry leaves the list only once the file is gone;
// deleting the wallpaper in use returns the page to the gradient.
export async function confirmGalleryDelete(): Promise<void> {
  const state = wallpaperState;
  const id = state.deleteConfirmItemId.trim();
  if (state.deletePending || id === "") return;
  state.deletePending = true;
  renderApp();
  try {
    if (hasDesktopHost()) await deleteWallpaperGalleryItem(id);
    const removed = state.items.find((entry) => entry.id === id);
    state.items = state.items.filter((entry) => entry.id !== id);
    if (state.selectedId === id) state.selectedId = "";
    if (state.menuItemId === id) state.menuOpen = false;
    state.deleteConfirmOpen = false;
    if (removed && isSameWallpaper(removed.absolutePath, settingsState.backgroundImagePath)) {
      clearWallpaper();
      renderApp();
      sendBackground();
    }
  } catch (error) {
    console.warn("the wallpaper could not be deleted", error);
  } finally {
    state.deletePending = false;
    renderApp();
  }
}

// Escape closes one wallpaper overlay, the top-most; while the cropper applies or a
// deletion runs it takes the press and closes nothing. Answers whether it took it.
export function closeWallpaperOverlayFromEscape(): boolean {
  const state = wallpaperState;
  if (state.cropperOpen) {
    if (!state.cropperApplying) closeWallpaperCropper();
    return true;
  }
  if (state.deleteConfirmOpen) {
    if (!state.deletePending) closeGalleryDeleteConfirm();
    return true;
  }
  if (state.menuOpen) {
    closeGalleryItemMenu();
    return true;
  }
  if (state.galleryOpen) {
    closeWallpaperGallery();
    return true;
  }
  return false;
}
