import { parseGenreTokens } from "../catalog/genres";
import type { CardForm } from "../catalog/types";
import {
  applyPrimaryState,
  clampSeriesCounters,
  isPrimaryState,
  isSecondaryState,
  PROGRESS_FIELDS,
  toggleSecondaryState,
} from "../catalog/cardRules";
import { onStoredProgressAdopted } from "../catalog/progress";
import { toggleAiringDay } from "../calendar/airingDays";
import type { DayCode } from "../calendar/days";
import { getActiveLanguage } from "../i18n/translate";
import { renderModalLayer } from "../render";
import { closeContextMenu } from "../tree/contextMenu";
import { closeDeleteConfirm } from "../tree/edits";
import type { FieldAttributes, FormFieldsOwner } from "./formControls";
import { askDiscard, confirmDiscard, dropDiscardQuestion, updateModalFlag, type ConfirmDiscardState } from "./state";
import { titleEditorTemplate, type TitleEditorState } from "./titleEditor";
import type { TemplateResult } from "lit-html";

// The steps every card form dialog (the card editor, the calendar form) takes the
// same way: opening over the other layers, writing fields, refusing a save without a
// title, asking before unsaved changes are discarded, and closing. Each dialog
// describes itself once; the focus goes back to what opened it through the page's
// focus layers when the dialog leaves the page.

export type EditorDialogName = NonNullable<ConfirmDiscardState["target"]>;

export interface EditorDialog {
  name: EditorDialogName;
  title: TitleEditorState;
  rerender: () => void;
  isOpen: () => boolean;
  // The record holding the form being edited, or null when none is shown.
  formHolder: () => { form: CardForm } | null;
  touchedFields: () => Set<string>;
  // The series whose stored card the form edits, or null (a new one, none shown).
  editedId: () => string | null;
  // Sets fields of the form and of its starting copy alike (stored values the
  // user has not touched), so that taking them makes the form no dirtier.
  takeStored: (fields: Partial<CardForm>) => void;
  isDirty: () => boolean;
  setTitleInvalid: (invalid: boolean) => void;
  // What the dialog's save button does.
  save: () => void;
  close: () => void;
}

const dialogs = new Map<EditorDialogName, EditorDialog>();

// The two dialogs exclude each other: opening one closes the other.
export function registerEditorDialog(dialog: EditorDialog): void {
  dialogs.set(dialog.name, dialog);
}

// Stored genre texts are shown in canonical form from the start, in the form and in
// its starting copy alike, so opening and closing a card asks nothing.
export function canonicalGenres(form: CardForm): CardForm {
  return { ...form, genders: parseGenreTokens(form.genders, getActiveLanguage()).join(", ") };
}

// Called once the dialog's own state is set: the other dialog, a pending discard
// question, the context menu and the delete question all give way to it.
export function beginEditing(dialog: EditorDialog): void {
  for (const other of dialogs.values()) if (other !== dialog && other.isOpen()) other.close();
  dropDiscardQuestion();
  closeContextMenu();
  closeDeleteConfirm();
  updateModalFlag();
  dialog.rerender();
}

// Called once the dialog's own state is cleared.
export function finishEditing(dialog: EditorDialog): void {
  dialog.title.editing = false;
  dialog.title.focusOnDraw = false;
  if (confirmDiscard.target === dialog.name) {
    dropDiscardQuestion();
  }
  updateModalFlag();
  dialog.rerender();
}

// Closing with unsaved changes asks first; the answer closes the dialog or keeps it.
export function requestClose(dialog: EditorDialog): void {
  if (dialog.isDirty()) {
    askDiscard(dialog.name);
    updateModalFlag();
    dialog.rerender();
    return;
  }
  dialog.close();
}

export function closeDiscardConfirm(): void {
  dropDiscardQuestion();
  updateModalFlag();
  renderModalLayer();
}

export function acceptDiscard(): void {
  const target = confirmDiscard.target;
  closeDiscardConfirm();
  if (target !== null) dialogs.get(target)?.close();
}

// A save needs a title: without one the title editor opens, marked, with the focus.
export function titleReady(dialog: EditorDialog, name: string): boolean {
  if (name.trim() === "") {
    dialog.setTitleInvalid(true);
    dialog.title.editing = true;
    dialog.title.focusOnDraw = true;
    dialog.rerender();
    return false;
  }
  dialog.setTitleInvalid(false);
  return true;
}

// The dialog's title editor: what is typed is the form's name.
export function dialogTitleEditor(
  dialog: EditorDialog,
  shown: { value: string; placeholder: string; singleLine: boolean; series: boolean; invalid: boolean },
): TemplateResult {
  return titleEditorTemplate({
    ...shown,
    variant: dialog.name,
    state: dialog.title,
    onInput: (value) => writeFormField(dialog, "name", value),
    onCommit: (trimmed) => writeFormField(dialog, "name", trimmed),
    onValid: () => dialog.setTitleInvalid(false),
    onSubmit: dialog.save,
    rerender: dialog.rerender,
  });
}

// ---- Field writes -------------------------------------------------------------

export function writeFormField(dialog: EditorDialog, field: keyof CardForm, value: string): void {
  const open = dialog.formHolder();
  if (!open) return;
  open.form = { ...open.form, [field]: value };
  dialog.touchedFields().add(field);
}

// The counters are bounded by each other when a counter field is left (or Enter is
// pressed), never on every keystroke: a total typed digit by digit passes through
// small values that must not cut the other counters down.
export function commitFormCounters(dialog: EditorDialog): void {
  const open = dialog.formHolder();
  if (!open) return;
  open.form = clampSeriesCounters(open.form);
  dialog.rerender();
}

const STATE_FIELDS = ["lifecycleState", "finished", "watching", "pending"] as const;

// A state pill changes the lifecycle and the flags together; the fields it changed
// count as touched, and only those: a click on the active pill changes nothing, so
// the save keeps what the back end stored meanwhile (a catch-up that finished the
// series while the form was open).
function applyStatePill(dialog: EditorDialog, change: (form: CardForm) => CardForm): void {
  const open = dialog.formHolder();
  if (!open) return;
  const before = open.form;
  open.form = clampSeriesCounters(change(before));
  for (const field of STATE_FIELDS) if (open.form[field] !== before[field]) dialog.touchedFields().add(field);
  dialog.rerender();
}

// An answer brought new stored progress for a series: a form open on it takes the
// new values in every progress field the user has not touched, so the form shows
// what is stored and a pill is clicked on what the user sees.
function followStoredProgress(id: string, card: CardForm): void {
  for (const dialog of dialogs.values()) {
    const open = dialog.formHolder();
    if (!open || !dialog.isOpen() || dialog.editedId() !== id) continue;
    const touched = dialog.touchedFields();
    const fields: Partial<Record<string, unknown>> = {};
    for (const field of PROGRESS_FIELDS)
      if (!touched.has(field) && open.form[field] !== card[field]) fields[field] = card[field];
    if (Object.keys(fields).length === 0) continue;
    dialog.takeStored(fields as Partial<CardForm>);
    dialog.rerender();
  }
}
onStoredProgressAdopted(followStoredProgress);

export function setFormPrimary(dialog: EditorDialog, state: string): void {
  if (isPrimaryState(state)) applyStatePill(dialog, (form) => applyPrimaryState(form, state));
}

export function toggleFormSecondary(dialog: EditorDialog, state: string): void {
  if (isSecondaryState(state)) applyStatePill(dialog, (form) => toggleSecondaryState(form, state));
}

export function toggleFormDay(dialog: EditorDialog, day: DayCode): void {
  const open = dialog.formHolder();
  if (!open) return;
  open.form = { ...open.form, airingDays: toggleAiringDay(open.form.airingDays, day) };
  dialog.rerender();
}

// The fields' owner for a dialog: its writes go to the dialog's form.
export function formFieldsOwner(
  dialog: EditorDialog,
  commitCounters: () => void,
  attributes?: FieldAttributes,
): FormFieldsOwner {
  return {
    genreVariant: dialog.name,
    write: (field, value) => writeFormField(dialog, field, value),
    commitCounters,
    setPrimary: (state) => setFormPrimary(dialog, state),
    toggleSecondary: (state) => toggleFormSecondary(dialog, state),
    toggleDay: (day) => toggleFormDay(dialog, day),
    rerender: dialog.rerender,
    ...(attributes ? { attributes } : {}),
  };
}
