import { html, nothing, type TemplateResult } from "lit-html";
import { repeat } from "lit-html/directives/repeat.js";
import type { CatalogNode } from "../catalog/types";
import { genreDisplayLabel } from "../catalog/genres";
import { dateLocaleFor, getActiveLanguage, translate } from "../i18n/translate";
import { DEFAULT_IMAGE_BY_KIND, DEFAULT_MEDIA_IMAGE, resolveImageSource } from "../images";
import { nextFrame, openCard, playEntering, requestRender } from "../render";
import { appState } from "../store";
import { truncateText } from "../text";
import { closeContextMenu } from "../tree/contextMenu";
import { derivedFromCatalog } from "../catalog/state";
import { buildWeekdayIndex, type WeekdayIndex } from "./airingDays";
import {
  isValidDayText,
  longDate,
  monthGrid,
  monthTitle,
  parseDayText,
  shiftDay,
  shortDate,
  todayText,
  weekDays,
  weekdayCodeOf,
  DAY_CODES,
  type CalendarView,
} from "./days";
import { placeMonthPopup, type Box, type PopupPlacementInput } from "./popupPlacement";
import type { CalendarViewState, MonthPopupState } from "./state";

// The calendar section: which series air on which day, by day, week or month. It
// reads the working copy only; creating and editing go through the calendar form.
// The three forms, the month's day popup and the lists that grow as they scroll share
// one set of pieces and one redraw, so they stay in one file.

// The view, its day and the open month popup change only through the operations below.
export const calendarView: CalendarViewState = { view: "week", focusDate: todayText(), weekScrollLeft: 0 };

export const monthPopup: { open: MonthPopupState | null } = { open: null };

// ---- Operations -----------------------------------------------------------------

export function setCalendarView(view: CalendarView): void {
  resetListLengths();
  calendarView.view = view;
  monthPopup.open = null;
  requestRender();
}

export function shiftCalendarFocus(step: -1 | 1): void {
  resetListLengths();
  const focus = calendarView.focusDate;
  calendarView.focusDate = isValidDayText(focus)
    ? (shiftDay(focus, calendarView.view, step) ?? todayText())
    : todayText();
  monthPopup.open = null;
  requestRender();
}

export function focusCalendarToday(): void {
  resetListLengths();
  calendarView.focusDate = todayText();
  monthPopup.open = null;
  requestRender();
}

export function focusCalendarDate(iso: string): void {
  if (!isValidDayText(iso)) return;
  resetListLengths();
  calendarView.focusDate = iso;
  monthPopup.open = null;
  requestRender();
}

export function openMonthPopup(iso: string, x: number, y: number): void {
  resetListLengths();
  if (!isValidDayText(iso)) return;
  monthPopup.open = { iso, x, y, animate: true };
  closeContextMenu();
  requestRender();
}

export function closeMonthPopup(): void {
  if (!monthPopup.open) return;
  monthPopup.open = null;
  requestRender();
}

export function isMonthPopupOpen(): boolean {
  return monthPopup.open !== null;
}

// ---- Pieces -----------------------------------------------------------------------

type ListForm = "day" | "week" | "popup";
const TITLE_LENGTH: Record<ListForm, number> = { day: 64, week: 24, popup: 34 };

function locale(): string {
  return dateLocaleFor(getActiveLanguage());
}

function weekdayName(iso: string, length: "short" | "long"): string {
  const date = parseDayText(iso);
  return date ? translate(`weekday.${length}.${weekdayCodeOf(date)}`) : "";
}

function pieces(text: string | undefined, count: number): string[] {
  return (text ?? "")
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .slice(0, count);
}

function metaPills(node: CatalogNode): string[] {
  const card = appState.catalog.detailsById[node.id];
  const language = getActiveLanguage();
  const genres = pieces(card?.genders, 3).map((piece) => genreDisplayLabel(piece, language));
  return [...pieces(card?.tags, 4), ...genres].slice(0, 6);
}

function openItem(event: MouseEvent): void {
  const id = (event.currentTarget as HTMLElement).dataset.calItemId;
  if (id) openCard(id, "counter");
}

function itemTemplate(node: CatalogNode, form: ListForm): TemplateResult {
  const fallback = DEFAULT_IMAGE_BY_KIND[node.kind] ?? DEFAULT_MEDIA_IMAGE;
  const picture = resolveImageSource(node.imageSrc, fallback, appState.catalog.imagePathByFingerprint);
  const meta = form === "week" ? [] : metaPills(node);
  return html`<button
    type="button"
    class="cal-item cal-item--${form === "popup" ? "day" : form}"
    role="listitem"
    data-cal-item-id=${node.id}
    @click=${openItem}
  >
    <img
      class="cal-item__img"
      src=${picture.src}
      alt=""
      loading="lazy"
      decoding="async"
      fetchpriority="low"
      data-fallback-src=${fallback}
      data-image-path=${picture.filePath !== "" ? picture.filePath : nothing}
    />
    <span class="cal-item__text">
      <span class="cal-item__title" title=${node.title}>${truncateText(node.title, TITLE_LENGTH[form])}</span>
      ${meta.length > 0 ? html`<span class="cal-item__meta">${meta.map((pill) => html`<span class="cal-pill">${pill}</span>`)}</span>` : nothing}
    </span>
  </button>`;
}

// A long list draws its first items and grows as it is scrolled towards its end, so
// a day on which thousands of series air costs a view change no more than a full
// column does. The lengths reset whenever the shown days change.
const LIST_STEP: Record<ListForm, number> = { day: 48, week: 24, popup: 24 };
const listLengths = new Map<string, number>();

function resetListLengths(): void {
  listLengths.clear();
}

// Grows the list drawn inside a scroller once the scroller nears its end.
function growNearEnd(scroller: HTMLElement, list: HTMLElement | null): void {
  const key = list?.dataset.calListKey;
  if (!list || !key || list.dataset.calMore !== "1") return;
  if (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 600) return;
  const form = key.split(":")[0] as ListForm;
  listLengths.set(key, (listLengths.get(key) ?? LIST_STEP[form]) + 2 * LIST_STEP[form]);
  list.dataset.calMore = "0";
  requestRender();
}

function onListScroll(event: Event): void {
  const list = event.currentTarget as HTMLElement;
  growNearEnd(list, list);
}

function onPopupScroll(event: Event): void {
  const body = event.currentTarget as HTMLElement;
  growNearEnd(body, body.querySelector<HTMLElement>("[data-cal-list-key]"));
}

function airingList(iso: string, series: readonly CatalogNode[], form: ListForm): TemplateResult {
  if (series.length === 0) {
    return html`<div
      class="cal-empty empty-state cal-empty--${form === "popup" ? "popup" : "panel"}"
      data-cal-iso=${iso}
    >
      <span class="cal-empty__message">${translate("calendar.emptyDay")}</span>
    </div>`;
  }
  const listClass = form === "popup" ? "cal-monthPopupList" : `cal-list cal-list--${form} cal-scroll`;
  const key = `${form}:${iso}`;
  const length = listLengths.get(key) ?? LIST_STEP[form];
  const shown = series.length > length ? series.slice(0, length) : series;
  return html`<div
    class=${listClass}
    role="list"
    data-cal-iso=${iso}
    data-cal-list-key=${key}
    data-cal-more=${shown.length < series.length ? "1" : "0"}
    @scroll=${form === "popup" ? nothing : onListScroll}
  >
    ${repeat(
      shown,
      (node) => node.id,
      (node) => itemTemplate(node, form),
    )}
  </div>`;
}

// The index changes only with the catalog: a view change reads the one already built.
const weekdayIndexOf = derivedFromCatalog(buildWeekdayIndex);

function seriesOn(index: WeekdayIndex, iso: string): readonly CatalogNode[] {
  const date = parseDayText(iso);
  return date ? index[weekdayCodeOf(date)] : [];
}

const chevron = (d: string) =>
  html`<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
    <path d=${d} fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round" />
  </svg>`;

function toolbarTitle(focus: string): string {
  if (!isValidDayText(focus)) return focus;
  if (calendarView.view === "day") return longDate(focus, locale());
  if (calendarView.view === "month") return monthTitle(focus, locale());
  const days = weekDays(focus);
  return `${shortDate(days[0]!, locale())} - ${shortDate(days[6]!, locale())}`;
}

function toolbarTemplate(focus: string, today: string): TemplateResult {
  return html`<div class="cal-toolbar" role="group" aria-label=${translate("calendar.controlsAria")}>
    <button
      type="button"
      class="cal-iconBtn"
      data-cal-prev
      aria-label=${translate("calendar.prevAria")}
      @click=${() => shiftCalendarFocus(-1)}
    >
      ${chevron("M15 5l-7 7 7 7")}
    </button>
    <h2 class="cal-toolbar__title" aria-live="polite">${toolbarTitle(focus)}</h2>
    <button
      type="button"
      class="cal-iconBtn"
      data-cal-next
      aria-label=${translate("calendar.nextAria")}
      @click=${() => shiftCalendarFocus(1)}
    >
      ${chevron("M9 5l7 7-7 7")}
    </button>
    <button
      type="button"
      class="cal-todayBtn${focus === today ? " is-active" : ""}"
      data-cal-today
      @click=${focusCalendarToday}
    >
      ${translate("calendar.today")}
    </button>
  </div>`;
}

function dayViewTemplate(index: WeekdayIndex, focus: string, today: string): TemplateResult {
  const isToday = focus === today;
  const date = parseDayText(focus);
  const header = isToday
    ? html`<div class="cal-weekDay__head cal-panel__weekHead">
        <span class="cal-weekDay__name">${weekdayName(focus, "short")}</span>
        <span class="cal-weekDay__num">${date?.getDate() ?? ""}</span>
      </div>`
    : html`<h3 class="cal-panel__title">${weekdayName(focus, "long")} · ${longDate(focus, locale())}</h3>`;
  return html`<section
    class="cal-panel cal-panel--day${isToday ? " is-today" : ""}"
    aria-label=${translate("calendar.dailyViewAria")}
    data-cal-iso=${focus}
  >
    <header class="cal-panel__header">${header}</header>
    ${airingList(focus, seriesOn(index, focus), "day")}
  </section>`;
}

function weekViewTemplate(index: WeekdayIndex, focus: string, today: string): TemplateResult {
  return html`<section class="cal-week" data-cal-week aria-label=${translate("calendar.weeklyViewAria")}>
    <div class="cal-weekGrid cal-scroll" data-cal-week-scroll @scroll=${onWeekScroll} @wheel=${weekWheel}>
      ${weekDays(focus).map(
        (iso) =>
          html`<div class="cal-weekDay${iso === today ? " is-today" : ""}" data-cal-iso=${iso}>
            <div class="cal-weekDay__head">
              <span class="cal-weekDay__name">${weekdayName(iso, "short")}</span>
              <span class="cal-weekDay__num">${parseDayText(iso)!.getDate()}</span>
            </div>
            ${airingList(iso, seriesOn(index, iso), "week")}
          </div>`,
      )}
    </div>
  </section>`;
}

function onCountDot(event: MouseEvent): void {
  event.stopPropagation();
  const dot = event.currentTarget as HTMLElement;
  const iso = dot.dataset.calMonthCount ?? "";
  if (!isValidDayText(iso)) return;
  const cell = dot.closest(".cal-dateCell");
  const cells = [...document.querySelectorAll(".cal-dateCell")];
  const at = cell ? cells.indexOf(cell) : -1;
  const shell = dot.closest(".calendar-shell") ?? document.querySelector(".calendar-shell");
  const windowBox: Box = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const input: PopupPlacementInput = {
    dot: dot.getBoundingClientRect(),
    count: Number(dot.dataset.calMonthTotal),
    row: at >= 0 ? Math.floor(at / 7) + 1 : 3,
    column: at >= 0 ? (at % 7) + 1 : 4,
    bounds: shell ? shell.getBoundingClientRect() : windowBox,
    windowWidth: window.innerWidth,
    windowHeight: window.innerHeight,
  };
  const place = placeMonthPopup(input);
  openMonthPopup(iso, place.x, place.y);
  placedFrom = { iso, input };
}

export function countDotClass(count: number): string {
  return count <= 3 ? "is-green" : count <= 7 ? "is-blue" : "is-red";
}

function monthViewTemplate(index: WeekdayIndex, focus: string, today: string): TemplateResult {
  const counts = DAY_CODES.map((code) => index[code].length);
  return html`<section class="cal-month" aria-label=${translate("calendar.monthlyViewAria")}>
    <div class="cal-monthGrid" role="grid" aria-label=${translate("calendar.monthGridAria")}>
      ${DAY_CODES.map((code) => html`<div class="cal-monthDow" role="columnheader">${translate(`weekday.short.${code}`)}</div>`)}
      ${monthGrid(focus).map((cell, i) => {
        const count = counts[i % 7]!;
        const label = longDate(cell.iso, locale());
        const classes = `cal-dateCell${cell.inMonth ? "" : " is-out"}${cell.iso === focus ? " is-selected" : ""}${cell.iso === today ? " is-today" : ""}`;
        return html`<div class=${classes} role="gridcell" aria-label=${label} data-cal-iso=${cell.iso}>
          <div class="cal-dateCell__head">
            <button
              type="button"
              class="cal-dateCell__dayBtn"
              data-cal-date=${cell.iso}
              aria-label=${label}
              @click=${() => focusCalendarDate(cell.iso)}
            >
              <span class="cal-dateCell__num">${cell.day}</span>
            </button>
            ${
              count > 0
                ? html`<button
                    type="button"
                    class="cal-dateCell__countDot ${countDotClass(count)}"
                    data-cal-month-count=${cell.iso}
                    data-cal-month-total=${String(count)}
                    aria-label=${translate("calendar.dayAnimesCount", { count })}
                    @click=${onCountDot}
                  >
                    ${count}
                  </button>`
                : nothing
            }
          </div>
        </div>`;
      })}
    </div>
  </section>`;
}

function popupTemplate(index: WeekdayIndex): TemplateResult | typeof nothing {
  const open = monthPopup.open;
  if (!open) return nothing;
  return html`<div
    class="cal-monthPopup-backdrop"
    data-cal-monthPopup-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeMonthPopup();
    }}
  >
    <div
      class="cal-monthPopup${open.animate ? " is-animated" : ""}"
      role="dialog"
      aria-label=${translate("calendar.dayAnimesDialogAria")}
    >
      <h3 class="cal-monthPopup__title">${longDate(open.iso, locale())}</h3>
      <div class="cal-monthPopup__body cal-scroll" @scroll=${onPopupScroll}>
        ${airingList(open.iso, seriesOn(index, open.iso), "popup")}
      </div>
    </div>
  </div>`;
}

function titleTipTemplate(): TemplateResult {
  const tip = translate("calendar.tipAiringDays");
  const setOpen = (element: Element, open: boolean) => {
    element.classList.toggle("is-open", open);
    document.documentElement.classList.toggle("is-tooltip-cursor-hidden", open);
  };
  return html`<span
    class="cal-titleTip"
    data-cal-title-tip
    @pointerenter=${(event: PointerEvent) => setOpen(event.currentTarget as Element, true)}
    @pointerleave=${(event: PointerEvent) => setOpen(event.currentTarget as Element, false)}
    @focusin=${(event: FocusEvent) => (event.currentTarget as Element).classList.add("is-open")}
    @focusout=${(event: FocusEvent) => {
      const tipElement = event.currentTarget as Element;
      if (!tipElement.contains(event.relatedTarget as Node | null)) tipElement.classList.remove("is-open");
    }}
  >
    <button
      type="button"
      class="cal-titleTipBtn"
      aria-label=${tip}
      aria-describedby="calendar-title-tip"
      data-cal-title-tip-trigger
    >
      ?
    </button>
    <span class="cal-titleTipBubble" id="calendar-title-tip" role="tooltip">${tip}</span>
  </span>`;
}

const VIEWS: readonly CalendarView[] = ["day", "week", "month"];

export function calendarSectionTemplate(): TemplateResult {
  const index = weekdayIndexOf(appState.catalog);
  const focus = calendarView.focusDate;
  const shown = isValidDayText(focus) ? focus : todayText();
  const today = todayText();
  const view = calendarView.view;
  const body =
    view === "day"
      ? dayViewTemplate(index, shown, today)
      : view === "month"
        ? monthViewTemplate(index, shown, today)
        : weekViewTemplate(index, shown, today);
  return html`<header class="main__header cal-header">
      <div class="cal-heading">
        <h1 class="title">${translate("calendar.title")}</h1>
        ${titleTipTemplate()}
      </div>
      <div class="cal-headerActions">
        <div class="cal-toggle" role="tablist" aria-label=${translate("calendar.viewsAria")}>
          ${VIEWS.map(
            (name) =>
              html`<button
                type="button"
                class="cal-toggleBtn${name === view ? " is-active" : ""}"
                role="tab"
                aria-selected=${name === view ? "true" : "false"}
                data-cal-view=${name}
                @click=${() => setCalendarView(name)}
              >
                ${translate(`calendar.view.${name}`)}
              </button>`,
          )}
        </div>
      </div>
    </header>
    <div class="section-shell calendar-shell">
      <div class="calendar calendar--${view}">${toolbarTemplate(focus, today)} ${body}</div>
    </div>
    ${popupTemplate(index)}`;
}

// ---- Week grid scrolling ------------------------------------------------------------

function weekGrid(root: ParentNode): HTMLElement | null {
  return root.querySelector<HTMLElement>("[data-cal-week-scroll]");
}

function maxScroll(grid: HTMLElement): number {
  return grid.scrollWidth - grid.clientWidth;
}

function updateEdgeMarks(grid: HTMLElement): void {
  const week = grid.closest<HTMLElement>("[data-cal-week]");
  if (!week) return;
  if (maxScroll(grid) <= 1) {
    week.classList.remove("has-left-edge-fade", "has-right-edge-fade");
    return;
  }
  const box = grid.getBoundingClientRect();
  const first = grid.firstElementChild?.getBoundingClientRect();
  const last = grid.lastElementChild?.getBoundingClientRect();
  week.classList.toggle("has-left-edge-fade", !!first && first.left < box.left - 2);
  week.classList.toggle("has-right-edge-fade", !!last && last.right > box.right + 2);
}

function onWeekScroll(event: Event): void {
  const grid = event.currentTarget as HTMLElement;
  calendarView.weekScrollLeft = grid.scrollLeft;
  updateEdgeMarks(grid);
}

// A vertical wheel turn scrolls the week sideways when the week can scroll.
const weekWheel = {
  passive: false,
  handleEvent(event: WheelEvent): void {
    const grid = event.currentTarget as HTMLElement;
    if (maxScroll(grid) <= 1) return;
    const delta = Math.abs(event.deltaY) >= Math.abs(event.deltaX) ? event.deltaY : event.deltaX;
    if (Math.abs(delta) < 0.01) return;
    event.preventDefault();
    grid.scrollLeft += delta;
  },
};

function restoreWeekScroll(root: ParentNode): void {
  const grid = weekGrid(root);
  if (!grid) return;
  const wanted = Math.min(Math.max(calendarView.weekScrollLeft, 0), Math.max(0, maxScroll(grid)));
  if (Math.abs(grid.scrollLeft - wanted) > 0.5) grid.scrollLeft = wanted;
  updateEdgeMarks(grid);
}

// Kept before a context menu opens, so the redraw that follows lands where the user was.
export function rememberWeekScroll(): void {
  const grid = weekGrid(document);
  if (grid) calendarView.weekScrollLeft = grid.scrollLeft;
}

// ---- After each draw ------------------------------------------------------------------

let lastView: CalendarView | null = null;
let wasShown = false;

// The page's content-security policy refuses style attributes, so the popup's place
// goes in through the element's style once it is drawn. The popup lies outside the
// blurred shell: a backdrop filter would make the shell the box that fixed positions
// count from, and the place is in window pixels.
// The place is first worked out from the estimated height; once the popup is drawn
// it is worked out again from the height it really has, so that a popup opening
// above its dot never covers it.
let placedFrom: { iso: string; input: PopupPlacementInput } | null = null;

function placePopup(root: ParentNode): void {
  const open = monthPopup.open;
  const popup = root.querySelector<HTMLElement>(".cal-monthPopup");
  if (!open || !popup) return;
  popup.style.left = `${open.x}px`;
  popup.style.top = `${open.y}px`;
  open.animate = false;
  if (placedFrom?.iso !== open.iso) return;
  // The layout height: the opening animation's scale does not count.
  const drawnHeight = popup.offsetHeight;
  if (drawnHeight > 0 && placedFrom.input.drawnHeight !== drawnHeight) {
    placedFrom.input.drawnHeight = drawnHeight;
    const place = placeMonthPopup(placedFrom.input);
    Object.assign(open, place);
    popup.style.left = `${place.x}px`;
    popup.style.top = `${place.y}px`;
  }
}

// A week grid that stays on the page keeps its own scroll offset; only a new one is
// put back at once (reading its sizes forces a layout inside the render), and every
// draw checks again on the next frame.
let lastGrid: HTMLElement | null = null;

export function afterCalendarDraw(root: ParentNode): void {
  if (appState.section.active !== "calendar") return;
  placePopup(root);
  const grid = weekGrid(root);
  if (grid !== lastGrid) restoreWeekScroll(root);
  lastGrid = grid;
  nextFrame(() => restoreWeekScroll(root));
}

// Runs at each full render: the entry animation when the section or the view changed.
export function onCalendarFullRender(root: ParentNode): void {
  document.documentElement.classList.remove("is-tooltip-cursor-hidden");
  const shown = appState.section.active === "calendar";
  if (shown && (!wasShown || lastView !== calendarView.view)) {
    if (calendarView.view === "week") playEntering(root.querySelector(".cal-weekGrid"), "cal-weekGrid", 900);
    else playEntering(root.querySelector(".calendar"), "calendar", 600);
  }
  wasShown = shown;
  lastView = calendarView.view;
}

// The context menu's reading of a press inside the calendar.
export function calendarMenuScope(target: Element | null): {
  scope: "none" | "calendar-list" | "calendar-item";
  itemId: string | null;
  iso: string | null;
} {
  rememberWeekScroll();
  if (monthPopup.open && !target?.closest(".cal-monthPopup")) closeMonthPopup();
  const item = target?.closest<HTMLElement>("[data-cal-item-id]");
  const day = target?.closest<HTMLElement>("[data-cal-iso]");
  const iso = day?.dataset.calIso ?? null;
  if (item) return { scope: "calendar-item", itemId: item.dataset.calItemId ?? null, iso };
  if (day) return { scope: "calendar-list", itemId: null, iso };
  return { scope: "none", itemId: null, iso: null };
}
