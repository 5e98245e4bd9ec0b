import { html, nothing, type TemplateResult } from "lit-html";
import { keyed } from "lit-html/directives/keyed.js";
import { repeat } from "lit-html/directives/repeat.js";
import { ref } from "lit-html/directives/ref.js";
import { derivedFromCatalog, displayPlaylistTitle, ROOT_ID, type CatalogUiState } from "../catalog/state";
import type { CatalogNode } from "../catalog/types";
import { getActiveLanguage, translate } from "../i18n/translate";
import { requestRender } from "../render";
import { localProfile, saveLocalProfile } from "./localProfile";
import { itemPicture, itemTitle } from "./pieces";
import { pinGroupsInCatalogOrder, PROFILE_PIN_LIMIT, prunePins, togglePin, type PinGroup } from "./pins";

// The featured dialog: every catalog item as a toggle under the heading of its
// playlist, in a list that scrolls with tiles of one size, drawn in steps as the list
// scrolls, and refreshed in place on each toggle so that the list keeps its scroll.

// A catalog of ten thousand items would otherwise build every button before the
// dialog shows.
const PINS_FIRST_STEP = 120;
const PINS_STEP = 360;

const pinsDialog = { open: false, shownCount: 0 };

export function isPinsDialogOpen(): boolean {
  return pinsDialog.open;
}

export function openPins(catalog: CatalogUiState): void {
  if (prunePins(localProfile().pinnedIds, catalog)) saveLocalProfile();
  pinsDialog.open = true;
  pinsDialog.shownCount = PINS_FIRST_STEP;
  requestRender();
}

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
      pinsDialog.shownCount += PINS_STEP;
      requestRender();
    },
    { root: marker.parentElement, rootMargin: "800px 0px" },
  );
  observer.observe(marker);
}

export function closePins(): void {
  pinsDialog.open = false;
  requestRender();
}

function groupHeading(catalog: CatalogUiState, group: PinGroup): string {
  if (group.playlistId === null) return translate("profile.pins.looseItems");
  if (group.path.length === 0) return displayPlaylistTitle(catalog.nodesById[ROOT_ID]);
  return group.path.join(" / ");
}

function pinItemTemplate(catalog: CatalogUiState, node: CatalogNode, pinned: string[], full: boolean): TemplateResult {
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
    <span class="profile-pins-modal__item-title" title=${itemTitle(catalog, node)}>${itemTitle(catalog, node)}</span>
  </button>`;
}

// The groups sort every item by title: they are worked out again only when the
// catalog or the language changed, not at each draw of the page.
const pinGroupsOf = derivedFromCatalog(pinGroupsInCatalogOrder);

export function renderPinsDialog(catalog: CatalogUiState): TemplateResult {
  const pinned = localProfile().pinnedIds;
  const full = pinned.length >= PROFILE_PIN_LIMIT;
  const groups = pinGroupsOf(catalog, getActiveLanguage());
  // The groups drawn so far: whole ones, then the first items of the next.
  let budget = Math.max(pinsDialog.shownCount, PINS_FIRST_STEP);
  const shown: PinGroup[] = [];
  for (const group of groups) {
    if (budget <= 0) break;
    shown.push(group.items.length <= budget ? group : { ...group, items: group.items.slice(0, budget) });
    budget -= group.items.length;
  }
  const drawnAll = shown.length === groups.length && budget >= 0;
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
      <div class="profile-pins-modal__list" data-profile-pins-list>
        ${repeat(
          shown,
          (group) => group.playlistId ?? "",
          (group) => {
            const heading = groupHeading(catalog, group);
            return html`<section
              class="profile-pins-modal__group"
              aria-label=${heading}
              data-pins-group=${group.playlistId ?? ""}
            >
              <h3 class="profile-pins-modal__groupTitle" title=${heading}>${heading}</h3>
              <div class="profile-pins-modal__grid">
                ${repeat(
                  group.items,
                  (node) => node.id,
                  (node) => pinItemTemplate(catalog, node, pinned, full),
                )}
              </div>
            </section>`;
          },
        )}
        ${
          drawnAll
            ? nothing
            : keyed(
                pinsDialog.shownCount,
                html`<div class="profile-pins-modal__more" ${ref(drawMorePinsWhenSeen)}></div>`,
              )
        }
      </div>
    </div>
  </div>`;
}
