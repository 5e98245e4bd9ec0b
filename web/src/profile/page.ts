import { html, nothing, type TemplateResult } from "lit-html";
import { accountProfileState, authState, takeNewlyLoadedProfile } from "../account";
import { derivedFromCatalog, type CatalogUiState } from "../catalog/state";
import { getActiveLanguage, type Language } from "../i18n/translate";
import { bindCropper } from "../cropper/cropper";
import { focusableIn, moveFocus } from "../focusLayers";
import { playEntering } from "../render";
import {
  avatarCropperOwner,
  avatarCropperTakesEscape,
  isAvatarCropperOpen,
  renderAvatarCropper,
} from "./avatarCropper";
import { friendsCard, heatmapCard, pinsCard, recentCard, statsCard, userCard } from "./cards";
import { isSignInGateShown, renderProfileLoadError, renderProfileSkeleton, renderSignInGate } from "./gate";
import { profileHeader } from "./pieces";
import { closePins, isPinsDialogOpen, renderPinsDialog } from "./pinsDialog";
import {
  attendanceByDayOf,
  attendanceStreak,
  attendedTimes,
  catalogItems,
  computeProfileStats,
  followedSeries,
  recentAmong,
  topGenres,
  type AttendedAt,
  type AttendedReminder,
} from "./stats";

// The section "perfil": the sign-in gate while no session is held, a loading
// skeleton while the account profile is on its way, then the profile grid.

export interface ProfileContext {
  catalog: CatalogUiState;
  reminders: readonly AttendedReminder[];
  now?: Date;
}

// What the page works out from the whole catalog and from the reminder list, kept
// until they change: the page is drawn again at each toggle of its dialogs, and a
// catalog of ten thousand items would be gone over every time.
const catalogFiguresOf = derivedFromCatalog((catalog, language: Language) => {
  const items = catalogItems(catalog);
  return {
    stats: computeProfileStats(items),
    genres: topGenres(items, language),
    followed: followedSeries(items),
  };
});

let lastAttendance: {
  reminders: readonly AttendedReminder[];
  attended: AttendedAt[];
  byDay: Map<string, number>;
} | null = null;

// The reminder list is replaced whole whenever it changes.
function attendanceOf(reminders: readonly AttendedReminder[]): { attended: AttendedAt[]; byDay: Map<string, number> } {
  if (lastAttendance?.reminders !== reminders) {
    const attended = attendedTimes(reminders);
    lastAttendance = { reminders, attended, byDay: attendanceByDayOf(attended) };
  }
  return lastAttendance;
}

export function renderProfilePage(context: ProfileContext): TemplateResult {
  if (isSignInGateShown()) return html`${profileHeader()}${renderSignInGate()}`;
  if (!accountProfileState.isLoading && !accountProfileState.data && accountProfileState.error !== null) {
    return html`${profileHeader()}${renderProfileLoadError()}`;
  }
  if (accountProfileState.isLoading || !accountProfileState.data) {
    return html`${profileHeader()}
      <div class="section-shell profile-shell profile-shell--loading">
        <div class="profile-shell__scroll">${renderProfileSkeleton("loading")}</div>
      </div>`;
  }
  const { catalog, reminders } = context;
  const now = context.now ?? new Date();
  const figures = catalogFiguresOf(catalog, getActiveLanguage());
  const attendance = attendanceOf(reminders);
  const streak = attendanceStreak(attendance.byDay, now);
  return html`${profileHeader()}
    <div class="section-shell profile-shell">
      <div class="profile-shell__scroll">
        <div class="profile-bento">
          ${userCard()} ${statsCard(figures.stats, figures.genres, streak)} ${friendsCard()} ${pinsCard(catalog)}
          ${recentCard(catalog, recentAmong(figures.followed, attendance.attended, now.getTime()))}
          ${heatmapCard(attendance.byDay, now)}
        </div>
      </div>
    </div>
    ${isPinsDialogOpen() ? renderPinsDialog(catalog) : nothing}
    ${isAvatarCropperOpen() ? renderAvatarCropper() : nothing}`;
}

// A sign-in that completes takes away the gate's Cancel button that held the focus,
// and the profile then arrives in steps (the gate's success, perhaps a loading
// grid): the gate box holds the focus meanwhile, and the profile's first control
// takes it once the profile shows. Only a focus left in the section or dropped to
// the page body is moved.
let signInArriving = false;

function focusIsFree(root: HTMLElement): boolean {
  const held = document.activeElement;
  return !held || held === document.body || !held.isConnected || !!root.querySelector(".profile-shell")?.contains(held);
}

function followSignIn(root: HTMLElement, grid: Element | null): void {
  if (accountProfileState.loginSuccessAnimating) signInArriving = true;
  if (!signInArriving || !focusIsFree(root)) return;
  const control =
    (grid instanceof HTMLElement ? focusableIn(grid)[0] : undefined) ??
    root.querySelector<HTMLElement>("[data-profile-retry]");
  if (control) {
    signInArriving = false;
    control.focus();
    return;
  }
  const gate = root.querySelector<HTMLElement>(".profile-auth-gate");
  if (gate && document.activeElement !== gate) {
    gate.tabIndex = -1;
    gate.focus();
  }
  if (!authState.isAuthenticated) signInArriving = false;
}

// A sign-out takes away Log out, which held the focus, and the gate comes in the
// profile's place: its first control takes a focus that dropped to the page body.
function followSignOut(root: HTMLElement): void {
  const held = document.activeElement;
  if (held && held !== document.body && held.isConnected) return;
  const gate = root.querySelector<HTMLElement>(".profile-auth-gate");
  const first = gate ? focusableIn(gate)[0] : undefined;
  if (first) moveFocus(first);
}

// After a full render of the section: the entering animations, the cropper's
// binding and the focus of a sign-in that completed or of a sign-out.
export function afterProfileRender(root: HTMLElement, entered: boolean): void {
  if (isAvatarCropperOpen()) bindCropper(root, avatarCropperOwner);
  const grid = root.querySelector(".profile-bento:not(.profile-bento--skeleton):not(.profile-bento--loading)");
  if (entered) signInArriving = false;
  followSignIn(root, grid);
  if (!entered && !signInArriving) followSignOut(root);
  if (grid) {
    if (takeNewlyLoadedProfile() || entered) playEntering(grid, "profile-bento");
    return;
  }
  const idleSignedOut =
    !authState.isAuthenticated &&
    !authState.isLoading &&
    !authState.isWaitingForBrowser &&
    !accountProfileState.loginSuccessAnimating;
  if (entered && idleSignedOut) {
    playEntering(root.querySelector(".profile-bento--skeleton"), "profile-bento");
    playEntering(root.querySelector(".profile-auth-gate"), "profile-auth-gate");
  }
}

// Escape closes the avatar cropper (unless it applies), else the featured dialog.
export function closeProfileLayerOnEscape(): boolean {
  if (avatarCropperTakesEscape()) return true;
  if (isPinsDialogOpen()) {
    closePins();
    return true;
  }
  return false;
}
