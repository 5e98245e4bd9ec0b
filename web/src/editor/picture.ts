import { html, nothing, type TemplateResult } from "lit-html";
import { bindCropper, clampedSelection, cropperTemplate, type CropperOwner } from "../cropper/cropper";
import { translate } from "../i18n/translate";
import { renderModalLayer } from "../render";
import { formMode, setForm } from "./cardModal";
import { pictureTemplate, shownPicture } from "./chrome";
import { cardModal, closedCropper } from "./state";

// The picture of the card editor's form: choosing a file, cropping it to 16:9 and
// removing it. The cropped picture travels as a PNG data URL inside the next save.

function readFileAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function onImageChosen(event: Event): Promise<void> {
  const input = event.target as HTMLInputElement;
  const file = input.files?.[0];
  if (!file || !formMode()) return;
  cardModal.isImageUploading = true;
  renderModalLayer();
  try {
    const dataUrl = await readFileAsDataUrl(file);
    if (dataUrl.trim().toLowerCase().startsWith("data:image/") && formMode()) {
      cardModal.cropper = { ...closedCropper(), open: true, imageDataUrl: dataUrl };
    }
  } catch (error) {
    console.warn("the chosen picture could not be read", error);
  } finally {
    input.value = "";
    cardModal.isImageUploading = false;
    renderModalLayer();
  }
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("the picture cannot be loaded"));
    image.src = src;
  });
}

async function acceptCrop(): Promise<void> {
  const cropper = cardModal.cropper;
  const selection = cropper.selection;
  if (!cropper.open || cropper.applying || !selection) return;
  cropper.applying = true;
  renderModalLayer();
  try {
    const image = await loadImage(cropper.imageDataUrl);
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.trunc(selection.width));
    canvas.height = Math.max(1, Math.trunc(selection.height));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no drawing context");
    context.drawImage(image, selection.x, selection.y, selection.width, selection.height, 0, 0, canvas.width, canvas.height);
    const open = formMode();
    if (open) open.form = { ...open.form, imageDataUrl: canvas.toDataURL("image/png") };
    cardModal.cropper = closedCropper();
  } catch (error) {
    console.warn("the picture could not be cropped", error);
    cropper.applying = false;
  }
  renderModalLayer();
}

function closeCropper(): void {
  cardModal.cropper = closedCropper();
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
    if (cropper.selection) cropper.selection = clampedSelection(cropper.selection, { width: cropper.naturalWidth, height: cropper.naturalHeight });
  },
  setSelection: (rect) => {
    const cropper = cardModal.cropper;
    const next = clampedSelection(rect, { width: cropper.naturalWidth, height: cropper.naturalHeight });
    if (next) cropper.selection = next;
  },
  close: closeCropper,
  accept: () => void acceptCrop(),
};

export function cardCropperTemplate(): TemplateResult | typeof nothing {
  return cardModal.cropper.open ? cropperTemplate(cropperOwner) : nothing;
}

export function bindCardCropper(root: ParentNode): void {
  if (cardModal.cropper.open) bindCropper(root, cropperOwner);
}

function removePicture(): void {
  const open = formMode();
  if (!open) return;
  setForm({ ...open.form, imageDataUrl: null });
  renderModalLayer();
}

// The picture block of the form's left panel: the frame, the hidden file input and
// the Upload and Remove buttons.
export function pictureBlockTemplate(kind: string, itemId: string | null): TemplateResult {
  const open = formMode();
  const picture = shownPicture(kind, open?.form ?? null, itemId);
  return html`<div class="modal__imageBlock">
    <div class="modal__imageFrame${cardModal.isImageUploading ? " is-uploading" : ""}">
      ${pictureTemplate("modal__image", kind, picture)}
      ${cardModal.isImageUploading
        ? html`<span class="modal__imageLoading"><span class="card__imageLoadingSpinner" aria-hidden="true"></span></span>`
        : nothing}
    </div>
    <input class="file-input" type="file" accept="image/*" data-image-input tabindex="-1" @change=${(event: Event) => void onImageChosen(event)} />
    <div class="modal__imageActions">
      <button
        type="button"
        class="glass-btn"
        data-image-upload
        @click=${(event: MouseEvent) =>
          (event.currentTarget as HTMLElement).closest(".modal__imageBlock")?.querySelector<HTMLInputElement>("[data-image-input]")?.click()}
      >
        ${translate("button.upload")}
      </button>
      <button type="button" class="glass-btn is-danger" data-image-remove @click=${removePicture}>${translate("button.remove")}</button>
    </div>
  </div>`;
}
