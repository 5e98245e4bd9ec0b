import { html, nothing, svg, type SVGTemplateResult, type TemplateResult } from "lit-html";
import { keyed } from "lit-html/directives/keyed.js";
import { ref } from "lit-html/directives/ref.js";
import {
  accountProfileState,
  authState,
  cancelLogin,
  loadAccountProfile,
  sessionIsOffline,
  signOut,
  startLogin,
} from "../account";
import type { CatalogUiState } from "../catalog/state";
import type { CatalogNode } from "../catalog/types";
import {
  bindCropper,
  clampedSelection,
  cropperHandles,
  cropperStageLabel,
  type CropperOwner,
} from "../cropper/cropper";
import type { Rect } from "../cropper/geometry";
import { getActiveLanguage, translate } from "../i18n/translate";
import { DEFAULT_IMAGE_BY_KIND, resolveImageSource } from "../images";
import { avatarInitials, cropAvatarImage } from "../profile/avatar";
import { friendHue, localProfile, PROFILE_TEXT_MAX, saveLocalProfile } from "../profile/localProfile";
import {
  itemsInCatalogOrder,
  PROFILE_PIN_LIMIT,
  pressPinSlot,
  prunePins,
  shownPins,
  swapPins,
  togglePin,
} from "../profile/pins";
import {
  attendanceByDay,
  attendanceStreak,
  catalogItems,
  computeProfileStats,
  heatmapWeeks,
  recentlyWatched,
  topGenres,
  type AttendedReminder,
} from "../profile/stats";
import { playEntering, requestRender } from "../render";
import { newNodeId } from "../tree/moves";
import { styleProps } from "./styleProps";

// The section "perfil": the sign-in gate while no session is held, a loading
// skeleton while the account profile is on its way, then the profile grid.

export interface ProfileUiState {
  editingName: boolean;
  showPinsModal: boolean;
  addingFriend: boolean;
  avatarCropperOpen: boolean;
  avatarCropperImageDataUrl: string;
  avatarCropperNaturalWidth: number;
  avatarCropperNaturalHeight: number;
  avatarCropperSelection: Rect | null;
  avatarCropperApplying: boolean;
  pinsShownCount: number;
}

export const profileUi: ProfileUiState = {
  editingName: false,
  showPinsModal: false,
  addingFriend: false,
  avatarCropperOpen: false,
  avatarCropperImageDataUrl: "",
  avatarCropperNaturalWidth: 0,
  avatarCropperNaturalHeight: 0,
  avatarCropperSelection: null,
  avatarCropperApplying: false,
  pinsShownCount: 0,
};

// The featured dialog draws its items in steps as the list scrolls: a catalog of
// ten thousand items would otherwise build every button before the dialog shows.
const PINS_FIRST_STEP = 120;
const PINS_STEP = 360;

export interface ProfileContext {
  catalog: CatalogUiState;
  reminders: readonly AttendedReminder[];
  now?: Date;
}

function changed(): void {
  saveLocalProfile();
  requestRender();
}

// ---- Small pieces ---------------------------------------------------------------------

const icon = (paths: SVGTemplateResult, size = 34) =>
  html`<svg
    width=${size}
    height=${size}
    viewBox="0 0 24 24"
    fill="none"
    stroke="currentColor"
    stroke-width="1.4"
    stroke-linecap="round"
    stroke-linejoin="round"
    aria-hidden="true"
  >
    ${paths}
  </svg>`;

const globeIcon = () =>
  icon(
    svg`<circle cx="12" cy="12" r="9"></circle><path d="M3 12h18"></path><path d="M12 3c2.6 2.5 4 5.6 4 9s-1.4 6.5-4 9c-2.6-2.5-4-5.6-4-9s1.4-6.5 4-9z"></path>`,
  );
const lockIcon = () =>
  icon(
    svg`<rect x="5" y="10.5" width="14" height="10" rx="2.5"></rect><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"></path><path d="M12 14.5v2.5"></path>`,
  );
const pencilIcon = () =>
  icon(svg`<path d="M4 20h4L19 9a2.1 2.1 0 0 0-4-4L4 16v4z"></path><path d="M13.5 6.5l4 4"></path>`, 14);
const exitIcon = () =>
  icon(
    svg`<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4"></path><path d="M10 16l-4-4 4-4"></path><path d="M6 12h10"></path>`,
    16,
  );
const personPencilIcon = () =>
  icon(
    svg`<circle cx="10" cy="8" r="3.5"></circle><path d="M3.5 20c.6-3.6 3.2-5.5 6.5-5.5 1.2 0 2.3.2 3.2.7"></path><path d="M15 20h2l4.5-4.5a1.4 1.4 0 0 0-2-2L15 18v2z"></path>`,
    22,
  );

// The streak's fire, drawn rather than typed: the window may have no colour emoji font.
const flameIcon = () =>
  html`<svg width="22" height="22" viewBox="0 0 24 24" aria-hidden="true">
    <path
      fill="#f97316"
      d="M12 2.5c.6 3.2 3 5 4.6 7.2A7.3 7.3 0 0 1 12 21.5a7 7 0 0 1-7-7c0-2.6 1.3-4.6 3.2-6.3-.1 1.8.5 3.3 1.9 4.1C9.6 8.4 10.6 5 12 2.5z"
    ></path>
    <path
      fill="#fde047"
      d="M12 12.2c.4 1.6 2.6 2.7 2.6 5a2.6 2.6 0 0 1-5.2 0c0-1.5.9-2.3 1.6-3.1.4-.5.8-1.1 1-1.9z"
    ></path>
  </svg>`;

const googleMark = () =>
  html`<svg width="18" height="18" viewBox="0 0 48 48" aria-hidden="true">
    <path
      fill="#EA4335"
      d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.5 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z"
    ></path>
    <path
      fill="#4285F4"
      d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17.1z"
    ></path>
    <path
      fill="#FBBC05"
      d="M10.5 28.6c-.5-1.4-.8-2.9-.8-4.6s.3-3.2.8-4.6l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.7l7.8-6.1z"
    ></path>
    <path
      fill="#34A853"
      d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.3-8.5 2.3-6.2 0-11.5-4.1-13.4-9.9l-7.9 6.1C6.6 42.6 14.6 48 24 48z"
    ></path>
  </svg>`;

export function tierClass(tier: string): string {
  return tier.toLowerCase().replace(/[^a-z0-9-]/g, "");
}

export function renderAvatar(
  hue: number,
  initials: string,
  size: "lg" | "sm",
  picture: string | null = null,
): TemplateResult {
  return html`<div
    class="profile-avatar profile-avatar--${size}"
    ${styleProps({ "--avatar-hue": String(hue) })}
    aria-hidden="true"
  >
    ${
      picture
        ? html`<img class="profile-avatar__img" src=${picture} alt="" />`
        : html`<span class="profile-avatar__initials">${[...initials].slice(0, 2).join("").toUpperCase()}</span>`
    }
  </div>`;
}

function itemTitle(catalog: CatalogUiState, node: CatalogNode): string {
  return node.title || catalog.detailsById[node.id]?.name || "";
}

function itemPicture(catalog: CatalogUiState, node: CatalogNode, className: string): TemplateResult {
  const fallback = DEFAULT_IMAGE_BY_KIND[node.kind] ?? "";
  const image = resolveImageSource(node.imageSrc, fallback, catalog.imagePathByFingerprint);
  return html`<img
    class=${className}
    src=${image.src}
    alt=${itemTitle(catalog, node)}
    loading="lazy"
    decoding="async"
    draggable="false"
    data-kind=${node.kind}
    data-default-image=${image.src === fallback ? "1" : "0"}
    data-fallback-src=${fallback}
    data-image-path=${image.filePath !== "" ? image.filePath : nothing}
  />`;
}

const header = () => html`<header class="main__header"><h1 class="title">${translate("profile.title")}</h1></header>`;

// ---- The placeholder grid ------------------------------------------------------------------

const line = (width: string) => html`<div class="profile-skel-line" ${styleProps({ width })}></div>`;

export function renderProfileSkeleton(look: "locked" | "loading"): TemplateResult {
  const repeat = (count: number, piece: () => TemplateResult) => Array.from({ length: count }, piece);
  return html`<div
    class="profile-bento ${look === "locked" ? "profile-bento--skeleton" : "profile-bento--loading"}"
    aria-hidden="true"
  >
    <section class="profile-block profile-user-card">
      <div class="profile-skel-avatar"></div>
      <div class="profile-skel-info">${["58%", "40%", "92%", "75%"].map(line)}</div>
    </section>
    <section class="profile-block profile-stats-card">
      <div class="profile-skel-stats-grid">${repeat(4, () => html`<div class="profile-skel-stat"></div>`)}</div>
      ${line("28%")}
      <div class="profile-skel-tags">
        ${["48%", "36%", "56%", "30%", "44%", "38%"].map((width) => html`<div class="profile-skel-tag" ${styleProps({ width })}></div>`)}
      </div>
    </section>
    <section class="profile-block profile-friends-card">
      ${line("50%")} ${repeat(3, () => html`<div class="profile-skel-friend"></div>`)}
    </section>
    <section class="profile-block profile-pins-card">
      ${line("28%")}
      <div class="profile-skel-pins">
        ${repeat(PROFILE_PIN_LIMIT, () => html`<div class="profile-skel-pin"></div>`)}
      </div>
    </section>
    <section class="profile-block profile-recent-card">
      ${line("32%")}
      <div class="profile-skel-recent">${repeat(5, () => html`<div class="profile-skel-card"></div>`)}</div>
    </section>
  </div>`;
}

// ---- The sign-in gate ------------------------------------------------------------------------

function gateContents(): TemplateResult {
  if (authState.isLoading) {
    return html`<span class="profile-auth-gate__spinner" role="status" aria-label=${translate("auth.loading")}></span>`;
  }
  if (accountProfileState.loginSuccessAnimating) {
    return html`<div class="profile-auth-gate__icon">${globeIcon()}</div>
      <p class="profile-auth-gate__title">${translate("auth.waitingBrowser")}</p>
      <div class="profile-auth-gate__success-check">
        <svg width="28" height="28" viewBox="0 0 24 24" fill="none" aria-hidden="true">
          <path
            d="M5 12.5l4.5 4.5L19 7.5"
            stroke="rgb(74 222 128)"
            stroke-width="2.5"
            stroke-linecap="round"
            stroke-linejoin="round"
          ></path>
        </svg>
      </div>`;
  }
  if (authState.isWaitingForBrowser) {
    return html`<div class="profile-auth-gate__icon">${globeIcon()}</div>
      <p class="profile-auth-gate__title">${translate("auth.waitingBrowser")}</p>
      <span class="profile-auth-gate__waiting-spinner" role="status" aria-label=${translate("auth.loading")}></span>
      <button type="button" class="profile-auth-gate__cancel" data-cancel-login @click=${cancelLogin}>
        ${translate("auth.cancelLogin")}
      </button>`;
  }
  return html`<div class="profile-auth-gate__icon">${lockIcon()}</div>
    <h2 class="profile-auth-gate__title">${translate("profile.title")}</h2>
    <p class="profile-auth-gate__subtitle">${translate("auth.tagline")}</p>
    ${authState.loginError ? html`<p class="profile-auth-gate__error" role="alert">${translate(authState.loginError)}</p>` : nothing}
    <button
      type="button"
      class="profile-auth-gate__google-btn"
      data-login-provider="google"
      @click=${(event: Event) => void startLogin((event.currentTarget as HTMLElement).dataset.loginProvider ?? "")}
    >
      ${googleMark()}<span>${translate("auth.loginGoogle")}</span>
    </button>`;
}

export function renderSignInGate(): TemplateResult {
  const contracting = accountProfileState.loginSuccessAnimating ? " profile-auth-gate--contracting" : "";
  return html`<div class="section-shell profile-shell profile-shell--locked">
    <div class="profile-shell__scroll">${renderProfileSkeleton("locked")}</div>
    <div class="profile-auth-overlay">
      <div class="profile-auth-gate${contracting}">${gateContents()}</div>
    </div>
  </div>`;
}

// ---- The profile that could not be loaded ------------------------------------------------------

// No profile was cached and the account service did not give one (a failing or
// unreadable answer, or none in time): a short message and a way to ask again,
// over the placeholder grid.
function renderProfileLoadError(): TemplateResult {
  return html`<div class="section-shell profile-shell profile-shell--locked">
    <div class="profile-shell__scroll">${renderProfileSkeleton("loading")}</div>
    <div class="profile-auth-overlay">
      <div class="profile-auth-gate profile-load-error" role="alert">
        <p class="profile-auth-gate__title">${translate("profile.loadError.message")}</p>
        <button
          type="button"
          class="glass-btn profile-load-error__retry"
          data-profile-retry
          @click=${() => void loadAccountProfile()}
        >
          ${translate("profile.loadError.retry")}
        </button>
      </div>
    </div>
  </div>`;
}

// ---- The profile grid ---------------------------------------------------------------------------

function displayName(): string {
  const accountName = accountProfileState.data?.name;
  if (typeof accountName === "string" && accountName.trim() !== "") return accountName;
  const local = localProfile().displayName;
  return local.trim() !== "" ? local : translate("profile.user.defaultName");
}

const focusOnce = (element: Element | undefined) => {
  if (element instanceof HTMLElement && !element.dataset.focused) {
    element.dataset.focused = "1";
    requestAnimationFrame(() => element.focus());
  }
};

function saveName(input: HTMLInputElement | null): void {
  localProfile().displayName = (input?.value ?? "").trim().slice(0, PROFILE_TEXT_MAX);
  profileUi.editingName = false;
  changed();
}

function onAvatarFile(event: Event): void {
  const input = event.currentTarget as HTMLInputElement;
  const file = input.files?.[0];
  input.value = "";
  if (!file) return;
  const reader = new FileReader();
  reader.onload = () => {
    if (typeof reader.result !== "string") return;
    Object.assign(profileUi, {
      avatarCropperImageDataUrl: reader.result,
      avatarCropperNaturalWidth: 0,
      avatarCropperNaturalHeight: 0,
      avatarCropperSelection: null,
      avatarCropperApplying: false,
      avatarCropperOpen: true,
    });
    requestRender();
  };
  reader.onerror = () => console.error("cannot read the chosen picture", reader.error);
  reader.readAsDataURL(file);
}

function userCard(): TemplateResult {
  const account = accountProfileState.data!;
  const local = localProfile();
  const name = displayName();
  // The photo the user cropped wins over the account's downloaded picture.
  const picture = local.avatarDataUrl ?? accountProfileState.avatarLocalDataUrl;
  const tier = account.tier ?? "";
  return html`<section class="profile-block profile-user-card" aria-label="User info">
    <div class="profile-avatar-upload-zone">
      <div class="profile-avatar-upload-zone__frame" ${styleProps({ "--avatar-hue": String(local.avatarHue) })}>
        ${renderAvatar(local.avatarHue, avatarInitials(name), "lg", picture)}
        <label
          class="profile-avatar-upload-zone__overlay"
          for="profile-avatar-file"
          aria-label=${translate("profile.avatar.upload")}
          title=${translate("profile.avatar.upload")}
        >
          ${personPencilIcon()}
        </label>
      </div>
      <input
        id="profile-avatar-file"
        class="profile-avatar-upload-zone__input"
        type="file"
        accept="image/*"
        data-profile-avatar-upload
        @change=${onAvatarFile}
      />
      ${
        local.avatarDataUrl
          ? html`<button
              type="button"
              class="profile-avatar-upload-zone__remove"
              data-profile-avatar-remove
              @click=${() => {
                local.avatarDataUrl = null;
                changed();
              }}
            >
              ${translate("profile.avatar.remove")}
            </button>`
          : nothing
      }
    </div>
    <div class="profile-user-info">
      ${
        profileUi.editingName
          ? html`<div class="profile-name-edit">
              <input
                type="text"
                class="profile-name-edit__input"
                data-profile-field="displayName"
                .value=${local.displayName}
                placeholder=${translate("profile.user.namePlaceholder")}
                maxlength=${PROFILE_TEXT_MAX}
                ${ref(focusOnce)}
                @keydown=${(event: KeyboardEvent) => {
                  if (event.key === "Enter") saveName(event.currentTarget as HTMLInputElement);
                }}
              />
              <button
                type="button"
                class="glass-btn profile-name-edit__save"
                data-profile-save-name
                @click=${(event: Event) => saveName((event.currentTarget as HTMLElement).parentElement?.querySelector("input") ?? null)}
              >
                ${translate("profile.user.saveBtn")}
              </button>
            </div>`
          : html`<div class="profile-name-row">
              <span class="profile-user-name">${name}</span>
              ${tier !== "" ? html`<span class="profile-tier-badge profile-tier-badge--${tierClass(tier)}">${tier}</span>` : nothing}
              <button
                type="button"
                class="profile-name-edit-btn"
                data-profile-edit-name
                aria-label="Edit name"
                @click=${() => {
                  profileUi.editingName = true;
                  requestRender();
                }}
              >
                ${pencilIcon()}
              </button>
            </div>`
      }
      <span class="profile-user-username">${account.username ?? account.email}</span>
      ${sessionIsOffline() ? html`<p class="profile-offline-note" role="status">${translate("profile.offline")}</p>` : nothing}
      <p class="profile-user-bio">${local.bio !== "" ? local.bio : translate("profile.user.defaultBio")}</p>
      <button type="button" class="profile-logout-btn" data-profile-logout @click=${() => signOut()}>
        ${exitIcon()}<span>${translate("profile.logout")}</span>
      </button>
    </div>
  </section>`;
}

function statsCard(items: ReturnType<typeof catalogItems>, streak: number): TemplateResult {
  const stats = computeProfileStats(items);
  const genres = topGenres(items);
  const stat = (value: number, key: string) =>
    html`<div class="profile-stat">
      <span class="profile-stat__value">${value.toLocaleString()}</span
      ><span class="profile-stat__label">${translate(key)}</span>
    </div>`;
  return html`<section class="profile-block profile-stats-card" aria-label="Stats">
    <div class="profile-stats-grid">
      ${stat(stats.total, "profile.stats.total")} ${stat(stats.completed, "profile.stats.completed")}
      ${stat(stats.active, "profile.stats.active")} ${stat(stats.episodes, "profile.stats.episodes")}
    </div>
    ${
      genres.length > 0
        ? html`<div class="profile-genres">
            <h3 class="profile-block__sectionTitle">${translate("profile.genres.title")}</h3>
            <div class="profile-genres__tags">
              ${genres.map((genre) => html`<span class="profile-genre-tag" data-weight=${genre.weight} title=${genre.name}>${genre.name}</span>`)}
            </div>
          </div>`
        : nothing
    }
    <div class="profile-streak">
      <h3 class="profile-block__sectionTitle">${translate("profile.streak.title")}</h3>
      <div class="profile-streak__line">
        <span class="profile-streak__fire" aria-hidden="true">${flameIcon()}</span>
        <span class="profile-streak__count"
          >${streak > 0 ? translate("profile.streak.days", { count: streak }) : translate("profile.streak.noneYet")}</span
        >
      </div>
    </div>
  </section>`;
}

function confirmFriend(input: HTMLInputElement | null): void {
  const name = (input?.value ?? "").trim().slice(0, PROFILE_TEXT_MAX);
  if (name === "") return;
  localProfile().friends.push({ id: newNodeId("friend"), name, color: String(Math.floor(Math.random() * 360)) });
  profileUi.addingFriend = false;
  changed();
}

function friendsCard(): TemplateResult {
  const friends = localProfile().friends;
  return html`<section class="profile-block profile-friends-card" aria-label=${translate("profile.friends.title")}>
    <div class="profile-block__header">
      <h3 class="profile-block__title">${translate("profile.friends.title")}</h3>
      <button
        type="button"
        class="glass-btn profile-friends__addBtn"
        data-profile-add-friend-toggle
        aria-expanded=${profileUi.addingFriend ? "true" : "false"}
        @click=${() => {
          profileUi.addingFriend = !profileUi.addingFriend;
          requestRender();
        }}
      >
        ${translate("profile.friends.addBtn")}
      </button>
    </div>
    ${
      profileUi.addingFriend
        ? html`<div class="profile-friends__addForm">
            <input
              type="text"
              class="profile-user-edit__input"
              data-profile-friend-name
              placeholder=${translate("profile.friends.addPlaceholder")}
              maxlength=${PROFILE_TEXT_MAX}
              ${ref(focusOnce)}
              @keydown=${(event: KeyboardEvent) => {
                if (event.key === "Enter") confirmFriend(event.currentTarget as HTMLInputElement);
              }}
            />
            <button
              type="button"
              class="glass-btn"
              data-profile-add-friend-confirm
              @click=${(event: Event) => confirmFriend((event.currentTarget as HTMLElement).parentElement?.querySelector("input") ?? null)}
            >
              ${translate("profile.friends.addConfirm")}
            </button>
          </div>`
        : nothing
    }
    <ul class="profile-friends__list">
      ${
        friends.length === 0
          ? html`<li class="profile-friends__empty">${translate("profile.friends.empty")}</li>`
          : friends.map(
              (friend) =>
                html`<li class="profile-friend-item">
                  ${renderAvatar(friendHue(friend.color), avatarInitials(friend.name), "sm")}
                  <span class="profile-friend-item__name">${friend.name}</span>
                  <button
                    type="button"
                    class="profile-friend-item__remove"
                    data-profile-remove-friend=${friend.id}
                    aria-label=${translate("profile.friends.removeAria")}
                    @click=${() => {
                      const list = localProfile().friends;
                      const at = list.findIndex((entry) => entry.id === friend.id);
                      if (at >= 0) list.splice(at, 1);
                      changed();
                    }}
                  >
                    ×
                  </button>
                </li>`,
            )
      }
    </ul>
  </section>`;
}

function openPins(catalog: CatalogUiState): void {
  if (prunePins(localProfile().pinnedIds, catalog)) saveLocalProfile();
  profileUi.showPinsModal = true;
  profileUi.pinsShownCount = PINS_FIRST_STEP;
  requestRender();
}

function pinsCard(catalog: CatalogUiState): TemplateResult {
  const pins = shownPins(localProfile().pinnedIds, catalog);
  const drop = (sourceId: string, targetId: string) => {
    if (swapPins(localProfile().pinnedIds, sourceId, targetId)) changed();
  };
  const slots = Array.from({ length: PROFILE_PIN_LIMIT }, (_, index) => {
    const id = pins[index];
    const node = id !== undefined ? catalog.nodesById[id] : undefined;
    if (!node) {
      return html`<button
        type="button"
        class="profile-pin-slot profile-pin-slot--empty"
        data-profile-open-pins
        aria-label=${translate("profile.pins.emptySlot")}
        @click=${() => openPins(catalog)}
      >
        <span class="profile-pin-slot__plus" aria-hidden="true">+</span>
      </button>`;
    }
    return html`<div
      class="profile-pin-slot"
      data-pin-index=${index}
      data-pin-id=${node.id}
      @mousedown=${(event: MouseEvent) => pressPinSlot(event, drop)}
    >
      ${itemPicture(catalog, node, "profile-pin-slot__img")}
      <div class="profile-pin-slot__overlay">
        <span class="profile-pin-slot__title">${itemTitle(catalog, node)}</span>
        <span class="profile-pin-slot__drag-hint" aria-hidden="true">⠿</span>
      </div>
    </div>`;
  });
  return html`<section class="profile-block profile-pins-card" aria-label=${translate("profile.pins.title")}>
    <div class="profile-block__header">
      <h3 class="profile-block__title">${translate("profile.pins.title")}</h3>
      <button type="button" class="glass-btn" data-profile-open-pins @click=${() => openPins(catalog)}>
        ${translate("profile.pins.editBtn")}
      </button>
    </div>
    <div class="profile-pins-grid">${slots}</div>
  </section>`;
}

function recentCard(
  catalog: CatalogUiState,
  items: ReturnType<typeof catalogItems>,
  reminders: readonly AttendedReminder[],
  nowMs: number,
): TemplateResult {
  const entries = recentlyWatched(items, reminders, nowMs);
  return html`<section class="profile-block profile-recent-card" aria-label=${translate("profile.recent.title")}>
    <div class="profile-block__header"><h3 class="profile-block__title">${translate("profile.recent.title")}</h3></div>
    ${
      entries.length === 0
        ? html`<p class="profile-empty-msg">${translate("profile.recent.empty")}</p>`
        : html`<div class="profile-recent-grid">
            ${entries.map(
              ({ node, lastView }) =>
                html`<div class="profile-anime-card profile-anime-card--compact" data-node-id=${node.id}>
                  ${itemPicture(catalog, node, "profile-anime-card__img")}
                  <div class="profile-anime-card__overlay">
                    <span class="profile-anime-card__title">${itemTitle(catalog, node)}</span>
                    ${lastView > 0 ? html`<span class="profile-anime-card__ep">${translate("profile.recent.ep", { ep: lastView })}</span>` : nothing}
                  </div>
                </div>`,
            )}
          </div>`
    }
  </section>`;
}

export function renderActivityHeatmap(byDay: ReadonlyMap<string, number>, now: Date): TemplateResult {
  const weeks = heatmapWeeks(byDay, now);
  return html`<div class="profile-heatmap__grid">
      ${weeks.map(
        (week) =>
          html`<div class="profile-heatmap__week">
            ${week.map(
              (cell) =>
                html`<div
                  class="profile-heatmap__cell${cell.future ? " is-future" : ""}"
                  data-level=${cell.level}
                  title=${cell.count > 0 ? `${cell.day} (${cell.count})` : cell.day}
                ></div>`,
            )}
          </div>`,
      )}
    </div>
    <p class="profile-heatmap__label">${translate("profile.heatmap.daysLabel", { count: byDay.size })}</p>`;
}

function heatmapCard(byDay: ReadonlyMap<string, number>, now: Date): TemplateResult {
  return html`<section class="profile-block profile-heatmap-card" aria-label=${translate("profile.heatmap.title")}>
    <div class="profile-block__header"><h3 class="profile-block__title">${translate("profile.heatmap.title")}</h3></div>
    <div class="profile-heatmap">${renderActivityHeatmap(byDay, now)}</div>
  </section>`;
}

// ---- Dialogs -----------------------------------------------------------------------------------

function refreshPinsDialog(dialog: HTMLElement): void {
  const pinned = localProfile().pinnedIds;
  const full = pinned.length >= PROFILE_PIN_LIMIT;
  const count = dialog.querySelector(".profile-pins-modal__count");
  if (count) count.textContent = translate("profile.pins.modalCount", { count: pinned.length });
  for (const item of dialog.querySelectorAll<HTMLButtonElement>("[data-profile-toggle-pin]")) {
    const isPinned = pinned.includes(item.dataset.profileTogglePin ?? "");
    item.classList.toggle("is-pinned", isPinned);
    item.setAttribute("aria-pressed", isPinned ? "true" : "false");
    item.querySelector(".profile-pins-modal__item-checkmark")?.toggleAttribute("hidden", !isPinned);
    const disabled = full && !isPinned;
    item.disabled = disabled;
    item.classList.toggle("is-disabled", disabled);
  }
}

// A press of the primary button toggles at once; a click without a press (the
// keyboard's Enter or Space) toggles as well.
function onPinItemPress(event: PointerEvent | MouseEvent): void {
  const item = event.currentTarget as HTMLButtonElement;
  if (event.type === "click" && event.detail !== 0) return;
  if (event.button !== 0 || item.disabled) return;
  if (!togglePin(localProfile().pinnedIds, item.dataset.profileTogglePin ?? "")) return;
  saveLocalProfile();
  const dialog = item.closest<HTMLElement>(".profile-pins-modal");
  if (dialog) refreshPinsDialog(dialog);
}

const watchedMarkers = new WeakSet<Element>();

function drawMorePinsWhenSeen(marker: Element | undefined): void {
  if (!marker || watchedMarkers.has(marker) || typeof IntersectionObserver === "undefined") return;
  watchedMarkers.add(marker);
  const observer = new IntersectionObserver(
    (entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      profileUi.pinsShownCount += PINS_STEP;
      requestRender();
    },
    { root: marker.parentElement, rootMargin: "800px 0px" },
  );
  observer.observe(marker);
}

function closePins(): void {
  profileUi.showPinsModal = false;
  requestRender();
}

export function renderPinsDialog(catalog: CatalogUiState): TemplateResult {
  const pinned = localProfile().pinnedIds;
  const full = pinned.length >= PROFILE_PIN_LIMIT;
  const items = itemsInCatalogOrder(catalog, getActiveLanguage());
  const shown = items.slice(0, Math.max(profileUi.pinsShownCount, PINS_FIRST_STEP));
  return html`<div
    class="profile-pins-modal-backdrop dialog-veil"
    data-profile-close-pins
    @click=${(event: Event) => {
      if (event.target === event.currentTarget) closePins();
    }}
  >
    <div
      class="profile-pins-modal dialog-panel"
      role="dialog"
      aria-modal="true"
      aria-label=${translate("profile.pins.modalTitle")}
    >
      <div class="profile-pins-modal__header">
        <div class="profile-pins-modal__heading">
          <h2 class="profile-pins-modal__title">${translate("profile.pins.modalTitle")}</h2>
          <p class="profile-pins-modal__subtitle">${translate("profile.pins.modalSubtitle")}</p>
        </div>
        <span class="profile-pins-modal__count">${translate("profile.pins.modalCount", { count: pinned.length })}</span>
        <button type="button" class="profile-pins-modal__close glass-btn" data-profile-close-pins @click=${closePins}>
          ${translate("profile.pins.modalClose")}
        </button>
      </div>
      <div class="profile-pins-modal__grid">
        ${shown.map((node) => {
          const isPinned = pinned.includes(node.id);
          const disabled = full && !isPinned;
          return html`<button
            type="button"
            class="profile-pins-modal__item${isPinned ? " is-pinned" : ""}${disabled ? " is-disabled" : ""}"
            data-profile-toggle-pin=${node.id}
            aria-pressed=${isPinned ? "true" : "false"}
            ?disabled=${disabled}
            @pointerdown=${onPinItemPress}
            @click=${onPinItemPress}
          >
            <span class="profile-pins-modal__item-thumb">
              ${itemPicture(catalog, node, "profile-pins-modal__item-img")}
              <span class="profile-pins-modal__item-checkmark" ?hidden=${!isPinned} aria-hidden="true">✓</span>
            </span>
            <span class="profile-pins-modal__item-title">${itemTitle(catalog, node)}</span>
          </button>`;
        })}
        ${
          shown.length < items.length
            ? keyed(shown.length, html`<div class="profile-pins-modal__more" ${ref(drawMorePinsWhenSeen)}></div>`)
            : nothing
        }
      </div>
    </div>
  </div>`;
}

function closeAvatarCropper(): void {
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

// ---- The page --------------------------------------------------------------------------------

export function isSignInGateShown(): boolean {
  return (
    !authState.isAuthenticated ||
    authState.isLoading ||
    authState.isWaitingForBrowser ||
    accountProfileState.loginSuccessAnimating
  );
}

export function renderProfilePage(context: ProfileContext): TemplateResult {
  if (isSignInGateShown()) return html`${header()}${renderSignInGate()}`;
  if (!accountProfileState.isLoading && !accountProfileState.data && accountProfileState.error !== null) {
    return html`${header()}${renderProfileLoadError()}`;
  }
  if (accountProfileState.isLoading || !accountProfileState.data) {
    return html`${header()}
      <div class="section-shell profile-shell profile-shell--loading">
        <div class="profile-shell__scroll">${renderProfileSkeleton("loading")}</div>
      </div>`;
  }
  const { catalog, reminders } = context;
  const now = context.now ?? new Date();
  const items = catalogItems(catalog);
  const byDay = attendanceByDay(reminders);
  return html`${header()}
    <div class="section-shell profile-shell">
      <div class="profile-shell__scroll">
        <div class="profile-bento">
          ${userCard()} ${statsCard(items, attendanceStreak(byDay, now))} ${friendsCard()} ${pinsCard(catalog)}
          ${recentCard(catalog, items, reminders, now.getTime())} ${heatmapCard(byDay, now)}
        </div>
      </div>
    </div>
    ${profileUi.showPinsModal ? renderPinsDialog(catalog) : nothing}
    ${profileUi.avatarCropperOpen ? renderAvatarCropper() : nothing}`;
}

// After a full render of the section: the entering animations and the cropper's binding.
export function afterProfileRender(root: HTMLElement, entered: boolean): void {
  if (profileUi.avatarCropperOpen) bindCropper(root, avatarCropperOwner);
  const grid = root.querySelector(".profile-bento:not(.profile-bento--skeleton):not(.profile-bento--loading)");
  if (grid) {
    if (accountProfileState.isNewlyLoaded || entered) playEntering(grid, "profile-bento");
    accountProfileState.isNewlyLoaded = false;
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
  if (profileUi.avatarCropperOpen) {
    if (!profileUi.avatarCropperApplying) closeAvatarCropper();
    return true;
  }
  if (profileUi.showPinsModal) {
    closePins();
    return true;
  }
  return false;
}
