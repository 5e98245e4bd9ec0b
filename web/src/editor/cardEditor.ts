import { html, nothing, type TemplateResult } from "lit-html";
import { classMap } from "lit-html/directives/class-map.js";
import { live } from "lit-html/directives/live.js";
import { readCounterLenient, readCounterStrict, resolveLifecycle, withCardDefaults } from "../catalog/cardRules";
import { persistCatalogSnapshot, schedulePersist } from "../catalog/persist";
import { currentPlaylistId } from "../catalog/state";
import { isSeriesKind, type CardForm } from "../catalog/types";
import { parseGenreTokens } from "../catalog/genres";
import { openExternalUrl } from "../cards/externalUrl";
import {
  activeAiringDays,
  applyPrimaryState,
  cardFormOfNode,
  clampSeriesCounters,
  DAY_CODES,
  isFormDirty,
  isPrimaryState,
  isSecondaryState,
  mergeStoredProgress,
  newCardForm,
  normalizeFormForKind,
  storableImageDataUrl,
  storedWatchedEpisode,
  boundWatchedEpisodeOf,
  toggleAiringDay,
  toggleSecondaryState,
  type DayCode,
} from "../cards/rules";
import { bindCropper, clampedSelection, cropperTemplate, type CropperOwner } from "../cropper/cropper";
import { getActiveLanguage, translate } from "../i18n/translate";
import { defaultImageForKind, resolveImageSource } from "../images";
import { renderCard, renderCardsLayer, renderModalLayer, requestRender } from "../render";
import { appState } from "../store";
import { collapseWhitespace } from "../text";
import { appendNode, newNodeId } from "../tree/moves";
import { closeContextMenu } from "../tree/contextMenu";
import { closeDeleteConfirm, openDeleteConfirm } from "../tree/edits";
import { genreFieldTemplate } from "../views/genreField";
import { cardModal, closedCropper, confirmDiscard, updateModalFlag, type CardModalMode } from "./state";

// The card editor: one dialog that creates, edits and duplicates catalog nodes and
// moves a series' watched-episode counter. Forms are copies; the working copy changes
// only on save, and every save sends the whole catalog.

const COUNTER_FIELDS = new Set(["maxCaps", "lastView", "currentCap"]);
const KIND_TITLE_KEYS: Record<string, string> = {
  playlist: "modal.title.newPlaylist",
  ova: "modal.title.newOva",
  spinoff: "modal.title.newSpinOff",
  movie: "modal.title.newMovie",
};

let titleEditing = false;
let focusTitleOnDraw = false;

const catalog = () => appState.catalog;

function formMode(): Exclude<CardModalMode, { mode: "counter" }> | null {
  const open = cardModal.state;
  return open && open.mode !== "counter" ? open : null;
}

function kindOf(open: CardModalMode): string {
  return open.mode === "create" ? open.kind : (catalog().nodesById[open.itemId]?.kind ?? "");
}

// Stored genre texts are shown in canonical form from the start, in the form and in
// its starting copy alike, so opening and closing a card asks nothing.
function canonicalGenres(form: CardForm): CardForm {
  return { ...form, genders: parseGenreTokens(form.genders, getActiveLanguage()).join(", ") };
}

function resetEditor(): void {
  cardModal.touchedFields = new Set();
  cardModal.cropper = closedCropper();
  cardModal.counterInputDraft = null;
  cardModal.isImageUploading = false;
  cardModal.titleInvalid = false;
  titleEditing = false;
}

function openWith(next: CardModalMode): void {
  resetEditor();
  if (next.mode !== "counter") next.form = canonicalGenres(next.form);
  cardModal.state = next;
  cardModal.initialForm = next.mode === "counter" ? null : { ...next.form };
  confirmDiscard.isOpen = false;
  confirmDiscard.target = null;
  closeContextMenu();
  closeDeleteConfirm();
  updateModalFlag();
  if (next.mode === "create") {
    titleEditing = true;
    focusTitleOnDraw = true;
  }
  renderModalLayer();
}

export function openCardCreate(kind: string): void {
  if (!["playlist", "anime", "ova", "spinoff", "movie"].includes(kind)) return;
  openWith({ mode: "create", kind, form: newCardForm(kind) });
}

export function openCardEdit(id: string): void {
  const node = catalog().nodesById[id];
  if (!node) return;
  openWith({ mode: "edit", itemId: id, form: normalizeFormForKind(node.kind, cardFormOfNode(catalog(), id)) });
}

export function openCardDuplicate(id: string): void {
  const node = catalog().nodesById[id];
  if (!node || node.kind === "playlist") return;
  const form = normalizeFormForKind(node.kind, cardFormOfNode(catalog(), id));
  const base = form.name.trim() || node.title;
  openWith({ mode: "duplicate", itemId: id, form: { ...form, name: `${base} ${translate("modal.duplicateSuffix")}` } });
}

export function openCardCounter(id: string): void {
  const node = catalog().nodesById[id];
  if (!node || !isSeriesKind(node.kind)) return;
  openWith({ mode: "counter", itemId: id, counter: storedWatchedEpisode(catalog().detailsById[id]) });
}

export function isCardModalDirty(): boolean {
  const open = formMode();
  return open !== null && cardModal.initialForm !== null && isFormDirty(open.form, cardModal.initialForm);
}

export function closeCardModal(): void {
  cardModal.state = null;
  cardModal.initialForm = null;
  resetEditor();
  if (confirmDiscard.target === "modal") {
    confirmDiscard.isOpen = false;
    confirmDiscard.target = null;
  }
  updateModalFlag();
  renderModalLayer();
}

export function requestCloseCardModal(): void {
  if (isCardModalDirty()) {
    confirmDiscard.isOpen = true;
    confirmDiscard.target = "modal";
    updateModalFlag();
    renderModalLayer();
    return;
  }
  closeCardModal();
}

export function closeDiscardConfirm(): void {
  confirmDiscard.isOpen = false;
  confirmDiscard.target = null;
  updateModalFlag();
  renderModalLayer();
}

function acceptDiscard(): void {
  const target = confirmDiscard.target;
  closeDiscardConfirm();
  if (target === "modal") closeCardModal();
}

// ---- Field writes -------------------------------------------------------------

function setForm(form: CardForm): void {
  const open = formMode();
  if (open) open.form = form;
}

function writeField(field: keyof CardForm, value: string): void {
  const open = formMode();
  if (!open) return;
  open.form = { ...open.form, [field]: value };
  cardModal.touchedFields.add(field);
}

// The counters are bounded by each other when a counter field is left (or Enter is
// pressed), never on every keystroke: a total typed digit by digit passes through
// small values that must not cut the other counters down.
function commitCounters(): void {
  const open = formMode();
  if (!open || !isSeriesKind(kindOf(open))) return;
  open.form = clampSeriesCounters(open.form);
  renderModalLayer();
}

function digitsOnlyInput(event: Event): string {
  const input = event.target as HTMLInputElement;
  const digits = input.value.replace(/\D+/g, "");
  if (digits !== input.value) input.value = digits;
  return digits;
}

function blockSignKeys(event: KeyboardEvent): void {
  if (["-", "+", "e", "E"].includes(event.key)) event.preventDefault();
}

// A state pill changes the lifecycle and the flags together; all four count as touched.
function applyStatePill(change: (form: CardForm) => CardForm): void {
  const open = formMode();
  if (!open) return;
  open.form = clampSeriesCounters(change(open.form));
  for (const field of ["lifecycleState", "finished", "watching", "pending"]) cardModal.touchedFields.add(field);
  renderModalLayer();
}

function setPrimary(state: string): void {
  if (isPrimaryState(state)) applyStatePill((form) => applyPrimaryState(form, state));
}

function toggleSecondary(state: string): void {
  if (isSecondaryState(state)) applyStatePill((form) => toggleSecondaryState(form, state));
}

function toggleDay(day: DayCode): void {
  const open = formMode();
  if (!open) return;
  open.form = { ...open.form, airingDays: toggleAiringDay(open.form.airingDays, day) };
  renderModalLayer();
}

// ---- Save ---------------------------------------------------------------------

function storedForm(open: Exclude<CardModalMode, { mode: "counter" }>, kind: string): CardForm {
  let form: CardForm;
  if (open.mode === "edit" && isSeriesKind(kind)) {
    form = mergeStoredProgress(open.form, catalog().detailsById[open.itemId], cardModal.touchedFields);
  } else {
    form = normalizeFormForKind(kind, open.form);
  }
  return { ...form, imageDataUrl: storableImageDataUrl(form.imageDataUrl) };
}

function nodeTitle(kind: string, name: string): string {
  return kind === "playlist" ? collapseWhitespace(name) : name.trim();
}

export function saveCardModal(): void {
  const open = formMode();
  if (!open) return;
  if (open.form.name.trim() === "") {
    cardModal.titleInvalid = true;
    focusTitleOnDraw = true;
    titleEditing = true;
    renderModalLayer();
    return;
  }
  cardModal.titleInvalid = false;
  const state = catalog();
  if (open.mode === "create") {
    const form = storedForm(open, open.kind);
    const id = newNodeId("item");
    const picture = (form.imageDataUrl ?? "").trim();
    appendNode(state, { id, kind: open.kind, title: nodeTitle(open.kind, form.name), imageSrc: picture || defaultImageForKind(open.kind) }, currentPlaylistId(state), form);
    closeCardModal();
    renderCardsLayer();
    void schedulePersist();
    return;
  }
  const node = state.nodesById[open.itemId];
  if (open.mode === "duplicate") {
    if (!node || node.kind === "playlist") return;
    const form = storedForm(open, node.kind);
    const id = newNodeId("item");
    const picture = (form.imageDataUrl ?? "").trim();
    const parent = state.parentById[open.itemId] ?? currentPlaylistId(state);
    appendNode(state, { id, kind: node.kind, title: form.name.trim(), imageSrc: picture || node.imageSrc }, parent, form);
    closeCardModal();
    renderCardsLayer();
    void schedulePersist();
    return;
  }
  if (!node) {
    closeCardModal();
    return;
  }
  const form = normalizeFormForKind(node.kind, storedForm(open, node.kind));
  state.detailsById[node.id] = form;
  node.title = nodeTitle(node.kind, form.name);
  const picture = (form.imageDataUrl ?? "").trim();
  if (picture) node.imageSrc = picture;
  closeCardModal();
  if (node.kind === "playlist") requestRender();
  else renderCard(node.id);
  void schedulePersist();
}

// ---- Counter ------------------------------------------------------------------

function counterMode(): Extract<CardModalMode, { mode: "counter" }> | null {
  const open = cardModal.state;
  return open?.mode === "counter" ? open : null;
}

function storeCounterCard(id: string, card: CardForm, counter: number): void {
  const open = counterMode();
  catalog().detailsById[id] = clampSeriesCounters(card);
  if (open) open.counter = counter;
  cardModal.counterInputDraft = null;
  renderCard(id);
  renderModalLayer();
  void persistCatalogSnapshot();
}

function applyCounter(wanted: number): void {
  const open = counterMode();
  if (!open) return;
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  open.counter = storedWatchedEpisode(card);
  const next = boundWatchedEpisodeOf(card, wanted);
  if (next === open.counter) {
    cardModal.counterInputDraft = null;
    renderModalLayer();
    return;
  }
  storeCounterCard(open.itemId, { ...card, lastView: String(next) }, next);
}

function stepCounter(step: number): void {
  const open = counterMode();
  if (!open) return;
  const card = catalog().detailsById[open.itemId];
  applyCounter(storedWatchedEpisode(card) + step);
}

function onCounterInput(event: Event): void {
  const open = counterMode();
  if (!open) return;
  const input = event.target as HTMLInputElement;
  let digits = input.value.replace(/\D+/g, "");
  if (digits !== "") digits = String(boundWatchedEpisodeOf(catalog().detailsById[open.itemId], Number.parseInt(digits, 10)));
  if (digits !== input.value) input.value = digits;
  cardModal.counterInputDraft = digits;
}

function onCounterCommit(event: Event): void {
  const open = counterMode();
  if (!open) return;
  const text = (event.target as HTMLInputElement).value.trim();
  cardModal.counterInputDraft = null;
  if (!/^\d+$/.test(text)) {
    renderModalLayer();
    return;
  }
  applyCounter(Number.parseInt(text, 10));
}

function onCounterKeyDown(event: KeyboardEvent): void {
  blockSignKeys(event);
  const input = event.target as HTMLInputElement;
  if (event.key === "Enter") {
    event.preventDefault();
    input.blur();
  } else if (event.key === "Escape") {
    cardModal.counterInputDraft = null;
    input.value = String(counterMode()?.counter ?? 0);
  }
}

function resetCounter(): void {
  const open = counterMode();
  if (!open) return;
  // Starting a series over: a finished series is being watched again (also when it
  // already was, where a toggle would have cleared the flag), any other one is paused.
  let card = { ...withCardDefaults(catalog().detailsById[open.itemId]), lastView: "0" };
  if (resolveLifecycle(card) === "finished") card = { ...card, finished: false, watching: true, pending: false };
  else card = { ...card, lifecycleState: "paused", finished: false, watching: false, pending: false };
  storeCounterCard(open.itemId, card, 0);
}

function markFinished(): void {
  const open = counterMode();
  if (!open) return;
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  const max = readCounterLenient(card.maxCaps) ?? 0;
  if (max <= 0 || storedWatchedEpisode(card) !== max) return;
  storeCounterCard(
    open.itemId,
    { ...card, lastView: String(max), currentCap: String(max), lifecycleState: "finished", finished: true, watching: false, pending: false },
    max,
  );
}

// ---- Pictures -----------------------------------------------------------------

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

// ---- Templates ----------------------------------------------------------------

interface ShownPicture {
  src: string;
  filePath: string;
  isDefault: boolean;
  fallback: string;
}

function shownPicture(kind: string, form: CardForm | null, nodeId: string | null): ShownPicture {
  const fallback = defaultImageForKind(kind);
  const index = catalog().imagePathByFingerprint;
  const node = nodeId ? catalog().nodesById[nodeId] : undefined;
  let resolved;
  if (form?.imageDataUrl) resolved = resolveImageSource(form.imageDataUrl, fallback, index);
  else if (form && form.imgUrl.trim() !== "") resolved = resolveImageSource(form.imgUrl.trim(), fallback, index);
  else resolved = resolveImageSource(node?.imageSrc ?? "", fallback, index);
  return { src: resolved.src, filePath: resolved.filePath, isDefault: resolved.src === fallback, fallback };
}

function pictureTemplate(className: string, kind: string, picture: ShownPicture): TemplateResult {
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

const closeIcon = html`<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><path d="M6 6l12 12M18 6L6 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" /></svg>`;
const trashIcon = html`<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" /></svg>`;

function closeButton(): TemplateResult {
  return html`<button type="button" class="icon-btn" aria-label=${translate("modal.closeAria")} data-modal-close @click=${requestCloseCardModal}>${closeIcon}</button>`;
}

function onTitlePress(event: PointerEvent): void {
  if (titleEditing) return;
  titleEditing = true;
  focusTitleOnDraw = true;
  event.preventDefault();
  renderModalLayer();
}

function onTitleInput(event: Event): void {
  const editor = event.target as HTMLTextAreaElement;
  if (editor.dataset.titleSingleLine === "1") {
    const single = editor.value.replace(/[\r\n]+/g, " ");
    if (single !== editor.value) editor.value = single;
  } else {
    editor.style.height = "auto";
    editor.style.height = `${Math.max(editor.scrollHeight, 48)}px`;
  }
  editor.classList.toggle("is-empty", editor.value.trim() === "");
  if (editor.value.trim() !== "" && cardModal.titleInvalid) {
    cardModal.titleInvalid = false;
    editor.classList.remove("is-required-invalid");
    editor.removeAttribute("data-required-invalid");
  }
  writeField("name", editor.value);
}

function onTitleKeyDown(event: KeyboardEvent): void {
  const editor = event.target as HTMLTextAreaElement;
  if (event.key === "Escape" || (event.key === "Enter" && !event.shiftKey)) {
    event.preventDefault();
    event.stopPropagation();
    editor.blur();
  }
}

function onTitleBlur(event: FocusEvent): void {
  const editor = event.target as HTMLTextAreaElement;
  const trimmed = editor.value.trim();
  if (formMode()) {
    writeField("name", trimmed);
    cardModal.touchedFields.add("name");
  }
  titleEditing = false;
  renderModalLayer();
}

function titleEditorTemplate(form: CardForm, placeholder: string, singleLine: boolean, series: boolean): TemplateResult {
  return html`<textarea
    class=${classMap({
      modal__titleEditor: true,
      modal__title: true,
      "modal__title--anime": series,
      "is-editing": titleEditing,
      "is-empty": form.name.trim() === "",
      "is-required-invalid": cardModal.titleInvalid,
    })}
    rows="1"
    spellcheck="false"
    ?readonly=${!titleEditing}
    data-title-editor="modal"
    data-title-single-line=${singleLine ? "1" : "0"}
    data-title-fallback=${placeholder}
    data-required-invalid=${cardModal.titleInvalid ? "1" : nothing}
    placeholder=${placeholder}
    .value=${live(form.name)}
    @pointerdown=${onTitlePress}
    @input=${onTitleInput}
    @keydown=${onTitleKeyDown}
    @blur=${onTitleBlur}
  ></textarea>`;
}

function field(labelKey: string, control: TemplateResult, extraClass = ""): TemplateResult {
  return html`<label class="field${extraClass}"><span class="field__label">${translate(labelKey)}</span>${control}</label>`;
}

function numberInput(name: keyof CardForm, form: CardForm): TemplateResult {
  const counter = COUNTER_FIELDS.has(name);
  return html`<input
    class="field__input"
    type="number"
    min="0"
    step="1"
    inputmode="numeric"
    name=${name}
    data-field=${name}
    .value=${live(String(form[name] ?? ""))}
    @keydown=${(event: KeyboardEvent) => {
      blockSignKeys(event);
      if (counter && event.key === "Enter") commitCounters();
    }}
    @input=${(event: Event) => writeField(name, digitsOnlyInput(event))}
    @change=${(event: Event) => {
      writeField(name, digitsOnlyInput(event));
      if (counter) commitCounters();
    }}
  />`;
}

function textInput(name: keyof CardForm, form: CardForm, disabled = false): TemplateResult {
  return html`<input
    class="field__input"
    type="text"
    name=${name}
    data-field=${name}
    ?disabled=${disabled}
    .value=${live(String(form[name] ?? ""))}
    @input=${(event: Event) => writeField(name, (event.target as HTMLInputElement).value)}
    @change=${(event: Event) => writeField(name, (event.target as HTMLInputElement).value)}
  />`;
}

function seriesFields(form: CardForm): { left: TemplateResult; right: TemplateResult } {
  const lifecycle = resolveLifecycle(form);
  const completed = lifecycle === "finished" && form.finished;
  const airing = lifecycle === "live" || lifecycle === "paused";
  const days = activeAiringDays(form.airingDays);
  const pill = (group: "primary" | "secondary", value: string, labelKey: string, active: boolean, disabled = false) =>
    group === "primary"
      ? html`<button type="button" class="statePill${active ? " is-active" : ""}" data-anime-primary-state=${value} @click=${() => setPrimary(value)}>
          ${translate(labelKey)}
        </button>`
      : html`<button
          type="button"
          class="statePill${active ? " is-active" : ""}"
          data-anime-secondary-state=${value}
          ?disabled=${disabled}
          @click=${() => toggleSecondary(value)}
        >
          ${translate(labelKey)}
        </button>`;
  const left = html`${field("field.maxCaps", numberInput("maxCaps", form))} ${field("field.lastView", numberInput("lastView", form))}
  ${airing ? field("field.lastEmittedCap", numberInput("currentCap", form)) : nothing} ${field("field.source", textInput("source", form))}`;
  const right = html`<div class="field">
      <span class="field__label">${translate("field.genders")}</span>
      ${genreFieldTemplate({
        variant: "modal",
        value: form.genders,
        placeholder: translate("field.gendersPlaceholder"),
        name: "genders",
        onChange: (text) => writeField("genders", text),
        rerender: renderModalLayer,
      })}
    </div>
    <div class="field">
      <span class="field__label">${translate("field.statePrimary")}</span>
      <div class="statePills">
        ${pill("primary", "live", "field.state.live", lifecycle === "live")} ${pill("primary", "paused", "field.state.paused", lifecycle === "paused")}
        ${pill("primary", "finished", "field.state.finished", lifecycle === "finished")}
      </div>
    </div>
    <div class="field">
      <span class="field__label">${translate("field.stateSecondary")}</span>
      <div class="statePills">
        ${pill("secondary", "watching", "field.state.watching", form.watching && !completed)}
        ${pill("secondary", "pending", "field.state.pending", form.pending && !completed && !form.watching)}
        ${pill("secondary", "completed", "field.state.completed", completed, lifecycle !== "finished")}
      </div>
    </div>
    ${airing
      ? html`<div class="field">
          <span class="field__label">${translate("field.airingDays")}</span>
          <div
            class="day-pills"
            role="group"
            aria-label=${translate("field.airingDaysAria")}
            aria-disabled=${lifecycle === "paused" ? "true" : nothing}
          >
            ${DAY_CODES.map(
              (day) => html`<button
                type="button"
                class="day-pill${days.has(day) ? " is-active" : ""}"
                data-airday=${day}
                ?disabled=${lifecycle === "paused"}
                @click=${() => toggleDay(day)}
              >
                ${translate(`weekday.pill.${day}`)}
              </button>`,
            )}
          </div>
        </div>`
      : nothing}
    ${field("field.prequels", textInput("prequels", form, true), " field--disabled")}
    ${field("field.sequels", textInput("sequels", form, true), " field--disabled")}
    ${field("field.uniqueRelation", textInput("uniqueRelation", form, true), " field--disabled")}`;
  return { left, right };
}

function movieFields(form: CardForm): { left: TemplateResult; right: TemplateResult } {
  return {
    left: html`${field("field.releaseYear", numberInput("releaseYear", form))} ${field("field.durationMinutes", numberInput("durationMinutes", form))}
    ${field("field.source", textInput("source", form))}`,
    right: html`${field("field.tags", textInput("tags", form))} ${field("field.saga", textInput("saga", form))}
    ${field(
      "field.chronologyNote",
      html`<textarea
        class="field__input field__textarea"
        rows="4"
        name="chronologyNote"
        data-field="chronologyNote"
        .value=${live(form.chronologyNote)}
        @input=${(event: Event) => writeField("chronologyNote", (event.target as HTMLTextAreaElement).value)}
      ></textarea>`,
    )}`,
  };
}

function backdrop(content: TemplateResult): TemplateResult {
  return html`<div
    class="modal-backdrop"
    data-modal-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) requestCloseCardModal();
    }}
  >
    ${content}
  </div>`;
}

function formModalTemplate(open: Extract<CardModalMode, { mode: "create" | "edit" }>): TemplateResult {
  const kind = kindOf(open);
  const form = open.form;
  const node = open.mode === "edit" ? catalog().nodesById[open.itemId] : undefined;
  const title = open.mode === "edit" ? (node?.title ?? translate("modal.title.details")) : translate(KIND_TITLE_KEYS[kind] ?? "modal.title.newAnime");
  const series = isSeriesKind(kind);
  const fields = series ? seriesFields(form) : kind === "movie" ? movieFields(form) : null;
  const picture = shownPicture(kind, form, open.mode === "edit" ? open.itemId : null);
  const dialogClass = `modal modal--form${kind === "playlist" ? " modal--playlist" : ""}${kind === "movie" ? " modal--movie" : ""}`;
  return backdrop(html`<div class=${dialogClass} role="dialog" aria-modal="true" aria-label=${translate("modal.formAria")}>
    <div class="modal__header">
      <div class="modal__titles">${titleEditorTemplate(form, title, kind === "playlist", series)}</div>
      <div class="modal__headerActions">
        ${open.mode === "edit"
          ? html`<button
              type="button"
              class="icon-btn icon-btn--danger"
              aria-label=${translate("modal.deleteAria")}
              data-modal-delete
              @click=${() => openDeleteConfirm(open.itemId)}
            >
              ${trashIcon}
            </button>`
          : nothing}
        ${closeButton()}
      </div>
    </div>
    <div class="modal__body${kind === "playlist" ? " is-locked" : ""}">
      <form
        class="modal__form${kind === "playlist" ? " is-single" : ""}"
        autocomplete="off"
        @submit=${(event: Event) => event.preventDefault()}
      >
        <div class="modal__panel modal__panel--left">
          <div class="modal__imageBlock">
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
              <button
                type="button"
                class="glass-btn is-danger"
                data-image-remove
                @click=${() => {
                  setForm({ ...form, imageDataUrl: null });
                  renderModalLayer();
                }}
              >
                ${translate("button.remove")}
              </button>
            </div>
          </div>
          ${fields?.left ?? nothing}
        </div>
        ${fields ? html`<div class="modal__panel modal__panel--right">${fields.right}</div>` : nothing}
      </form>
    </div>
    <div class="modal__saveBar" aria-label=${translate("aria.actions")}>
      <button type="button" class="save-btn" data-modal-save @click=${saveCardModal}>${translate("button.save")}</button>
    </div>
    ${cardModal.cropper.open ? cropperTemplate(cropperOwner) : nothing}
  </div>`);
}

function duplicateModalTemplate(open: Extract<CardModalMode, { mode: "duplicate" }>): TemplateResult {
  const node = catalog().nodesById[open.itemId];
  return backdrop(html`<div class="modal modal--form modal--playlist" role="dialog" aria-modal="true" aria-label=${translate("modal.formAria")}>
    <div class="modal__header">
      <div class="modal__titles">
        <h2 class="modal__title">${translate("modal.title.duplicate")}</h2>
        <p class="modal__subtitle">${translate("modal.subtitle.duplicate")}</p>
        ${titleEditorTemplate(open.form, node?.title ?? "", false, false)}
      </div>
      <div class="modal__headerActions">${closeButton()}</div>
    </div>
    <div class="modal__saveBar" aria-label=${translate("aria.actions")}>
      <button type="button" class="save-btn" data-modal-save @click=${saveCardModal}>${translate("button.duplicate")}</button>
    </div>
  </div>`);
}

function counterModalTemplate(open: Extract<CardModalMode, { mode: "counter" }>): TemplateResult {
  const node = catalog().nodesById[open.itemId];
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  const kind = node?.kind ?? "anime";
  const max = readCounterStrict(card.maxCaps);
  const released = readCounterStrict(card.currentCap);
  const bounds = [max, released].filter((value): value is number => value !== null);
  const atTop = bounds.length > 0 && open.counter >= Math.min(...bounds);
  const canFinish = max !== null && max > 0 && open.counter === max && !card.finished;
  const source = card.source.trim();
  return backdrop(html`<div class="modal modal--counter" role="dialog" aria-modal="true" aria-label=${translate("modal.counterAria")}>
    <div class="modal__header">
      <div class="modal__titles"><h2 class="modal__title modal__title--anime">${node?.title ?? ""}</h2></div>
      <div class="modal__headerActions">
        <button
          type="button"
          class="modal__counterHeaderBtn"
          data-modal-open-source=${open.itemId}
          ?disabled=${source === ""}
          @click=${() => void openExternalUrl(source)}
        >
          ${translate("button.view")}
        </button>
        <button type="button" class="modal__counterHeaderBtn" data-modal-open-edit @click=${() => openCardEdit(open.itemId)}>
          ${translate("button.edit")}
        </button>
        ${closeButton()}
      </div>
    </div>
    <div class="modal__counterBody">
      <div class="modal__counterImageFrame">${pictureTemplate("modal__image", kind, shownPicture(kind, null, open.itemId))}</div>
      <div class="modal__counterControl">
        <button
          type="button"
          class="modal__counterBtn"
          data-counter-dec
          aria-label=${translate("modal.counterDecreaseAria")}
          ?disabled=${open.counter <= 0}
          @click=${() => stepCounter(-1)}
        >
          -
        </button>
        <input
          class="modal__counterValue"
          data-counter-input
          type="text"
          inputmode="numeric"
          autocomplete="off"
          enterkeyhint="done"
          aria-label=${translate("field.currentCap")}
          .value=${live(cardModal.counterInputDraft ?? String(open.counter))}
          @input=${onCounterInput}
          @keydown=${onCounterKeyDown}
          @change=${onCounterCommit}
        />
        <button
          type="button"
          class="modal__counterBtn"
          data-counter-inc
          aria-label=${translate("modal.counterIncreaseAria")}
          ?disabled=${atTop}
          @click=${() => stepCounter(1)}
        >
          +
        </button>
      </div>
      <div class="modal__counterActions" aria-label=${translate("aria.actions")}>
        <button type="button" class="glass-btn" data-counter-reset @click=${resetCounter}>${translate("button.reset")}</button>
        ${canFinish
          ? html`<button type="button" class="glass-btn is-primary" data-counter-finish @click=${markFinished}>${translate("button.markFinished")}</button>`
          : nothing}
      </div>
    </div>
  </div>`);
}

export function cardModalTemplate(): TemplateResult | typeof nothing {
  const open = cardModal.state;
  if (!open) return nothing;
  switch (open.mode) {
    case "counter":
      return counterModalTemplate(open);
    case "duplicate":
      return duplicateModalTemplate(open);
    default:
      return formModalTemplate(open);
  }
}

export function discardConfirmTemplate(): TemplateResult | typeof nothing {
  if (!confirmDiscard.isOpen) return nothing;
  return html`<div
    class="confirm-backdrop"
    data-confirm-discard-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeDiscardConfirm();
    }}
  >
    <div class="confirm" role="dialog" aria-modal="true" aria-label=${translate("confirmDiscard.dialogAria")}>
      <h3 class="confirm__title">${translate("confirmDiscard.title")}</h3>
      <p class="confirm__text">${translate("confirmDiscard.text")}</p>
      <div class="confirm__actions">
        <button type="button" class="glass-btn" data-confirm-discard-cancel @click=${closeDiscardConfirm}>${translate("button.cancel")}</button>
        <button type="button" class="glass-btn is-danger" data-confirm-discard-accept @click=${acceptDiscard}>${translate("button.discard")}</button>
      </div>
    </div>
  </div>`;
}

// After each draw: the cropper is bound anew and a title editor that was just made
// editable gets the focus with the caret at its end.
export function afterCardModalDraw(root: ParentNode): void {
  if (cardModal.cropper.open) bindCropper(root, cropperOwner);
  if (!focusTitleOnDraw) return;
  focusTitleOnDraw = false;
  const editor = root.querySelector<HTMLTextAreaElement>('[data-title-editor="modal"]');
  if (!editor) return;
  editor.focus();
  editor.setSelectionRange(editor.value.length, editor.value.length);
}

export function closeEditorForDeletedNode(id: string): void {
  const open = cardModal.state;
  if (open && open.mode === "edit" && open.itemId === id) closeCardModal();
}
