import { html, type TemplateResult } from "lit-html";
import { clampedSelection, cropperHandles, cropperStageLabel, type CropperOwner } from "../cropper/cropper";
import { focusAfterDraw } from "../focusLayers";
import { translate } from "../i18n/translate";
import { requestRender } from "../render";
import { cropAvatarImage } from "./avatar";
import { localProfile, saveLocalProfile } from "./localProfile";
import type { Rect } from "../cropper/geometry";

// The avatar cropper: a square selection over the chosen picture, cut and stored as
// the local profile's photo when applied.

const cropper: {
  open: boolean;
  imageDataUrl: string;
  naturalWidth: number;
  naturalHeight: number;
  selection: Rect | null;
  applying: boolean;
} = { open: false, imageDataUrl: "", naturalWidth: 0, naturalHeight: 0, selection: null, applying: false };

export function isAvatarCropperOpen(): boolean {
  return cropper.open;
}

// Escape closes the cropper unless it is applying; either way an open cropper takes it.
export function avatarCropperTakesEscape(): boolean {
  if (!cropper.open) return false;
  if (!cropper.applying) closeAvatarCropper();
  return true;
}

// Opens the cropper over a picture the user chose, with no selection yet.
export function openAvatarCropper(imageDataUrl: string): void {
  Object.assign(cropper, {
    imageDataUrl,
    naturalWidth: 0,
    naturalHeight: 0,
    selection: null,
    applying: false,
    open: true,
  });
  requestRender();
}

// The visible avatar button of the profile takes the focus after the next draw:
// the cropper was opened through the hidden file input, and a removed photo takes
// its Remove button away.
export function focusAvatarButton(): void {
  focusAfterDraw(() => document.querySelector<HTMLElement>(".profile-avatar-upload-zone__overlay"));
}

export function closeAvatarCropper(): void {
  cropper.open = false;
  focusAvatarButton();
  requestRender();
}

async function applyAvatarCrop(): Promise<void> {
  const selection = cropper.selection;
  if (!cropper.imageDataUrl || !selection || cropper.applying) return;
  cropper.applying = true;
  requestRender();
  try {
    const result = await cropAvatarImage(cropper.imageDataUrl, selection);
    if (result) {
      localProfile().avatarDataUrl = result;
      saveLocalProfile();
      closeAvatarCropper();
    }
  } finally {
    cropper.applying = false;
    requestRender();
  }
}

const AVATAR_CROPPER_PREFIX = "data-profile-avatar-cropper";

export const avatarCropperOwner: CropperOwner = {
  prefix: AVATAR_CROPPER_PREFIX,
  ratio: 1,
  altText: "",
  imageDataUrl: () => cropper.imageDataUrl,
  naturalSize: () => ({ width: cropper.naturalWidth, height: cropper.naturalHeight }),
  selection: () => cropper.selection,
  applying: () => cropper.applying,
  setNaturalSize: (width, height) => {
    if (!(width > 0) || !(height > 0)) return;
    cropper.naturalWidth = Math.floor(width);
    cropper.naturalHeight = Math.floor(height);
    const current = cropper.selection;
    if (current) cropper.selection = clampedSelection(current, { width, height });
  },
  setSelection: (rect) => {
    const natural = avatarCropperOwner.naturalSize();
    if (natural.width > 0 && natural.height > 0)
      cropper.selection = clampedSelection(rect, natural) ?? cropper.selection;
  },
  close: closeAvatarCropper,
  accept: () => void applyAvatarCrop(),
};

export function renderAvatarCropper(): TemplateResult {
  const ready = !cropper.applying && cropper.selection !== null;
  return html`<div
    class="profile-avatar-cropper-backdrop dialog-veil"
    data-profile-avatar-cropper-backdrop
    data-cropper-part="backdrop"
    data-cropper-prefix=${AVATAR_CROPPER_PREFIX}
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget && !cropper.applying) closeAvatarCropper();
    }}
  >
    <div
      class="profile-avatar-cropper-modal dialog-panel"
      role="dialog"
      aria-modal="true"
      aria-label=${translate("profile.avatar.cropTitle")}
    >
      <h3 class="profile-avatar-cropper-modal__title">${translate("profile.avatar.cropTitle")}</h3>
      <p class="profile-avatar-cropper-modal__hint">${translate("profile.avatar.cropHint")}</p>
      <div
        class="profile-avatar-cropper-stage"
        data-profile-avatar-cropper-stage
        data-cropper-part="stage"
        tabindex="0"
        role="group"
        aria-label=${cropperStageLabel()}
        data-autofocus
      >
        <img
          class="profile-avatar-cropper-image"
          data-profile-avatar-cropper-image
          data-cropper-part="image"
          src=${cropper.imageDataUrl}
          alt=""
          draggable="false"
        />
        <div
          class="profile-avatar-cropper-selection is-hidden"
          data-profile-avatar-cropper-selection
          data-cropper-part="selection"
        >
          ${cropperHandles()}
        </div>
      </div>
      <div class="profile-avatar-cropper-modal__actions">
        <button
          type="button"
          class="glass-btn"
          data-profile-avatar-cropper-cancel
          data-cropper-part="cancel"
          ?disabled=${cropper.applying}
          @click=${() => {
            if (!cropper.applying) closeAvatarCropper();
          }}
        >
          ${translate("profile.user.cancelBtn")}
        </button>
        <button
          type="button"
          class="glass-btn is-primary profile-avatar-cropper-accept"
          data-profile-avatar-cropper-accept
          data-cropper-part="accept"
          ?disabled=${!ready}
          @click=${avatarCropperOwner.accept}
        >
          ${translate("profile.avatar.apply")}
        </button>
      </div>
    </div>
  </div>`;
}
