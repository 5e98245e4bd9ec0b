import type { PendingImage } from "../catalog/persist";
import type { CardForm } from "../catalog/types";
import { todayText, type CalendarView } from "./days";

// The calendar's state: the view and its day, the month popup, and the calendar
// form. Each record has one owner module (view.ts, form.ts); others only read it.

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
  titleInvalid: boolean;
  pending: PendingPicture | null;
}

export const calendarView: CalendarViewState = { view: "week", focusDate: todayText(), weekScrollLeft: 0 };

export const monthPopup: { open: MonthPopupState | null } = { open: null };

export const calendarForm: CalendarFormState = {
  state: null,
  initialForm: null,
  touchedFields: new Set(),
  isImageUploading: false,
  titleInvalid: false,
  pending: null,
};
