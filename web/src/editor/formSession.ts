import { parseGenreTokens } from "../catalog/genres";
import type { CardForm } from "../catalog/types";
import {
  applyPrimaryState,
  clampSeriesCounters,
  isPrimaryState,
  isSecondaryState,
  toggleSecondaryState,
} from "../catalog/cardRules";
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

// A state pill changes the lifecycle and the flags together; all four count as touched.
function applyStatePill(dialog: EditorDialog, change: (form: CardForm) => CardForm): void {
  const open = dialog.formHolder();
  if (!open) return;
  open.form = clampSeriesCounters(change(open.form));
  for (const field of ["lifecycleState", "finished", "watching", "pending"]) dialog.touchedFields().add(field);
  dialog.rerender();
}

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
