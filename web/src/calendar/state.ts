import type { PendingImage } from "../catalog/persist";
import type { CardForm } from "../catalog/types";
import type { CalendarView } from "./days";
import type { PictureRefusal } from "../editor/pictureHeader";

// The calendar's state: the shapes of the view and its day and of the month popup
// (whose records view.ts owns), and the calendar form's record, which changes only
// through the functions below (the card editor reads it to lock the page's scroll).

export interface CalendarViewState {
  view: CalendarView;
  focusDate: string;
  weekScrollLeft: number;
}

export interface MonthPopupState {
  iso: string;
  x: number;
  y: number;
  animate: boolean;
}

// A picture chosen in the calendar form: it waits for the save, is then stored
// through the image store and attached to the saved node.
export interface PendingPicture extends PendingImage {
  token: number;
}

export type CalendarFormMode = { mode: "create"; form: CardForm } | { mode: "edit"; itemId: string; form: CardForm };

export interface CalendarFormState {
  state: CalendarFormMode | null;
  initialForm: CardForm | null;
  touchedFields: Set<string>;
  isImageUploading: boolean;
  // Why the last chosen file was refused, or null.
  pictureRefused: PictureRefusal | null;
  titleInvalid: boolean;
  pending: PendingPicture | null;
}

export const calendarForm: CalendarFormState = {
  state: null,
  initialForm: null,
  touchedFields: new Set(),
  isImageUploading: false,
  pictureRefused: null,
  titleInvalid: false,
  pending: null,
};

// A form opens with its starting copy and clean marks, and closes without them.
export function startCalendarForm(next: CalendarFormMode): void {
  Object.assign(calendarForm, {
    state: next,
    initialForm: { ...next.form },
    touchedFields: new Set(),
    isImageUploading: false,
    pictureRefused: null,
    titleInvalid: false,
  });
}

// Stored values the user has not touched, into the form and its starting copy.
export function takeIntoCalendarForm(fields: Partial<CardForm>): void {
  const open = calendarForm.state;
  if (!open) return;
  open.form = { ...open.form, ...fields };
  if (calendarForm.initialForm) calendarForm.initialForm = { ...calendarForm.initialForm, ...fields };
}

export function clearCalendarForm(): void {
  Object.assign(calendarForm, {
    state: null,
    initialForm: null,
    isImageUploading: false,
    pictureRefused: null,
    touchedFields: new Set(),
    titleInvalid: false,
  });
}

export function setCalendarTitleInvalid(invalid: boolean): void {
  calendarForm.titleInvalid = invalid;
}

export function setCalendarPicture(
  changes: Partial<Pick<CalendarFormState, "pending" | "isImageUploading" | "pictureRefused">>,
): void {
  Object.assign(calendarForm, changes);
}
