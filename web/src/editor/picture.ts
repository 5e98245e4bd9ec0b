import { html, nothing, type TemplateResult } from "lit-html";
import { bindCropper, clampedSelection, cropperTemplate, type CropperOwner } from "../cropper/cropper";
import { translate } from "../i18n/translate";
import { persistPicture } from "../catalog/persist";
import type { Size } from "../cropper/geometry";
import { ChosenPicture } from "./cropPicture";
import { checkWholePicture, decodes, PICTURE_REFUSAL_TEXT_KEYS } from "./pictureHeader";
import { renderModalLayer } from "../render";
import { formMode, onEditorReset, setForm } from "./cardModal";
import { keepFocusBesideRemove, pictureTemplate, shownPicture } from "./chrome";
import { cardModal, closedCropper, setCardPicture } from "./state";

// The picture of the card editor's form: choosing a file, cropping it to 16:9 and
// removing it. Accept stores the cut at once (its bytes never pass through the
// page's thread) and the form keeps the stored "imgfp:" reference, which the next
// save gives the node. The back end keeps such a picture until a save takes it up.

// The chosen picture while the cropper shows it. The stage shows it through an
// object URL: of the file itself when it fits the stage, otherwise of a copy at the
// stage's size made off the page's thread, so a large picture is never painted
// whole nor copied into a data URL. The selection stays in the file's own pixels.
// Closing it ends its worker and frees the decoded picture.
let chosen: ChosenPicture | null = null;

function releaseChosen(): void {
  chosen?.close();
  chosen = null;
  const url = cardModal.cropper.imageDataUrl;
  if (url.startsWith("blob:")) URL.revokeObjectURL(url);
}

onEditorReset(releaseChosen);

// Closes the cropper on a chosen file that turned out not to be a picture, and
// says so beside the form's picture.
function refuseChosen(): void {
  releaseChosen();
  setCardPicture({ cropper: closedCropper(), pictureError: translate("modal.pictureNotImage") });
  renderModalLayer();
}

// Fills the open cropper's stage with the picture at the stage's size.
async function prepareStage(picture: ChosenPicture, natural: Size): Promise<void> {
  const cropper = cardModal.cropper;
  const stage = document.querySelector<HTMLElement>("[data-modal-image-cropper-stage]");
  const pixels = window.devicePixelRatio || 1;
  const box = {
    width: Math.ceil((stage?.clientWidth ?? 0) * pixels),
    height: Math.ceil((stage?.clientHeight ?? 0) * pixels),
  };
  try {
    const url = await picture.stageUrl(natural, box);
    const readable = await decodes(url);
    if (picture.isClosed || cardModal.cropper !== cropper) {
      URL.revokeObjectURL(url);
      return;
    }
    if (!readable) {
      URL.revokeObjectURL(url);
      refuseChosen();
      return;
    }
    cropper.imageDataUrl = url;
    cropper.preparing = false;
    renderModalLayer();
  } catch (error) {
    if (picture.isClosed || cardModal.cropper !== cropper) return;
    console.warn("the picture could not be prepared", error);
    refuseChosen();
  }
}

async function onImageChosen(event: Event): Promise<void> {
  const input = event.target as HTMLInputElement;
  const file = input.files?.[0];
  if (!file || !formMode()) return;
  setCardPicture({ isImageUploading: true, pictureError: null });
  renderModalLayer();
  let natural: Size | null = null;
  let picture: ChosenPicture | null = null;
  try {
    const checked = await checkWholePicture(file);
    if (typeof checked === "string") {
      setCardPicture({ pictureError: translate(PICTURE_REFUSAL_TEXT_KEYS[checked]) });
    } else if (formMode()) {
      natural = checked;
      releaseChosen();
      chosen = picture = new ChosenPicture(file);
      // The picture's own size is known at once; the stage says it is preparing
      // until its copy is ready.
      setCardPicture({
        cropper: {
          ...closedCropper(),
          open: true,
          preparing: true,
          naturalWidth: natural.width,
          naturalHeight: natural.height,
        },
      });
    }
  } finally {
    input.value = "";
    setCardPicture({ isImageUploading: false });
    renderModalLayer();
  }
  if (natural && picture) await prepareStage(picture, natural);
}

// What the cropper says while Accept works: first the cut is prepared, then stored.
let acceptStage: "preparing" | "storing" = "preparing";

async function acceptCrop(): Promise<void> {
  const cropper = cardModal.cropper;
  const selection = cropper.selection;
  const picture = chosen;
  if (!cropper.open || cropper.applying || !selection || !picture) return;
  cropper.applying = true;
  acceptStage = "preparing";
  renderModalLayer();
  try {
    const cut = await picture.cut(selection);
    if (cardModal.cropper !== cropper) return;
    acceptStage = "storing";
    renderModalLayer();
    const reference = await persistPicture(cut);
    if (!reference?.startsWith("imgfp:")) throw new Error("the picture was not stored");
    // The editor may have closed or moved on while the picture was prepared.
    if (cardModal.cropper !== cropper) return;
    const open = formMode();
    if (open) open.form = { ...open.form, imageDataUrl: reference };
    releaseChosen();
    setCardPicture({ cropper: closedCropper() });
  } catch (error) {
    console.warn("the picture could not be cropped", error);
    cropper.applying = false;
  }
  renderModalLayer();
}

function closeCropper(): void {
  releaseChosen();
  setCardPicture({ cropper: closedCropper() });
  renderModalLayer();
}

export function isCropperOpen(): boolean {
  return cardModal.state !== null && cardModal.cropper.open;
}

export function isCropperApplying(): boolean {
  return cardModal.cropper.applying;
}

export function closeCropperFromEscape(): void {
  if (!cardModal.cropper.applying) closeCropper();
}

const cropperOwner: CropperOwner = {
  prefix: "data-modal-image-cropper",
  ratio: 16 / 9,
  altText: "",
  imageDataUrl: () => cardModal.cropper.imageDataUrl,
  naturalSize: () => ({ width: cardModal.cropper.naturalWidth, height: cardModal.cropper.naturalHeight }),
  selection: () => cardModal.cropper.selection,
  applying: () => cardModal.cropper.applying,
  setNaturalSize: (width, height) => {
    if (!(width > 0) || !(height > 0)) return;
    const cropper = cardModal.cropper;
    cropper.naturalWidth = Math.trunc(width);
    cropper.naturalHeight = Math.trunc(height);
    if (cropper.selection)
      cropper.selection = clampedSelection(cropper.selection, {
        width: cropper.naturalWidth,
        height: cropper.naturalHeight,
      });
  },
  setSelection: (rect) => {
    const cropper = cardModal.cropper;
    const next = clampedSelection(rect, { width: cropper.naturalWidth, height: cropper.naturalHeight });
    if (next) cropper.selection = next;
  },
  close: closeCropper,
  accept: () => void acceptCrop(),
  busyText: () => translate(acceptStage === "storing" ? "modal.pictureStoring" : "modal.picturePreparing"),
  preparingText: () => (cardModal.cropper.preparing ? translate("modal.picturePreparing") : null),
};

export function cardCropperTemplate(): TemplateResult | typeof nothing {
  return cardModal.cropper.open ? cropperTemplate(cropperOwner) : nothing;
}

export function bindCardCropper(root: ParentNode): void {
  if (cardModal.cropper.open) bindCropper(root, cropperOwner);
}

// Whether Remove has something to take away: a chosen picture, or in edit mode the
// stored picture the card shows.
function canRemovePicture(kind: string, itemId: string | null): boolean {
  const open = formMode();
  if (!open) return false;
  if (open.form.imageDataUrl) return true;
  return open.mode === "edit" && !shownPicture(kind, open.form, itemId, cardModal.pictureRemoved).isDefault;
}

// Remove drops a chosen picture first, so the preview returns to the stored one; on
// a card showing its stored picture it takes that picture away at the next save.
function removePicture(kind: string, itemId: string | null, button: HTMLButtonElement): void {
  const open = formMode();
  if (!open) return;
  setCardPicture({ pictureError: null });
  if (open.form.imageDataUrl) setForm({ ...open.form, imageDataUrl: null });
  else if (canRemovePicture(kind, itemId)) setCardPicture({ pictureRemoved: true });
  renderModalLayer();
  keepFocusBesideRemove(button, "[data-image-upload]");
}

// The picture block of the form's left panel: the frame, the hidden file input and
// the Upload and Remove buttons, and a line that says why a chosen file was refused.
export function pictureBlockTemplate(kind: string, itemId: string | null): TemplateResult {
  const open = formMode();
  const picture = shownPicture(kind, open?.form ?? null, itemId, cardModal.pictureRemoved);
  return html`<div class="modal__imageBlock">
    <div class="modal__imageFrame${cardModal.isImageUploading ? " is-uploading" : ""}">
      ${pictureTemplate("modal__image", kind, picture)}
      ${
        cardModal.isImageUploading
          ? html`<span class="modal__imageLoading"
              ><span class="card__imageLoadingSpinner" aria-hidden="true"></span
            ></span>`
          : nothing
      }
    </div>
    <input
      class="file-input"
      type="file"
      accept="image/*"
      data-image-input
      tabindex="-1"
      @change=${(event: Event) => void onImageChosen(event)}
    />
    <div class="modal__imageActions">
      <button
        type="button"
        class="glass-btn"
        data-image-upload
        @click=${(event: MouseEvent) =>
          (event.currentTarget as HTMLElement)
            .closest(".modal__imageBlock")
            ?.querySelector<HTMLInputElement>("[data-image-input]")
            ?.click()}
      >
        ${translate("button.upload")}
      </button>
      <button
        type="button"
        class="glass-btn is-danger"
        data-image-remove
        ?disabled=${!canRemovePicture(kind, itemId)}
        @click=${(event: MouseEvent) => removePicture(kind, itemId, event.currentTarget as HTMLButtonElement)}
      >
        ${translate("button.remove")}
      </button>
    </div>
    ${cardModal.pictureError ? html`<p class="modal__imageError" role="alert" data-image-error>${cardModal.pictureError}</p>` : nothing}
  </div>`;
}
