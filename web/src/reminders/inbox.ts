import { refuseCatalogEdit } from "../catalog/readOnly";
import { html, nothing, type TemplateResult } from "lit-html";
import { hasDesktopHost } from "../invoke";
import { isRefusedSource, openExternalUrl } from "../cards/externalUrl";
import { isSeriesKind } from "../catalog/types";
import {
  deleteReminder,
  deleteReminders,
  markReminderAttended,
  markRemindersAttended,
  type NotificationEvent,
  type NotificationsToday,
} from "../data/reminders";
import { getActiveLanguage, translate } from "../i18n/translate";
import { DEFAULT_IMAGE_BY_KIND, DEFAULT_MEDIA_IMAGE, resolveImageSource } from "../images";
import { playEntering, renderNotificationConfirmLayer } from "../render";
import { updateModalFlag } from "../editor/state";
import { focusableIn, focusAfterDraw } from "../focusLayers";
import { appState } from "../store";
import { truncateText } from "../text";
import { applyReminderList, setReminderFilter } from "./runtime";
import {
  formatLastNotified,
  REMINDER_FILTERS,
  reminderState,
  visibleReminderItems,
  type ReminderFilter,
} from "./state";

// The reminder inbox: filters, the list with its item actions, the bulk actions and
// the confirmation every action passes through.

export type ConfirmAction = "attend" | "delete" | "attend_many" | "delete_many";

export interface NotificationConfirmState {
  isOpen: boolean;
  action: ConfirmAction;
  eventId: string;
  titleSnapshot: string;
}

export const notificationConfirm: NotificationConfirmState = {
  isOpen: false,
  action: "attend",
  eventId: "",
  titleSnapshot: "",
};

const PERF_AREA = 1_400_000;
const PERF_ITEMS = 12;
const SCROLL_IDLE_MS = 130;

// The confirmation opens only over the inbox, where no editor dialog can be open:
// opening sets the root flag, closing lets the editor's state decide it again.
function updateModalClass(): void {
  if (notificationConfirm.isOpen) document.documentElement.classList.add("has-modal");
  else updateModalFlag();
}

export function openNotificationConfirm(action: ConfirmAction, eventId: string, titleSnapshot: string): void {
  // Attending or deleting a reminder writes the catalog.
  if (refuseCatalogEdit()) return;
  Object.assign(notificationConfirm, { isOpen: true, action, eventId, titleSnapshot });
  renderNotificationConfirmLayer();
  updateModalClass();
}

export function closeNotificationConfirm(): void {
  if (!notificationConfirm.isOpen) return;
  notificationConfirm.isOpen = false;
  renderNotificationConfirmLayer();
  updateModalClass();
}

const CONFIRM_COMMANDS: Record<ConfirmAction, (ids: string) => Promise<NotificationsToday>> = {
  attend: (id) => markReminderAttended(id),
  delete: (id) => deleteReminder(id),
  attend_many: (ids) => markRemindersAttended(splitIds(ids)),
  delete_many: (ids) => deleteReminders(splitIds(ids)),
};

function splitIds(joined: string): string[] {
  return joined
    .split(",")
    .map((id) => id.trim())
    .filter((id) => id !== "");
}

export async function acceptNotificationConfirm(): Promise<void> {
  if (!notificationConfirm.isOpen) return;
  const { action, eventId } = notificationConfirm;
  closeNotificationConfirm();
  if (refuseCatalogEdit()) return;
  if (!hasDesktopHost()) return;
  if ((action === "attend_many" || action === "delete_many") && splitIds(eventId).length === 0) return;
  try {
    const place = placeOf(action, eventId);
    applyReminderList(await CONFIRM_COMMANDS[action](eventId), "global");
    focusAfterDraw(() => focusAfterAction(place));
  } catch (error) {
    console.error(`reminder ${action} failed`, error);
  }
}

// Where the focus goes once an accepted action has been drawn: the control that
// held it has left with its reminder (or is disabled now), and on the page body the
// next Tab would start again from the sidebar. It goes to the reminder that took the
// acted one's place, on the same action when that one can still do it, else to the
// list itself.
interface ActionPlace {
  index: number;
  button: string | null;
}

function placeOf(action: ConfirmAction, eventId: string): ActionPlace {
  if (action !== "attend" && action !== "delete") return { index: 0, button: null };
  const index = visibleReminderItems(reminderState).findIndex((item) => item.id === eventId);
  return {
    index: Math.max(0, index),
    button: action === "attend" ? "[data-notification-attend]" : "[data-notification-delete]",
  };
}

function focusAfterAction(place: ActionPlace): HTMLElement | null {
  const held = document.activeElement;
  if (held instanceof HTMLElement && held !== document.body && held.isConnected && !held.matches(":disabled"))
    return null;
  const list = document.querySelector<HTMLElement>(".notifications-list");
  const items = [...document.querySelectorAll<HTMLElement>(".notifications-list [data-notification-id]")];
  const start = Math.min(place.index, items.length - 1);
  if (start < 0) return list;
  if (place.button) {
    for (const item of items.slice(start)) {
      const same = item.querySelector<HTMLElement>(`${place.button}:not(:disabled)`);
      if (same) return same;
    }
  }
  return focusableIn(items[start]!)[0] ?? list;
}

export function attendAll(): void {
  const ids = reminderState.items.filter((item) => item.status === "pending").map((item) => item.id);
  if (ids.length === 0) return;
  openNotificationConfirm(
    "attend_many",
    ids.join(","),
    translate("notifications.confirm.attendMany.target", { count: ids.length }),
  );
}

export function deleteAll(): void {
  const filter = reminderState.filter;
  const ids = reminderState.items.filter((item) => filter === "all" || item.status === filter).map((item) => item.id);
  if (ids.length === 0) return;
  openNotificationConfirm(
    "delete_many",
    ids.join(","),
    translate("notifications.confirm.deleteMany.target", { count: ids.length }),
  );
}

function confirmItem(action: "attend" | "delete", id: string): void {
  const item = reminderState.items.find((candidate) => candidate.id === id);
  if (!item || (action === "attend" && item.status === "attended")) return;
  openNotificationConfirm(action, id, item.titleSnapshot);
}

function sourceOf(animeId: string): string {
  const own = appState.catalog.detailsById[animeId]?.source?.trim() ?? "";
  if (own !== "") return own;
  return reminderState.items.find((item) => item.animeId === animeId)?.sourceSnapshot?.trim() ?? "";
}

export function openReminderSource(animeId: string): void {
  const url = sourceOf(animeId);
  if (url !== "") void openExternalUrl(url);
}

// What View Anime does for the item: open its source, or nothing, or nothing because
// the source is no address it can open (said beside the button).
function sourceAction(item: NotificationEvent): "open" | "none" | "refused" {
  const node = appState.catalog.nodesById[item.animeId];
  if (!node || !isSeriesKind(node.kind)) return "none";
  const source = sourceOf(item.animeId);
  if (source === "") return "none";
  return isRefusedSource(source) ? "refused" : "open";
}

// ---- Drawing -----------------------------------------------------------------

function itemImage(item: NotificationEvent) {
  const index = appState.catalog.imagePathByFingerprint;
  const node = appState.catalog.nodesById[item.animeId];
  const fallback = DEFAULT_IMAGE_BY_KIND[node?.kind ?? "anime"] ?? DEFAULT_MEDIA_IMAGE;
  const nodeImage = node && node.imageSrc.trim() !== "" ? resolveImageSource(node.imageSrc, fallback, index) : null;
  const own = (item.imageSrcSnapshot ?? "").trim();
  const resolved = own !== "" ? resolveImageSource(own, nodeImage?.src ?? fallback, index) : nodeImage;
  return { src: resolved?.src ?? fallback, filePath: resolved?.filePath ?? "", fallback };
}

function itemTemplate(item: NotificationEvent, showStatus: boolean): TemplateResult {
  const image = itemImage(item);
  const attended = item.status === "attended";
  const language = getActiveLanguage();
  const never = translate("notifications.neverNotified");
  const lastNotified = formatLastNotified(item.lastNotifiedAt ?? item.createdAt, language, never);
  const source = sourceAction(item);
  const refusedId = `source-refused-${item.id}`;
  return html`<article class="notifications-item${attended ? " is-attended" : ""}" data-notification-id=${item.id}>
    <div class="notifications-item__media">
      <img
        class="notifications-item__image"
        alt=""
        loading="lazy"
        decoding="async"
        draggable="false"
        src=${image.src}
        data-fallback-src=${image.fallback}
        data-image-path=${image.filePath !== "" ? image.filePath : nothing}
      />
    </div>
    <div class="notifications-item__body">
      <div class="notifications-item__head">
        <h2 class="notifications-item__title" title=${item.titleSnapshot}>${truncateText(item.titleSnapshot, 120)}</h2>
        ${
          showStatus
            ? html`<span class="notifications-item__status${attended ? " is-attended" : ""}"
                >${translate(attended ? "notifications.status.attended" : "notifications.status.pending")}</span
              >`
            : nothing
        }
      </div>
      <div class="notifications-item__meta">
        ${
          item.currentCapSnapshot > 0
            ? html`<p class="notifications-item__episode">
                ${translate("notifications.meta.episode", { ep: item.currentCapSnapshot })}
              </p>`
            : nothing
        }
        <p class="notifications-item__lastNotified">
          ${translate("notifications.meta.lastNotified", { value: lastNotified })}
        </p>
      </div>
      <div class="notifications-item__actions">
        <button
          type="button"
          class="notifications-action"
          data-notification-open-anime=${item.animeId}
          ?disabled=${source !== "open"}
          aria-describedby=${source === "refused" ? refusedId : nothing}
          @click=${() => openReminderSource(item.animeId)}
        >
          ${translate("notifications.openAnime")}
        </button>
        <button
          type="button"
          class="notifications-action is-primary"
          data-notification-attend=${item.id}
          ?disabled=${attended}
          @click=${() => confirmItem("attend", item.id)}
        >
          ${translate("notifications.attend")}
        </button>
        <button
          type="button"
          class="notifications-action is-danger"
          data-notification-delete=${item.id}
          @click=${() => confirmItem("delete", item.id)}
        >
          ${translate("notifications.delete")}
        </button>
      </div>
      ${
        source === "refused"
          ? html`<p class="sourceRefused" id=${refusedId} data-source-refused>${translate("source.notAddress")}</p>`
          : nothing
      }
    </div>
  </article>`;
}

let scrollTimer: ReturnType<typeof setTimeout> | null = null;

const onListScroll = {
  passive: true,
  handleEvent(event: Event) {
    const shell = (event.currentTarget as HTMLElement).closest(".notifications-shell");
    shell?.classList.add("is-scrolling");
    if (scrollTimer !== null) clearTimeout(scrollTimer);
    scrollTimer = setTimeout(() => {
      scrollTimer = null;
      shell?.classList.remove("is-scrolling");
    }, SCROLL_IDLE_MS);
  },
};

export function notificationsInboxTemplate(): TemplateResult {
  const state = reminderState;
  const shown = visibleReminderItems(state);
  const perf = window.innerWidth * window.innerHeight >= PERF_AREA || shown.length >= PERF_ITEMS;
  const filter = state.filter;
  return html`<header class="main__header"><h1 class="title">${translate("notifications.title")}</h1></header>
    <div class="notifications-shell${perf ? " is-perf" : ""}">
      <section class="notifications-panel" data-notifications-panel aria-label=${translate("notifications.listAria")}>
        <div class="notifications-toolbar">
          <div class="notifications-filters" role="tablist" aria-label=${translate("notifications.filtersAria")}>
            ${REMINDER_FILTERS.map(
              (value) =>
                html`<button
                  type="button"
                  role="tab"
                  aria-selected=${value === filter ? "true" : "false"}
                  class="notifications-filter${value === filter ? " is-active" : ""}"
                  data-notification-filter=${value}
                  @click=${() => setReminderFilter(value as ReminderFilter)}
                >
                  ${translate(`notifications.filter.${value}`)}
                </button>`,
            )}
          </div>
          <div class="notifications-toolbar__actions">
            ${
              filter === "pending"
                ? html`<button
                    type="button"
                    class="notifications-attendAll"
                    data-notification-attend-all
                    ?disabled=${state.pendingCount === 0}
                    @click=${attendAll}
                  >
                    ${translate("notifications.attendAll")}
                  </button>`
                : nothing
            }
            <button
              type="button"
              class="notifications-attendAll is-danger"
              data-notification-delete-all
              ?disabled=${shown.length === 0}
              @click=${deleteAll}
            >
              ${translate("notifications.deleteAll")}
            </button>
          </div>
        </div>
        <div class="notifications-list" tabindex="-1" @scroll=${onListScroll}>
          ${
            shown.length === 0
              ? html`<div class="notifications-empty empty-state">${translate("notifications.empty")}</div>`
              : shown.map((item) => itemTemplate(item, filter === "all"))
          }
        </div>
      </section>
    </div>`;
}

export function notificationConfirmTemplate(): TemplateResult | typeof nothing {
  const confirm = notificationConfirm;
  if (!confirm.isOpen) return nothing;
  const target = confirm.titleSnapshot.trim() || translate("notifications.confirm.fallbackTitle");
  const key = {
    attend: "notifications.confirm.attend",
    attend_many: "notifications.confirm.attendMany",
    delete: "notifications.confirm.delete",
    delete_many: "notifications.confirm.deleteMany",
  }[confirm.action];
  const quoted = confirm.action === "attend" || confirm.action === "delete";
  const isAttend = confirm.action === "attend" || confirm.action === "attend_many";
  // "Delete notification for X?" and "Delete N notifications?" end on the suffix
  // without a blank; the attend questions put one before it.
  // The Spanish suffix agrees with the count of the many-item questions.
  const suffix = translate(`${key}.suffix`, { count: splitIds(confirm.eventId).length });
  return html`<div
    class="confirm-backdrop confirm-backdrop--notification dialog-veil"
    data-notification-confirm-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeNotificationConfirm();
    }}
  >
    <div
      class="confirm confirm--notification"
      role="dialog"
      aria-modal="true"
      aria-label=${translate("notifications.confirm.dialogAria")}
    >
      <h3 class="confirm__title ${isAttend ? "confirm__title--attend" : "confirm__title--delete"}">
        ${translate(`${key}.prefix`)}
        <strong class="confirm__titleHighlight">${quoted ? `"${target}"` : target}</strong
        >${isAttend ? ` ${suffix}` : suffix}
      </h3>
      <p class="confirm__text">${translate(`${key}.text`)}</p>
      <div class="confirm__actions">
        <button
          type="button"
          class="glass-btn is-danger"
          data-notification-confirm-cancel
          @click=${closeNotificationConfirm}
        >
          ${translate("button.cancel")}
        </button>
        <button
          type="button"
          class="glass-btn is-success"
          data-notification-confirm-accept
          @click=${() => void acceptNotificationConfirm()}
        >
          ${translate("button.accept")}
        </button>
      </div>
    </div>
  </div>`;
}

// After each draw of the page: the list plays its entering animation when the
// section was just entered or its filter changed since the last time it played.
let lastDrawn: { shown: boolean; filter: ReminderFilter } = { shown: false, filter: "pending" };

export function afterRemindersDraw(root: ParentNode): void {
  const list = root.querySelector(".notifications-list");
  const shown = list !== null;
  if (shown && (!lastDrawn.shown || lastDrawn.filter !== reminderState.filter)) {
    playEntering(list, "notifications-list");
  }
  lastDrawn = { shown, filter: reminderState.filter };
}
