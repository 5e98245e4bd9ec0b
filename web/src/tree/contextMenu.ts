import { html, nothing, type TemplateResult } from "lit-html";
import { appState } from "../store";
import { returnFocusToCard } from "../focusLayers";
import { translate } from "../i18n/translate";
import { renderDialogLayers } from "../render";
import {
  cardModal,
  confirmDelete,
  contextMenu,
  hideContextMenu,
  setContextSubmenu,
  showContextMenu,
} from "../editor/state";
import {
  clampMenuPosition,
  isAdaptiveScope,
  MENU,
  menuGeometry,
  menuStyleProperties,
  submenuTop,
  type MenuScope,
} from "./menuGeometry";

// The page's own context menu: what it offers depends on where the user pressed.
// Its actions are handed in by the screens that own them (card editor, deletion).

export interface ContextMenuActions {
  openCardCreate: (kind: string) => void;
  openCardEdit: (id: string) => void;
  openCardDuplicate: (id: string) => void;
  openDeleteConfirm: (id: string) => void;
  openCalendarFormCreate: (iso: string) => void;
  openCalendarFormEdit: (id: string) => void;
  // Where a press inside the calendar section lands.
  calendarScopeAt: (target: Element | null) => { scope: MenuScope; itemId: string | null; iso: string | null };
}

let actions: ContextMenuActions | null = null;

export function setContextMenuActions(next: ContextMenuActions): void {
  actions = next;
}

function windowWidth(): number {
  return document.documentElement.clientWidth || window.innerWidth;
}

function rootItemCount(scope: MenuScope, itemId: string | null): number {
  if (scope === "grid" || scope === "calendar-item") return 2;
  if (scope === "item") {
    const node = itemId ? appState.catalog.nodesById[itemId] : undefined;
    return node && node.kind !== "playlist" ? 5 : 4;
  }
  return 1;
}

function scopeAt(target: Element | null): { scope: MenuScope; itemId: string | null; iso?: string | null } {
  if (appState.section.active === "calendar")
    return actions?.calendarScopeAt(target) ?? { scope: "none", itemId: null };
  if (appState.section.active !== "catalogo" || !target) return { scope: "none", itemId: null };
  const card = target.closest<HTMLElement>(".card");
  if (card) {
    const id = card.dataset.itemId ?? "";
    return id ? { scope: "item", itemId: id } : { scope: "none", itemId: null };
  }
  // The panel's own space around the grid counts as the grid's: while a playlist's
  // cards rise into place, the grid leaves a strip of the panel bare.
  if (target.closest(".cards") || target.matches(".main--catalogo")) return { scope: "grid", itemId: null };
  return { scope: "none", itemId: null };
}

function isBlocked(target: Element | null): boolean {
  if (cardModal.state !== null || confirmDelete.isOpen || document.querySelector("[data-calendar-form-layer] > *"))
    return true;
  return !!target?.closest(
    "[data-settings-gallery-item], [data-settings-gallery-menu], [data-settings-gallery-confirm]",
  );
}

function openAt(target: Element | null, x: number, y: number): void {
  const { scope, itemId, iso = null } = scopeAt(target);
  // A right-click leaves the focus where it was (the search field, the sidebar):
  // the menu and what it opens give it back to the card pressed.
  if (scope === "item" && itemId) returnFocusToCard(itemId);
  showContextMenu({ x, y, scope, itemId, iso });
  placeContextMenu();
}

// When the menu key also sends the page a contextmenu event, the key has already
// decided: the menu it opened stays, and where it opened none, none opens.
let keyboardAskedAt = -Infinity;

export function openContextMenu(event: MouseEvent): void {
  event.preventDefault();
  if (performance.now() - keyboardAskedAt < 500) return;
  const target = event.target instanceof Element ? event.target : null;
  if (isBlocked(target)) return;
  openAt(target, event.clientX, event.clientY);
}

function enabledItems(panel: Element | null): HTMLButtonElement[] {
  return panel ? [...panel.querySelectorAll<HTMLButtonElement>(".ctx-item:not(:disabled)")] : [];
}

function focusItem(panelSelector: string, which: "first" | "last"): void {
  const items = enabledItems(document.querySelector(`[data-ctx-shell] ${panelSelector}`));
  (which === "first" ? items[0] : items[items.length - 1])?.focus();
}

// The Menu key or Shift+F10 opens the menu on the focused card, or on the grid when
// no card has the focus; the first item takes the focus. Where the focus has nothing
// to offer (a sidebar item, a settings control) it opens nothing.
function openFromKeyboard(): void {
  keyboardAskedAt = performance.now();
  const focused = document.activeElement;
  const target =
    focused instanceof HTMLElement && focused !== document.body
      ? focused
      : document.querySelector<HTMLElement>("[data-cards-layer]");
  if (!target || isBlocked(target) || scopeAt(target).scope === "none") return;
  const rect = target.getBoundingClientRect();
  const onCard = !!target.closest(".card");
  const x = onCard ? rect.left + rect.width / 2 : rect.left + Math.min(24, rect.width / 2);
  const y = onCard ? rect.top + rect.height / 2 : rect.top + Math.min(24, rect.height / 2);
  openAt(target, Math.round(x), Math.round(y));
  focusItem(".ctx--root", "first");
}

function setSubmenuOpen(open: boolean): void {
  if ((contextMenu.openSubmenu === "new") === open) return;
  setContextSubmenu(open ? "new" : null);
  placeContextMenu();
}

// Keys of the open menu: the arrows walk the items of a panel and cross between the
// root and the New submenu, Enter and Space press the focused item.
export function onContextMenuKey(event: KeyboardEvent): void {
  const menuKey = event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
  if (!contextMenu.isOpen) {
    if (!menuKey) return;
    event.preventDefault();
    openFromKeyboard();
    return;
  }
  if (menuKey) {
    event.preventDefault();
    return;
  }
  const shell = document.querySelector<HTMLElement>("[data-ctx-shell]");
  if (!shell) return;
  const focused =
    document.activeElement instanceof HTMLElement && shell.contains(document.activeElement)
      ? document.activeElement
      : null;
  const panel = focused?.closest(".ctx") ?? shell.querySelector(".ctx--root");
  const items = enabledItems(panel);
  const index = focused ? items.indexOf(focused as HTMLButtonElement) : -1;
  const flipped = shell.classList.contains("ctx-shell--flip-left");
  const inward = flipped ? "ArrowLeft" : "ArrowRight";
  const outward = flipped ? "ArrowRight" : "ArrowLeft";
  switch (event.key) {
    case "ArrowDown":
      items[(index + 1) % items.length]?.focus();
      break;
    case "ArrowUp":
      items[index <= 0 ? items.length - 1 : index - 1]?.focus();
      break;
    case "Home":
      items[0]?.focus();
      break;
    case "End":
      items[items.length - 1]?.focus();
      break;
    case inward:
      if (!focused?.matches("[data-ctx-open-submenu]")) return;
      setSubmenuOpen(true);
      focusItem(".ctx--submenu", "first");
      break;
    case outward:
      if (!focused?.closest(".ctx--submenu")) return;
      setSubmenuOpen(false);
      document.querySelector<HTMLElement>("[data-ctx-shell] [data-ctx-open-submenu]")?.focus();
      break;
    default:
      return;
  }
  event.preventDefault();
}

export function placeContextMenu(): void {
  renderDialogLayers();
}

export function closeContextMenu(): void {
  if (!contextMenu.isOpen) return;
  hideContextMenu();
  placeContextMenu();
}

// After every draw: the shell's style goes in through the CSSOM, then the rendered
// shell is clamped into the window.
export function styleContextMenu(root: ParentNode): void {
  const shell = root.querySelector<HTMLElement>("[data-ctx-shell]");
  if (!shell || !contextMenu.isOpen) return;
  const geometry = menuGeometry(
    contextMenu.scope,
    rootItemCount(contextMenu.scope, contextMenu.itemId),
    contextMenu.x,
    contextMenu.y,
    windowWidth(),
  );
  for (const [name, value] of Object.entries(menuStyleProperties(geometry))) shell.style.setProperty(name, value);
  const rect = shell.getBoundingClientRect();
  const place = clampMenuPosition(
    geometry.left,
    geometry.top,
    rect.width,
    rect.height,
    windowWidth(),
    window.innerHeight,
  );
  if (!place) return;
  shell.style.setProperty("left", `${place.left}px`);
  shell.style.setProperty("top", `${place.top}px`);
  // Near the window's bottom the New submenu opens upwards, as it opens leftwards
  // near its right edge.
  const top = submenuTop(geometry, place.top, window.innerHeight);
  shell.style.setProperty("--ctx-submenu-top", `${top}px`);
  shell.classList.toggle("ctx-shell--flip-up", top < MENU.outerPad);
}

// Every action closes the menu first; an action of a menu that has closed meanwhile does nothing.
function run(action: () => void): void {
  if (!contextMenu.isOpen) return;
  hideContextMenu();
  action();
  placeContextMenu();
}

const itemTemplates = {
  duplicate: (label: string, onClick: () => void) =>
    html`<button type="button" role="menuitem" class="ctx-item" data-ctx-duplicate @click=${onClick}>${label}</button>`,
  edit: (label: string, onClick: () => void) =>
    html`<button type="button" role="menuitem" class="ctx-item ctx-item--edit" data-ctx-edit @click=${onClick}>
      ${label}
    </button>`,
  delete: (label: string, onClick: () => void) =>
    html`<button type="button" role="menuitem" class="ctx-item is-danger" data-ctx-delete @click=${onClick}>
      ${label}
    </button>`,
};

function newKindButton(kind: string, labelKey: string): TemplateResult {
  return html`<button
    type="button"
    role="menuitem"
    class="ctx-item"
    data-ctx-new-kind=${kind}
    @click=${() => run(() => actions?.openCardCreate(kind))}
  >
    ${translate(labelKey)}
  </button>`;
}

function onShellFocusOut(event: FocusEvent): void {
  const shell = event.currentTarget as HTMLElement;
  setTimeout(() => {
    if (contextMenu.isOpen && !shell.contains(document.activeElement)) closeContextMenu();
  }, 0);
}

export function contextMenuTemplate(): TemplateResult | typeof nothing {
  if (!contextMenu.isOpen) return nothing;
  const { scope, itemId } = contextMenu;
  const adaptive = isAdaptiveScope(scope);
  const geometry = menuGeometry(scope, rootItemCount(scope, itemId), contextMenu.x, contextMenu.y, windowWidth());
  const submenuOpen = contextMenu.openSubmenu === "new";
  const node = itemId ? appState.catalog.nodesById[itemId] : undefined;
  // The submenu shows while the pointer is over its trigger or over the submenu.
  const keepsSubmenu = (element: EventTarget | null) =>
    element instanceof Element && !!element.closest("[data-ctx-open-submenu], .ctx--submenu");
  const leaveSubmenu = (event: MouseEvent) => {
    if (!keepsSubmenu(event.relatedTarget)) setSubmenuOpen(false);
  };

  let rootItems: TemplateResult[];
  if (scope === "grid" || scope === "item") {
    rootItems = [
      html`<button
        type="button"
        role="menuitem"
        class="ctx-item ctx-item--submenuTrigger${submenuOpen ? " is-open" : ""}"
        data-ctx-open-submenu="new"
        aria-haspopup="menu"
        aria-expanded=${submenuOpen ? "true" : "false"}
        @mouseenter=${() => setSubmenuOpen(true)}
        @mouseleave=${leaveSubmenu}
        @focus=${() => setSubmenuOpen(true)}
        @click=${() => run(() => actions?.openCardCreate("anime"))}
      >
        <span class="ctx-item__label">${translate("button.new")}</span>
        <span class="ctx-item__meta">(${translate("button.newAnimeShort")})</span>
        <span class="ctx-item__chevron" aria-hidden="true">${geometry.flipLeft ? "<" : ">"}</span>
      </button>`,
      newKindButton("playlist", "button.newPlaylist"),
    ];
    if (scope === "item" && itemId) {
      if (node && node.kind !== "playlist") {
        rootItems.push(
          itemTemplates.duplicate(translate("button.duplicate"), () => run(() => actions?.openCardDuplicate(itemId))),
        );
      }
      rootItems.push(itemTemplates.edit(translate("button.edit"), () => run(() => actions?.openCardEdit(itemId))));
      rootItems.push(
        itemTemplates.delete(translate("button.delete"), () => run(() => actions?.openDeleteConfirm(itemId))),
      );
    }
  } else if (scope === "calendar-list" && contextMenu.iso) {
    const iso = contextMenu.iso;
    rootItems = [
      html`<button
        type="button"
        role="menuitem"
        class="ctx-item"
        data-ctx-cal-new-anime
        @click=${() => run(() => actions?.openCalendarFormCreate(iso))}
      >
        ${translate("button.newAnime")}
      </button>`,
    ];
  } else if (scope === "calendar-item" && itemId) {
    rootItems = [
      itemTemplates.edit(translate("button.edit"), () => run(() => actions?.openCalendarFormEdit(itemId))),
      itemTemplates.delete(translate("button.delete"), () => run(() => actions?.openDeleteConfirm(itemId))),
    ];
  } else {
    rootItems = [
      html`<button type="button" role="menuitem" class="ctx-item is-disabled" disabled>
        ${translate("context.noActions")}
      </button>`,
    ];
  }

  const shellClass = [
    "ctx-shell",
    adaptive ? "ctx-shell--adaptive" : "",
    adaptive && geometry.flipLeft ? "ctx-shell--flip-left" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return html`<div
    class="ctx-backdrop"
    data-ctx-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeContextMenu();
    }}
    @contextmenu=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) {
        event.preventDefault();
        closeContextMenu();
      }
    }}
  >
    <div
      class=${shellClass}
      data-ctx-shell
      data-ctx-x=${String(contextMenu.x)}
      data-ctx-y=${String(contextMenu.y)}
      data-open-submenu=${submenuOpen ? "new" : ""}
      @focusout=${onShellFocusOut}
      @focusin=${(event: FocusEvent) => {
        const target = event.target as Element;
        if (target.closest(".ctx--root") && !target.matches("[data-ctx-open-submenu]")) setSubmenuOpen(false);
      }}
    >
      <div class="ctx ctx--root" role="menu" aria-label=${translate("context.menuAria")}>${rootItems}</div>
      ${
        adaptive
          ? html`<div
              class="ctx ctx--submenu${submenuOpen ? " is-open" : ""}"
              role="menu"
              aria-label=${translate("button.new")}
              @mouseenter=${() => setSubmenuOpen(true)}
              @mouseleave=${leaveSubmenu}
            >
              ${newKindButton("movie", "button.newMovie")} ${newKindButton("spinoff", "button.newSpinOff")}
              ${newKindButton("ova", "button.newOva")}
            </div>`
          : nothing
      }
    </div>
  </div>`;
}
