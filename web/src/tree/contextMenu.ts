import { html, nothing, type TemplateResult } from "lit-html";
import { appState } from "../store";
import { translate } from "../i18n/translate";
import { renderDialogLayers } from "../render";
import { cardModal, confirmDelete, contextMenu } from "../editor/state";
import { clampMenuPosition, isAdaptiveScope, menuGeometry, menuStyleProperties, type MenuScope } from "./menuGeometry";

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
  if (appState.section.active === "calendar") return actions?.calendarScopeAt(target) ?? { scope: "none", itemId: null };
  if (appState.section.active !== "catalogo" || !target) return { scope: "none", itemId: null };
  const card = target.closest<HTMLElement>(".card");
  if (card) {
    const id = card.dataset.itemId ?? "";
    return id ? { scope: "item", itemId: id } : { scope: "none", itemId: null };
  }
  if (target.closest(".cards")) return { scope: "grid", itemId: null };
  return { scope: "none", itemId: null };
}

export function openContextMenu(event: MouseEvent): void {
  event.preventDefault();
  if (cardModal.state !== null || confirmDelete.isOpen || document.querySelector("[data-calendar-form-layer] > *")) return;
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest("[data-settings-gallery-item], [data-settings-gallery-menu], [data-settings-gallery-confirm]")) return;
  const { scope, itemId, iso = null } = scopeAt(target);
  Object.assign(contextMenu, { isOpen: true, x: event.clientX, y: event.clientY, scope, itemId, iso, openSubmenu: null });
  placeContextMenu();
}

export function placeContextMenu(): void {
  renderDialogLayers();
}

export function closeContextMenu(): void {
  if (!contextMenu.isOpen) return;
  contextMenu.isOpen = false;
  placeContextMenu();
}

// After every draw: the shell's style goes in through the CSSOM, then the rendered
// shell is clamped into the window.
export function styleContextMenu(root: ParentNode): void {
  const shell = root.querySelector<HTMLElement>("[data-ctx-shell]");
  if (!shell || !contextMenu.isOpen) return;
  const geometry = menuGeometry(contextMenu.scope, rootItemCount(contextMenu.scope, contextMenu.itemId), contextMenu.x, contextMenu.y, windowWidth());
  for (const [name, value] of Object.entries(menuStyleProperties(geometry))) shell.style.setProperty(name, value);
  const rect = shell.getBoundingClientRect();
  const place = clampMenuPosition(geometry.left, geometry.top, rect.width, rect.height, windowWidth(), window.innerHeight);
  if (!place) return;
  shell.style.setProperty("left", `${place.left}px`);
  shell.style.setProperty("top", `${place.top}px`);
}

// Every action closes the menu first; an action of a menu that has closed meanwhile does nothing.
function run(action: () => void): void {
  if (!contextMenu.isOpen) return;
  contextMenu.isOpen = false;
  action();
  placeContextMenu();
}

function itemButton(label: string, attrs: { danger?: boolean; onClick: () => void; data: string }): TemplateResult {
  return html`<button
    type="button"
    role="menuitem"
    class="ctx-item${attrs.danger ? " is-danger" : ""}"
    data-ctx-action=${attrs.data}
    @click=${attrs.onClick}
  >
    ${label}
  </button>`;
}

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
  const setSubmenu = (open: boolean) => {
    if ((contextMenu.openSubmenu === "new") === open) return;
    contextMenu.openSubmenu = open ? "new" : null;
    placeContextMenu();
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
        @mouseenter=${() => setSubmenu(true)}
        @focus=${() => setSubmenu(true)}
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
        rootItems.push(itemButton(translate("button.duplicate"), { data: "duplicate", onClick: () => run(() => actions?.openCardDuplicate(itemId)) }));
      }
      rootItems.push(itemButton(translate("button.edit"), { data: "edit", onClick: () => run(() => actions?.openCardEdit(itemId)) }));
      rootItems.push(
        itemButton(translate("button.delete"), { data: "delete", danger: true, onClick: () => run(() => actions?.openDeleteConfirm(itemId)) }),
      );
    }
  } else if (scope === "calendar-list" && contextMenu.iso) {
    const iso = contextMenu.iso;
    rootItems = [itemButton(translate("button.newAnime"), { data: "cal-new-anime", onClick: () => run(() => actions?.openCalendarFormCreate(iso)) })];
  } else if (scope === "calendar-item" && itemId) {
    rootItems = [
      itemButton(translate("button.edit"), { data: "edit", onClick: () => run(() => actions?.openCalendarFormEdit(itemId)) }),
      itemButton(translate("button.delete"), { data: "delete", danger: true, onClick: () => run(() => actions?.openDeleteConfirm(itemId)) }),
    ];
  } else {
    rootItems = [html`<button type="button" role="menuitem" class="ctx-item is-disabled" disabled>${translate("context.noActions")}</button>`];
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
      @mouseleave=${() => setSubmenu(false)}
    >
      <div class="ctx ctx--root" role="menu" aria-label=${translate("context.menuAria")}>${rootItems}</div>
      ${adaptive
        ? html`<div
            class="ctx ctx--submenu${submenuOpen ? " is-open" : ""}"
            role="menu"
            aria-label=${translate("button.new")}
            @mouseenter=${() => setSubmenu(true)}
          >
            ${newKindButton("movie", "button.newMovie")} ${newKindButton("spinoff", "button.newSpinOff")}
            ${newKindButton("ova", "button.newOva")}
          </div>`
        : nothing}
    </div>
  </div>`;
}
