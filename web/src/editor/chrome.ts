import { html, nothing, type TemplateResult } from "lit-html";
import { html as staticHtml, unsafeStatic } from "lit-html/static.js";
import type { CardForm } from "../catalog/types";
import { translate } from "../i18n/translate";
import { defaultImageForKind, resolveImageSource } from "../images";
import { appState } from "../store";
import { openDeleteConfirm } from "../tree/edits";
import { requestCloseCardModal } from "./cardModal";

// What every screen of the card editor and the calendar form is drawn in: the
// backdrop, the header's close and delete buttons, and the picture with its
// fallbacks. Each dialog names its parts with its own attribute prefix.

export interface DialogChrome {
  requestClose: () => void;
  prefix: string; // "data-modal" or "data-calendar-form"
}

const CARD_EDITOR_CHROME: DialogChrome = { requestClose: requestCloseCardModal, prefix: "data-modal" };

const part = (chrome: DialogChrome, name: string) => unsafeStatic(`${chrome.prefix}-${name}`);

export function backdrop(content: TemplateResult, chrome = CARD_EDITOR_CHROME): TemplateResult {
  return staticHtml`<div
    class="modal-backdrop"
    ${part(chrome, "backdrop")}
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) chrome.requestClose();
    }}
  >
    ${content}
  </div>`;
}

const closeIcon = html`<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
  <path d="M6 6l12 12M18 6L6 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" />
</svg>`;
export const trashIcon = html`<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
  <path
    d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"
    fill="none"
    stroke="#fff"
    stroke-width="2"
    stroke-linecap="round"
    stroke-linejoin="round"
  />
</svg>`;

export function closeButton(chrome = CARD_EDITOR_CHROME): TemplateResult {
  return staticHtml`<button
    type="button"
    class="icon-btn"
    aria-label=${translate("modal.closeAria")}
    ${part(chrome, "close")}
    @click=${chrome.requestClose}
  >
    ${closeIcon}
  </button>`;
}

export function deleteButton(itemId: string, chrome = CARD_EDITOR_CHROME): TemplateResult {
  return staticHtml`<button
    type="button"
    class="icon-btn icon-btn--danger"
    aria-label=${translate("modal.deleteAria")}
    ${part(chrome, "delete")}
    @click=${() => openDeleteConfirm(itemId)}
  >
    ${trashIcon}
  </button>`;
}

export interface ShownPicture {
  src: string;
  filePath: string;
  isDefault: boolean;
  fallback: string;
}

// The picture a screen of the editor shows: the chosen one, else the form's address,
// else the node's own, else the default of the kind. `removed` shows the default in
// place of the node's own picture.
export function shownPicture(
  kind: string,
  form: CardForm | null,
  nodeId: string | null,
  removed = false,
): ShownPicture {
  const catalog = appState.catalog;
  const fallback = defaultImageForKind(kind);
  const index = catalog.imagePathByFingerprint;
  const node = nodeId ? catalog.nodesById[nodeId] : undefined;
  let resolved;
  if (form?.imageDataUrl) resolved = resolveImageSource(form.imageDataUrl, fallback, index);
  else if (removed) resolved = resolveImageSource("", fallback, index);
  else if (form && form.imgUrl.trim() !== "") resolved = resolveImageSource(form.imgUrl.trim(), fallback, index);
  else resolved = resolveImageSource(node?.imageSrc ?? "", fallback, index);
  return { src: resolved.src, filePath: resolved.filePath, isDefault: resolved.src === fallback, fallback };
}

export function pictureTemplate(className: string, kind: string, picture: ShownPicture): TemplateResult {
  return html`<img
    class="${className}${picture.isDefault ? " is-default" : ""}"
    src=${picture.src}
    alt=""
    loading="eager"
    decoding="async"
    data-kind=${kind}
    data-fallback-src=${picture.fallback}
    data-image-path=${picture.filePath !== "" ? picture.filePath : nothing}
    data-default-image=${picture.isDefault ? "1" : "0"}
  />`;
}

// Remove turns disabled once nothing is left to take away; the focus it held moves to
// Upload beside it rather than to the page.
export function keepFocusBesideRemove(button: HTMLButtonElement, upload: string): void {
  if (button.disabled && (document.activeElement === button || document.activeElement === document.body))
    button.parentElement?.querySelector<HTMLElement>(upload)?.focus();
}
