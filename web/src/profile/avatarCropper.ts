import { html, type TemplateResult } from "lit-html";
import { clampedSelection, cropperHandles, cropperStageLabel, type CropperOwner } from "../cropper/cropper";
import { translate } from "../i18n/translate";
import { requestRender } from "../render";
import { cropAvatarImage } from "./avatar";
import { localProfile, saveLocalProfile } from "./localProfile";
import { profileUi } from "./state";

// The avatar cropper: a square selection over the chosen picture, cut and stored as
// the local profile's photo when applied.

// Opens the cropper over a picture the user chose, with no selection yet.
export function openAvatarCropper(imageDataUrl: string): void {
  Object.assign(profileUi, {
    avatarCropperImageDataUrl: imageDataUrl,
    avatarCropperNaturalWidth: 0,
    avatarCropperNaturalHeight: 0,
    avatarCropperSelection: null,
    avatarCropperApplying: false,
    avatarCropperOpen: true,
  });
  requestRender();
}

export function closeAvatarCropper(): void {
  profileUi.avatarCropperOpen = false;
  requestRender();
}

async function applyAvatarCrop(): Promise<void> {
  const selection = profileUi.avatarCropperSelection;
  if (!profileUi.avatarCropperImageDataUrl || !selection || profileUi.avatarCropperApplying) return;
  profileUi.avatarCropperApplying = true;
  requestRender();
  try {
    const result = await cropAvatarImage(profileUi.avatarCropperImageDataUrl, selection);
    if (result) {
      localProfile().avatarDataUrl = result;
      saveLocalProfile();
      profileUi.avatarCropperOpen = false;
    }
  } finally {
    profileUi.avatarCropperApplying = false;
    requestRender();
  }
}

const AVATAR_CROPPER_PREFIX = "data-profile-avatar-cropper";

export const avatarCropperOwner: CropperOwner = {
  prefix: AVATAR_CROPPER_PREFIX,
  ratio: 1,
  altText: "",
  imageDataUrl: () => profileUi.avatarCropperImageDataUrl,
  naturalSize: () => ({ width: profileUi.avatarCropperNaturalWidth, height: profileUi.avatarCropperNaturalHeight }),
  selection: () => profileUi.avatarCropperSelection,
  applying: () => profileUi.avatarCropperApplying,
  setNaturalSize: (width, height) => {
    if (!(width > 0) || !(height > 0)) return;
    profileUi.avatarCropperNaturalWidth = Math.floor(width);
    profileUi.avatarCropperNaturalHeight = Math.floor(height);
    const current = profileUi.avatarCropperSelection;
    if (current) profileUi.avatarCropperSelection = clampedSelection(current, { width, height });
  },
  setSelection: (rect) => {
    const natural = avatarCropperOwner.naturalSize();
    if (natural.width > 0 && natural.height > 0)
      profileUi.avatarCropperSelection = clampedSelection(rect, natural) ?? profileUi.avatarCropperSelection;
  },
  close: closeAvatarCropper,
  accept: () => void applyAvatarCrop(),
};

export function renderAvatarCropper(): TemplateResult {
  const ready = !profileUi.avatarCropperApplying && profileUi.avatarCropperSelection !== null;
  return html`<div
    class="profile-avatar-cropper-backdrop dialog-veil"
    data-profile-avatar-cropper-backdrop
    data-cropper-part="backdrop"
    data-cropper-prefix=${AVATAR_CROPPER_PREFIX}
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget && !profileUi.avatarCropperApplying) closeAvatarCropper();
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
          src=${profileUi.avatarCropperImageDataUrl}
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
          ?disabled=${profileUi.avatarCropperApplying}
          @click=${() => {
            if (!profileUi.avatarCropperApplying) closeAvatarCropper();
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
