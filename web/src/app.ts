import { html, nothing, render, type TemplateResult } from "lit-html";
import { startAccountSession } from "./account";
import { fadeBootScreen, showBootScreen } from "./boot";
import { setErrorReportSink } from "./invoke";
import { loadCatalogFromSqlite, retryCatalogLoad } from "./catalog/persist";
import { currentPlaylistId, openPlaylistIn, showEarlierCrumbs } from "./catalog/state";
import type { CatalogAdvancedFilters } from "./catalog/toolbarState";
import { getActiveLanguage, translate } from "./i18n/translate";
import { bindImageFallbacks } from "./images";
import {
  openCard,
  playEntering,
  registerAfterDraw,
  registerCardOpener,
  registerFullRenderer,
  registerPartialRenderer,
  requestRender,
  runAfterDraw,
} from "./render";
import { loadSettings } from "./settings/preferences";
import { appState, SECTIONS, showSection } from "./store";
import { backendErrorTemplate, closeBackendErrorReport, openBackendErrorReport } from "./views/backendError";
import {
  catalogSectionTemplate,
  flushCardGrid,
  gridCardById,
  orderCardsAhead,
  saveRefusedNoticeTemplate,
  type CatalogViewActions,
} from "./views/catalog";
import { afterCalendarDraw, calendarSectionTemplate, onCalendarFullRender } from "./calendar/view";
import { afterCalendarFormDraw } from "./calendar/form";
import { afterProfileRender, closeProfileLayerOnEscape, renderProfilePage } from "./profile/page";
import { bindSettingsWindowHandlers, onSettingsEscape, settingsSectionTemplate } from "./settings/view";
import { afterWallpaperDraw, isWallpaperOverlayOpen } from "./settings/wallpaperGallery";
import { closeWallpaperOverlayFromEscape } from "./settings/wallpaper";
import {
  afterRemindersDraw,
  closeNotificationConfirm,
  notificationConfirm,
  notificationConfirmTemplate,
  notificationsInboxTemplate,
} from "./reminders/inbox";
import { registerEscapeLayer } from "./escapeOrder";
import { afterCloseChoice, closeChoiceTemplate, installCloseChoice } from "./closeChoice";
import { installWritesWaitingReport } from "./data/writesWaiting";
import { bootstrapReminders, initializeNotificationsRuntime } from "./reminders/runtime";
import { reminderState } from "./reminders/state";
import { closeFiltersMenu } from "./views/toolbar";
import { afterCardModalDraw, openCardCounter, openCardEdit } from "./editor/cardEditor";
import { editorLayers, installTreeEditing, onFullRender } from "./editor/layers";
import { askStartupCommands } from "./data/startup";
import { markStartup } from "./startupMarks";
import {
  applyFocusWish,
  firstCardOrGrid,
  focusAfterDraw,
  installFocusLayers,
  setGridCardFinder,
  syncFocusLayers,
} from "./focusLayers";
import { pageListeners } from "./pageListeners";
import { showStartNotice, takeStartMark } from "./reloadNotice";
import { closeContextMenu, styleContextMenu } from "./tree/contextMenu";
import { closeDeleteConfirm } from "./tree/edits";

const NAV_LABEL_KEYS: Record<string, string> = {
  catalogo: "nav.catalog",
  notifications: "nav.notifications",
  calendar: "nav.calendar",
  perfil: "nav.profile",
  ajustes: "nav.settings",
};

// The advanced filters take effect at a full render; edits inside the open menu
// redraw the fields without applying them.
let appliedFilters: CatalogAdvancedFilters = { ...appState.toolbar.advancedFilters };
let lastRendered: { section: string | null; playlist: string | null } = { section: null, playlist: null };

function appRoot(): HTMLElement {
  const root = document.getElementById("app");
  if (!root) throw new Error("the page has no #app element");
  return root;
}

// Opening a playlist also closes the context menu and the delete question, which
// belong to the cards being left. A playlist opened from a card or a crumb takes the
// focus, which would otherwise leave with the old grid: to its first card, or, going
// back up, to the card of the playlist just left.
export function openPlaylist(id: string): void {
  const left = appState.catalog.currentPath;
  if (!openPlaylistIn(appState.catalog, id)) return;
  if (document.activeElement?.closest("[data-cards-layer], .breadcrumb")) {
    const cameFrom = left[left.indexOf(id) + 1];
    focusAfterDraw(
      () =>
        (left.includes(id) && cameFrom
          ? document.querySelector<HTMLElement>(`[data-cards-layer] .card[data-item-id="${CSS.escape(cameFrom)}"]`)
          : null) ?? firstCardOrGrid(),
    );
  }
  closeContextMenu();
  closeDeleteConfirm();
  if (appState.section.active === "catalogo") orderCardsAhead(appState.catalog, appState.toolbar);
  requestRender();
}

const catalogActions: CatalogViewActions = {
  render: () => renderApp(),
  refreshFields: () => drawPage(),
  openPlaylist,
  showEarlierCrumbs: () => {
    if (showEarlierCrumbs(appState.catalog)) requestRender();
  },
  openCard: (id, kind) => {
    if (kind === "playlist") openPlaylist(id);
    else openCard(id, kind === "movie" ? "edit" : "counter");
  },
  retryLoad: () => void retryCatalogLoad(),
};

function switchSection(section: string): void {
  if (showSection(section)) requestRender();
}

function mainTemplate(): TemplateResult {
  switch (appState.section.active) {
    case "catalogo":
      return catalogSectionTemplate(
        appState.catalog,
        appState.toolbar,
        appliedFilters,
        appState.catalogLoad,
        catalogActions,
      );
    case "notifications":
      return html`<div class="notifications-view" data-notifications-layer>${notificationsInboxTemplate()}</div>`;
    case "calendar":
      return calendarSectionTemplate();
    case "perfil":
      return renderProfilePage({ catalog: appState.catalog, reminders: reminderState.items });
    default:
      return settingsSectionTemplate();
  }
}

function navTemplate(): TemplateResult {
  const active = appState.section.active;
  return html`<nav class="sidebar__nav" aria-label=${translate("aria.sections")}>
    ${SECTIONS.map((section) => {
      const label = translate(NAV_LABEL_KEYS[section]!);
      const isActive =
        section === active || (section === "ajustes" && !(SECTIONS as readonly string[]).includes(active));
      const badge =
        section === "notifications" && reminderState.pendingCount > 0
          ? html`<span class="nav-item__badge">${reminderState.pendingCount}</span>`
          : nothing;
      return html`<button
        type="button"
        class="nav-item${isActive ? " is-active" : ""}"
        data-section=${section}
        @click=${() => switchSection(section)}
      >
        <span class="nav-item__icon nav-item__icon--${section}" aria-hidden="true"></span>
        <span class="nav-item__label">${label}</span>${badge}
      </button>`;
    })}
  </nav>`;
}

function pageTemplate(): TemplateResult {
  return html`<div class="layout">
      <aside class="sidebar">
        <div class="sidebar__header">
          <div class="brand"><span class="brand__mark" aria-hidden="true"></span>${translate("app.brand")}</div>
        </div>
        ${navTemplate()}
      </aside>
      <main class="main main--${appState.section.active}">${mainTemplate()}</main>
    </div>
    <div data-modal-layer>${editorLayers.modal()}</div>
    <div data-calendar-form-layer>${editorLayers.calendarForm()}</div>
    <div data-confirm-discard-layer>${editorLayers.discard()}</div>
    <div data-confirm-delete-layer>${editorLayers.delete()}</div>
    <div data-confirm-notification-layer>${notificationConfirmTemplate()}</div>
    <div data-context-menu-layer>${editorLayers.contextMenu()}</div>
    <div data-save-refused-layer>${saveRefusedNoticeTemplate(appState.catalogLoad)}</div>
    <div data-backend-error-layer>${backendErrorTemplate(appState.backendError)}</div>
    <div data-close-choice-layer>${closeChoiceTemplate()}</div>`;
}

// Draws the page from state. lit-html only touches what changed, so fields that stay
// on the page keep their focus, caret and scroll position.
function drawPage(): void {
  const root = appRoot();
  render(pageTemplate(), root);
  flushCardGrid();
  bindImageFallbacks(root);
  runAfterDraw(root);
  syncFocusLayers();
  document.documentElement.lang = getActiveLanguage() === "es_mx" ? "es" : "en";
}

export function renderApp(): void {
  const section = appState.section.active;
  if (section !== "catalogo") closeFiltersMenu(appState.toolbar);
  appliedFilters = { ...appState.toolbar.advancedFilters };
  onFullRender();
  drawPage();

  const playlist = section === "catalogo" ? currentPlaylistId(appState.catalog) : lastRendered.playlist;
  const root = appRoot();
  if (section === "catalogo" && (lastRendered.section !== "catalogo" || playlist !== lastRendered.playlist)) {
    playEntering(root.querySelector(".cards"), "cards", 800);
  }
  if (section === "perfil") afterProfileRender(root, lastRendered.section !== "perfil");
  if (section === "ajustes" && lastRendered.section !== "ajustes") {
    playEntering(root.querySelector(".settings-shell__scroll"), "settings-shell__scroll");
  }
  onCalendarFullRender(root);
  lastRendered = { section, playlist };
  applyFocusWish();
}

function renderLayer(): void {
  drawPage();
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape") return;
  if (appState.section.active === "perfil" && !appState.backendError.isOpen && closeProfileLayerOnEscape()) return;
  if (onSettingsEscape(event)) return;
  const target = event.target as HTMLElement | null;
  if (target?.closest("[data-catalog-toolbar]") && closeFiltersMenu(appState.toolbar)) renderApp();
}

// A press anywhere outside the filters menu and its toggle applies and closes the menu.
function onPointerDown(event: MouseEvent): void {
  if (!appState.toolbar.isFiltersMenuOpen) return;
  const target = event.target as HTMLElement | null;
  if (target?.closest("[data-catalog-filters-menu], [data-catalog-filters-toggle]")) return;
  closeFiltersMenu(appState.toolbar);
  renderApp();
}

let windowHandlersBound = false;
let initialLoadsStarted = false;

async function runStartupStep(name: string, step: () => Promise<void>): Promise<void> {
  try {
    await step();
  } catch (error) {
    console.error(`startup step ${name} failed`, error);
  }
}

export async function runInitialLoads(): Promise<void> {
  if (initialLoadsStarted) return;
  initialLoadsStarted = true;
  try {
    markStartup("account");
    await runStartupStep("loadSettings", loadSettings);
    markStartup("settings");
    // The reminders' catch-up may advance episode counters: it runs before the
    // catalog loads, so the working copy never holds the counters it replaced.
    await runStartupStep("bootstrapReminders", bootstrapReminders);
    await runStartupStep("loadCatalogFromSqlite", () => loadCatalogFromSqlite());
    markStartup("catalog");
    renderApp();
    markStartup("drawn");
    initializeNotificationsRuntime().catch((error) => console.error("initializeNotificationsRuntime failed", error));
  } finally {
    fadeBootScreen();
  }
}

export async function startApp(): Promise<void> {
  registerFullRenderer(renderApp);
  registerCardOpener((id, opening) => (opening === "edit" ? openCardEdit(id) : openCardCounter(id)));
  setGridCardFinder(gridCardById);
  for (const step of [
    afterCardModalDraw,
    afterCalendarFormDraw,
    afterCalendarDraw,
    styleContextMenu,
    afterRemindersDraw,
    afterWallpaperDraw,
  ]) {
    registerAfterDraw(step);
  }
  installTreeEditing();
  for (const name of [
    "renderModalLayer",
    "renderCard",
    "renderCardsLayer",
    "renderDialogLayers",
    "renderNotificationConfirmLayer",
    "renderBackendErrorLayer",
    "renderNotificationsLayer",
  ] as const) {
    registerPartialRenderer(name, renderLayer);
  }
  setErrorReportSink((report) => afterCloseChoice(() => openBackendErrorReport(appState.backendError, report)));
  askStartupCommands();
  markStartup("asked");
  showBootScreen();
  renderApp();
  if (!windowHandlersBound) {
    windowHandlersBound = true;
    window.addEventListener("keydown", onKeyDown, pageListeners);
    installFocusLayers();
    document.addEventListener("mousedown", onPointerDown, { ...pageListeners, capture: true });
    bindSettingsWindowHandlers();
    installCloseChoice();
    installWritesWaitingReport();
    registerEscapeLayer("backendError", {
      isOpen: () => appState.backendError.isOpen,
      close: () => closeBackendErrorReport(appState.backendError),
    });
    registerEscapeLayer("reminderConfirm", {
      isOpen: () => notificationConfirm.isOpen,
      close: closeNotificationConfirm,
    });
    registerEscapeLayer("wallpaperOverlays", {
      isOpen: isWallpaperOverlayOpen,
      close: closeWallpaperOverlayFromEscape,
    });
  }
  const startMark = takeStartMark();
  await startAccountSession();
  await runInitialLoads();
  // Once the stored language is known.
  if (startMark) showStartNotice(startMark);
}
