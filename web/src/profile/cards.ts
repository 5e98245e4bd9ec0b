import { html, nothing, type TemplateResult } from "lit-html";
import { ref } from "lit-html/directives/ref.js";
import { accountProfileState, sessionIsOffline, signOut } from "../account";
import type { CatalogUiState } from "../catalog/state";
import { PICTURE_REFUSAL_TEXT_KEYS, readWholePicture } from "../editor/pictureHeader";
import { focusAfterDraw } from "../focusLayers";
import { translate } from "../i18n/translate";
import { requestRender } from "../render";
import { newNodeId } from "../tree/moves";
import { styleProps } from "../views/styleProps";
import { avatarInitials } from "./avatar";
import { focusAvatarButton, openAvatarCropper } from "./avatarCropper";
import { friendHue, localProfile, PROFILE_TEXT_MAX, saveLocalProfile } from "./localProfile";
import {
  exitIcon,
  flameIcon,
  itemPicture,
  itemTitle,
  pencilIcon,
  personPencilIcon,
  renderAvatar,
  tierClass,
} from "./pieces";
import { PROFILE_PIN_LIMIT, pressPinSlot, shownPins, swapPins } from "./pins";
import { openPins } from "./pinsDialog";
import { heatmapWeeks, type GenreTag, type ProfileStats, type RecentEntry } from "./stats";

// The cards of the profile grid: the user, the numbers, friends, featured items, what
// was watched lately and the year's activity.

// Whether the name is being edited and whether a friend is being added.
let editingName = false;
let addingFriend = false;

// Stores the local profile after an edit and draws the section again.
function changed(): void {
  saveLocalProfile();
  requestRender();
}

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

// The control that takes the focus once the section is drawn again: the one the
// user pressed is drawn away (the name's editor, the friend form, a removed friend).
function focusNext(selector: string): void {
  focusAfterDraw(() => document.querySelector<HTMLElement>(selector));
}

function saveName(input: HTMLInputElement | null): void {
  localProfile().displayName = (input?.value ?? "").trim().slice(0, PROFILE_TEXT_MAX);
  editingName = false;
  focusNext("[data-profile-edit-name]");
  changed();
}

// The text key of why the last chosen file opened no cropper, or empty.
let avatarError = "";

// A chosen file opens the cropper only when it is a whole picture; anything else
// (a text file named .png, a JPEG cut short) is refused with the editor's words.
async function onAvatarFile(event: Event): Promise<void> {
  const input = event.currentTarget as HTMLInputElement;
  const file = input.files?.[0];
  input.value = "";
  if (!file) return;
  avatarError = "";
  const read = await readWholePicture(file).catch((error) => {
    console.error("cannot read the chosen picture", error);
    return { refusal: "notPicture" as const };
  });
  if ("dataUrl" in read) {
    openAvatarCropper(read.dataUrl);
    return;
  }
  avatarError = PICTURE_REFUSAL_TEXT_KEYS[read.refusal];
  requestRender();
}

// The visible avatar button opens the file chooser; the file input itself is hidden
// and takes no Tab stop.
function onAvatarButtonKey(event: KeyboardEvent): void {
  if (event.key !== "Enter" && event.key !== " ") return;
  event.preventDefault();
  document.querySelector<HTMLInputElement>("[data-profile-avatar-upload]")?.click();
}

export function userCard(): TemplateResult {
  const account = accountProfileState.data!;
  const local = localProfile();
  const name = displayName();
  // The photo the user cropped wins over the account's downloaded picture.
  const picture = local.avatarDataUrl ?? accountProfileState.avatarLocalDataUrl;
  const tier = account.tier ?? "";
  return html`<section class="profile-block profile-user-card" aria-label=${translate("profile.user.cardAria")}>
    <div class="profile-avatar-upload-zone">
      <div class="profile-avatar-upload-zone__frame" ${styleProps({ "--avatar-hue": String(local.avatarHue) })}>
        ${renderAvatar(local.avatarHue, avatarInitials(name), "lg", picture)}
        <label
          class="profile-avatar-upload-zone__overlay"
          for="profile-avatar-file"
          tabindex="0"
          role="button"
          aria-label=${translate("profile.avatar.upload")}
          title=${translate("profile.avatar.upload")}
          @keydown=${onAvatarButtonKey}
        >
          ${personPencilIcon()}
        </label>
      </div>
      <input
        id="profile-avatar-file"
        class="profile-avatar-upload-zone__input"
        type="file"
        accept="image/*"
        tabindex="-1"
        data-profile-avatar-upload
        @change=${(event: Event) => void onAvatarFile(event)}
      />
      ${
        local.avatarDataUrl
          ? html`<button
              type="button"
              class="profile-avatar-upload-zone__remove"
              data-profile-avatar-remove
              @click=${() => {
                local.avatarDataUrl = null;
                avatarError = "";
                focusAvatarButton();
                changed();
              }}
            >
              ${translate("profile.avatar.remove")}
            </button>`
          : nothing
      }
      ${
        avatarError !== ""
          ? html`<p class="profile-avatar-upload-zone__error" role="alert" data-profile-avatar-error>
              ${translate(avatarError)}
            </p>`
          : nothing
      }
    </div>
    <div class="profile-user-info">
      ${
        editingName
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
                aria-label=${translate("profile.user.editNameAria")}
                @click=${() => {
                  editingName = true;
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

export function statsCard(stats: ProfileStats, genres: readonly GenreTag[], streak: number): TemplateResult {
  const stat = (value: number, key: string) =>
    html`<div class="profile-stat">
      <span class="profile-stat__value">${value.toLocaleString()}</span
      ><span class="profile-stat__label">${translate(key)}</span>
    </div>`;
  return html`<section class="profile-block profile-stats-card" aria-label=${translate("profile.stats.cardAria")}>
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
  addingFriend = false;
  focusNext("[data-profile-add-friend-toggle]");
  changed();
}

export function friendsCard(): TemplateResult {
  const friends = localProfile().friends;
  return html`<section class="profile-block profile-friends-card" aria-label=${translate("profile.friends.title")}>
    <div class="profile-block__header">
      <h3 class="profile-block__title">${translate("profile.friends.title")}</h3>
      <button
        type="button"
        class="glass-btn profile-friends__addBtn"
        data-profile-add-friend-toggle
        aria-expanded=${addingFriend ? "true" : "false"}
        @click=${() => {
          addingFriend = !addingFriend;
          requestRender();
        }}
      >
        ${translate("profile.friends.addBtn")}
      </button>
    </div>
    ${
      addingFriend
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
                      // To the friend now in its place, else the one before, else Add friend.
                      const next = list[at] ?? list[at - 1];
                      focusNext(
                        next
                          ? `[data-profile-remove-friend="${CSS.escape(next.id)}"]`
                          : "[data-profile-add-friend-toggle]",
                      );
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

export function pinsCard(catalog: CatalogUiState): TemplateResult {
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

export function recentCard(catalog: CatalogUiState, entries: readonly RecentEntry[]): TemplateResult {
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

export function heatmapCard(byDay: ReadonlyMap<string, number>, now: Date): TemplateResult {
  return html`<section class="profile-block profile-heatmap-card" aria-label=${translate("profile.heatmap.title")}>
    <div class="profile-block__header"><h3 class="profile-block__title">${translate("profile.heatmap.title")}</h3></div>
    <div class="profile-heatmap">${renderActivityHeatmap(byDay, now)}</div>
  </section>`;
}
