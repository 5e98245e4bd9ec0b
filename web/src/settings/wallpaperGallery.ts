import { html, nothing, type TemplateResult } from "lit-html";
import { bindCropper, cropperTemplate, type CropperOwner } from "../cropper/cropper";
import { translate } from "../i18n/translate";
import {
  applyGallerySelection,
  closeGalleryDeleteConfirm,
  closeGalleryItemMenu,
  closeWallpaperCropper,
  closeWallpaperGallery,
  confirmGalleryDelete,
  menuPlacement,
  openGalleryDeleteConfirm,
  openGalleryItemMenu,
  selectGalleryItem,
  setCropperNaturalSize,
  setCropperSelection,
  storeCroppedWallpaper,
  wallpaperState,
} from "./wallpaper";

// The wallpaper overlays of the settings section: the gallery dialog with its item
// menu and delete confirmation, and the 16:9 cropper of an upload.

const cropperOwner: CropperOwner = {
  prefix: "data-settings-cropper",
  ratio: 16 / 9,
  get altText() {
    return translate("settings.wallpaperPreviewAlt");
  },
  imageDataUrl: () => wallpaperState.cropperImageDataUrl,
  naturalSize: () => ({ width: wallpaperState.cropperNaturalWidth, height: wallpaperState.cropperNaturalHeight }),
  selection: () => wallpaperState.cropperSelection,
  applying: () => wallpaperState.cropperApplying,
  setNaturalSize: setCropperNaturalSize,
  setSelection: setCropperSelection,
  close: () => {
    if (!wallpaperState.cropperApplying) closeWallpaperCropper();
  },
  accept: () => void storeCroppedWallpaper(),
};

// The gallery's own menus replace the page's context menu inside it.
function keepPageMenuAway(event: MouseEvent): void {
  event.preventDefault();
  event.stopPropagation();
}

function galleryRoot(event: Event): ParentNode {
  return (event.currentTarget as HTMLElement).closest(".settings-galleryBackdrop") ?? document;
}

// A tile is named after its file, so that each of them reads apart.
function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() || path;
}

function galleryTemplate(): TemplateResult {
  const state = wallpaperState;
  const title = translate("settings.wallpaperGalleryTitle");
  let content: TemplateResult;
  if (state.galleryLoading && state.items.length === 0)
    content = html`<p class="settings-galleryEmpty">${translate("settings.wallpaperGalleryLoading")}</p>`;
  else if (state.items.length === 0)
    content = html`<p class="settings-galleryEmpty">${translate("settings.wallpaperGalleryEmpty")}</p>`;
  else
    content = html`<div class="settings-galleryGrid" data-settings-gallery-grid>
      ${state.items.map((entry) => {
        const selected = entry.id === state.selectedId;
        const target = state.menuOpen && entry.id === state.menuItemId;
        return html`<button
          type="button"
          class="settings-galleryItem${selected ? " is-selected" : ""}${target ? " is-context-target" : ""}"
          data-settings-gallery-item=${entry.id}
          aria-label=${fileNameOf(entry.absolutePath)}
          title=${fileNameOf(entry.absolutePath)}
          aria-pressed=${selected ? "true" : "false"}
          @mousedown=${(event: MouseEvent) => {
            if (event.button === 0) selectGalleryItem(entry.id, galleryRoot(event));
          }}
          @click=${(event: MouseEvent) => selectGalleryItem(entry.id, galleryRoot(event))}
          @dblclick=${() => applyGallerySelection()}
          @contextmenu=${(event: MouseEvent) => openGalleryItemMenu(entry.id, event, galleryRoot(event))}
        >
          <img
            class="settings-galleryItem__img"
            src=${entry.imageSrc}
            alt=${translate("settings.wallpaperPreviewAlt")}
            loading="lazy"
            decoding="async"
            draggable="false"
          />
        </button>`;
      })}
    </div>`;
  const ready = state.items.some((entry) => entry.id === state.selectedId);
  return html`<div
    class="settings-galleryBackdrop dialog-veil"
    data-settings-gallery-backdrop
    @contextmenu=${keepPageMenuAway}
    @mousedown=${(event: MouseEvent) => {
      const target = event.target as HTMLElement;
      if (!target.closest("[data-settings-gallery-item], [data-settings-gallery-menu]"))
        closeGalleryItemMenu(galleryRoot(event));
      if (event.target === event.currentTarget) closeWallpaperGallery();
    }}
  >
    <section class="settings-galleryModal dialog-panel" role="dialog" aria-modal="true" aria-label=${title}>
      <h3 class="settings-galleryModal__title">${title}</h3>
      ${content}
      <div class="confirm__actions">
        <button
          type="button"
          class="settings-folderBtn settings-folderBtn--danger"
          data-settings-gallery-cancel
          @click=${closeWallpaperGallery}
        >
          ${translate("button.cancel")}
        </button>
        <button
          type="button"
          class="settings-folderBtn settings-galleryAccept${ready ? " is-ready" : ""}"
          data-settings-gallery-accept
          ?disabled=${!ready}
          @click=${applyGallerySelection}
        >
          ${translate("button.accept")}
        </button>
      </div>
    </section>
    ${state.menuOpen ? menuTemplate() : nothing}
  </div>`;
}

function menuTemplate(): TemplateResult {
  const place = menuPlacement(wallpaperState.menuX, wallpaperState.menuY, window.innerWidth, window.innerHeight);
  // Placed through the CSSOM after the draw: the page's security policy refuses inline styles.
  return html`<div
    class="settings-galleryItemMenu"
    data-settings-gallery-menu
    data-left=${place.left}
    data-top=${place.top}
    role="menu"
  >
    <button
      type="button"
      class="settings-galleryItemMenu__action is-danger"
      role="menuitem"
      data-settings-gallery-menu-delete
      @click=${openGalleryDeleteConfirm}
    >
      ${translate("button.delete")}
    </button>
  </div>`;
}

function deleteConfirmTemplate(): TemplateResult {
  const pending = wallpaperState.deletePending;
  const title = translate("settings.wallpaperGalleryDeleteTitle");
  return html`<div
    class="settings-galleryDeleteBackdrop dialog-veil"
    data-settings-gallery-delete-backdrop
    @contextmenu=${keepPageMenuAway}
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeGalleryDeleteConfirm();
    }}
  >
    <section class="settings-galleryDeleteModal dialog-panel" role="dialog" aria-modal="true" aria-label=${title}>
      <h3 class="settings-galleryDeleteModal__title">${title}</h3>
      <p class="settings-galleryDeleteModal__text">${translate("settings.wallpaperGalleryDeleteText")}</p>
      <div class="confirm__actions">
        <button
          type="button"
          class="settings-folderBtn settings-folderBtn--danger"
          data-settings-gallery-delete-cancel
          ?disabled=${pending}
          @click=${closeGalleryDeleteConfirm}
        >
          ${translate("button.cancel")}
        </button>
        <button
          type="button"
          class="settings-folderBtn settings-galleryAccept is-ready"
          data-settings-gallery-delete-accept
          ?disabled=${pending}
          @click=${() => void confirmGalleryDelete()}
        >
          ${translate("button.accept")}
        </button>
      </div>
    </section>
  </div>`;
}

export function wallpaperOverlaysTemplate(): TemplateResult {
  const state = wallpaperState;
  return html`${state.galleryOpen ? galleryTemplate() : nothing}${state.deleteConfirmOpen ? deleteConfirmTemplate() : nothing}${
    state.cropperOpen ? cropperTemplate(cropperOwner) : nothing
  }`;
}

// After each draw: the menu is placed, and the cropper bound to its new elements.
export function afterWallpaperDraw(root: ParentNode): void {
  const menu = root.querySelector<HTMLElement>("[data-settings-gallery-menu]");
  if (menu) {
    menu.style.left = `${menu.dataset.left}px`;
    menu.style.top = `${menu.dataset.top}px`;
  }
  if (wallpaperState.cropperOpen) bindCropper(root, cropperOwner);
}

export function isWallpaperOverlayOpen(): boolean {
  const state = wallpaperState;
  return state.galleryOpen || state.cropperOpen || state.deleteConfirmOpen;
}
