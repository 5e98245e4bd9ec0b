import { html, nothing, type TemplateResult } from "lit-html";
import { hasDesktopHost } from "../invoke";
import { getPreferencesDirectory, openPreferencesDirectory } from "../data/preferences";
import { SUPPORTED_LANGUAGES, translate } from "../i18n/translate";
import { renderApp } from "../render";
import { restartReminderSchedule } from "../reminders/runtime";
import {
  applyGlassEffects,
  chooseLanguage,
  clearWallpaper,
  sendBackground,
  setBackgroundStyle,
  setGlassEffects,
  setReminderFrequency,
  setSystemNotifications,
  settingsState,
} from "./preferences";
import {
  clearWallpaperUploadRefusal,
  MAX_WALLPAPER_FILE_BYTES,
  openWallpaperGallery,
  uploadWallpaperFile,
  type UploadRefusal,
  wallpaperState,
} from "./wallpaper";
import { mark } from "../views/mark";
import { PICTURE_REFUSAL_TEXT_KEYS } from "../editor/pictureHeader";
import { wallpaperOverlaysTemplate } from "./wallpaperGallery";

// The settings section: language, glass effects, wallpaper, reminder notifications
// and the configuration folder. Every control applies at once and sends only its
// own keys. The section's cards and its two dropdowns (with their keyboard and
// outside-press handling) are drawn together and share the open dropdown's state,
// so they stay in one file.

type DropdownName = "language" | "frequency";

const DROPDOWNS: Record<DropdownName, { flag: "isLanguageMenuOpen" | "isFrequencyMenuOpen"; attr: string }> = {
  language: { flag: "isLanguageMenuOpen", attr: "language" },
  frequency: { flag: "isFrequencyMenuOpen", attr: "frequency" },
};

const FREQUENCIES = [1, 2, 3, 4] as const;

function isOpen(name: DropdownName): boolean {
  return settingsState[DROPDOWNS[name].flag];
}

function setOpen(name: DropdownName, open: boolean): void {
  settingsState[DROPDOWNS[name].flag] = open;
}

function wrapOf(name: DropdownName): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-settings-${DROPDOWNS[name].attr}-dropdown]`);
}

function optionsOf(name: DropdownName): HTMLElement[] {
  return [...(wrapOf(name)?.querySelectorAll<HTMLElement>("[role=option]") ?? [])];
}

function focusTrigger(name: DropdownName): void {
  wrapOf(name)?.querySelector<HTMLElement>(`[data-settings-${DROPDOWNS[name].attr}-trigger]`)?.focus();
}

function closeDropdown(name: DropdownName, refocus = false): void {
  if (!isOpen(name)) return;
  setOpen(name, false);
  renderApp();
  if (refocus) focusTrigger(name);
}

function openDropdown(name: DropdownName, focusOption: boolean): void {
  for (const other of Object.keys(DROPDOWNS) as DropdownName[]) if (other !== name) setOpen(other, false);
  setOpen(name, true);
  renderApp();
  if (focusOption) {
    const options = optionsOf(name);
    (options.find((option) => option.classList.contains("is-selected")) ?? options[0])?.focus();
  }
}

function onTriggerKeyDown(name: DropdownName, event: KeyboardEvent): void {
  if (event.key === "ArrowDown" || event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    openDropdown(name, true);
  }
}

function onMenuKeyDown(name: DropdownName, event: KeyboardEvent): void {
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    closeDropdown(name, true);
    return;
  }
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  event.preventDefault();
  const options = optionsOf(name);
  if (options.length === 0) return;
  const at = options.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? 0 : (at + (event.key === "ArrowDown" ? 1 : -1) + options.length) % options.length;
  options[next]!.focus();
}

// Closes a dropdown once the focus has left it (checked after the current event).
function onDropdownFocusOut(name: DropdownName): void {
  setTimeout(() => {
    const wrap = wrapOf(name);
    if (isOpen(name) && wrap && !wrap.contains(document.activeElement)) closeDropdown(name);
  }, 0);
}

function dropdownTemplate(
  name: DropdownName,
  props: {
    extraClass?: string;
    triggerId?: string;
    menuId: string;
    ariaLabel?: string;
    value: string;
    options: readonly { code: string; label: string; selected: boolean }[];
    hideClosedMenu: boolean;
    choose: (code: string) => void;
  },
): TemplateResult {
  const open = isOpen(name);
  const attr = DROPDOWNS[name].attr;
  return html`<div
    class="settings-selectWrap${props.extraClass ?? ""}${open ? " is-open" : ""}"
    ${mark(`data-settings-${attr}-dropdown`)}
    @focusout=${() => onDropdownFocusOut(name)}
  >
    <button
      type="button"
      id=${props.triggerId ?? nothing}
      class="settings-selectTrigger"
      ${mark(`data-settings-${attr}-trigger`)}
      aria-haspopup="listbox"
      aria-expanded=${open ? "true" : "false"}
      aria-controls=${props.menuId}
      aria-label=${props.ariaLabel ?? nothing}
      @click=${() => (open ? closeDropdown(name) : openDropdown(name, false))}
      @keydown=${(event: KeyboardEvent) => onTriggerKeyDown(name, event)}
    >
      <span class="settings-selectTrigger__value">${props.value}</span>
      <span class="settings-selectTrigger__chevron" aria-hidden="true"></span>
    </button>
    <div
      id=${props.menuId}
      class="settings-selectMenu"
      ${mark(`data-settings-${attr}-menu`)}
      role="listbox"
      ?hidden=${props.hideClosedMenu && !open}
      @keydown=${(event: KeyboardEvent) => onMenuKeyDown(name, event)}
    >
      ${props.options.map(
        (option) =>
          html`<button
            type="button"
            class="settings-selectOption${option.selected ? " is-selected" : ""}"
            role="option"
            aria-selected=${option.selected ? "true" : "false"}
            ${mark(`data-settings-${attr}-option`, option.code)}
            @click=${() => {
              // The chosen option closes its menu (and a new language redraws the
              // page): the focus goes back to the trigger rather than the body.
              const fromMenu = wrapOf(name)?.contains(document.activeElement) ?? false;
              props.choose(option.code);
              if (fromMenu) focusTrigger(name);
            }}
          >
            ${option.label}
          </button>`,
      )}
    </div>
  </div>`;
}

function cardHeader(title: string, extra: TemplateResult | typeof nothing = nothing, advanced = false): TemplateResult {
  return html`<header class="settings-card__header${advanced ? " settings-card__header--advanced" : ""}">
    <h2 class="settings-miniTitle settings-miniTitle--advanced">${title}</h2>
    ${extra}
  </header>`;
}

function toggleTemplate(props: { title: string; hint: string; input: TemplateResult; noDivider?: boolean }) {
  return html`<label class="settings-toggle${props.noDivider ? " settings-toggle--no-divider" : ""}">
    <span class="settings-toggle__text">
      <span class="settings-toggle__title">${props.title}</span>
      <span class="settings-toggle__hint">${props.hint}</span>
    </span>
    ${props.input}
    <span class="settings-toggle__switch" aria-hidden="true"></span>
  </label>`;
}

const checkedOf = (event: Event) => (event.target as HTMLInputElement).checked;

function languageCard(): TemplateResult {
  const label = translate("settings.languageLabel");
  return html`<section class="settings-card${isOpen("language") ? " is-open" : ""}" aria-label=${label}>
    ${cardHeader(label)}
    <div class="settings-card__content">
      ${dropdownTemplate("language", {
        triggerId: "app-language",
        menuId: "app-language-options",
        ariaLabel: translate("settings.selectAria"),
        value: translate(`language.${settingsState.language}`),
        options: SUPPORTED_LANGUAGES.map((code) => ({
          code,
          label: translate(`language.${code}`),
          selected: code === settingsState.language,
        })),
        hideClosedMenu: true,
        choose: (code) => {
          if (chooseLanguage(code)) renderApp();
        },
      })}
    </div>
  </section>`;
}

function effectsCard(): TemplateResult {
  return html`<section
    class="settings-card settings-card--stacked"
    aria-label=${translate("settings.glassEffectsLabel")}
  >
    ${cardHeader(translate("settings.effectsTitle"))}
    <div class="settings-card__content">
      ${toggleTemplate({
        title: translate("settings.glassEffectsLabel"),
        hint: translate("settings.glassEffectsHint"),
        input: html`<input
          type="checkbox"
          class="settings-toggle__input"
          data-settings-glass-effects-enabled
          .checked=${settingsState.glassEffectsEnabled}
          @change=${(event: Event) => {
            setGlassEffects(checkedOf(event));
            applyGlassEffects();
            renderApp();
          }}
        />`,
      })}
    </div>
  </section>`;
}

function onWallpaperChosen(event: Event): void {
  const input = event.target as HTMLInputElement;
  const file = input.files?.[0];
  if (!file) return;
  void uploadWallpaperFile(file).finally(() => {
    input.value = "";
    // The refusal is drawn under the buttons, which may sit at the bottom edge of
    // the scrolled settings: bring it to where the user just pressed Upload.
    document.querySelector("[data-settings-wallpaper-error]")?.scrollIntoView({ block: "nearest" });
  });
}

// The refusal in the language of the moment.
function uploadRefusalText(refusal: Exclude<UploadRefusal, "">): string {
  return refusal === "tooLarge"
    ? translate("settings.wallpaperTooLarge", { size: MAX_WALLPAPER_FILE_BYTES / (1024 * 1024) })
    : translate(PICTURE_REFUSAL_TEXT_KEYS[refusal]);
}

function wallpaperCard(): TemplateResult {
  const style = settingsState.backgroundStyle;
  const gradient = style === "gradient";
  const src = settingsState.backgroundImageSrc;
  const hasImage = style === "image" && src.trim() !== "";
  const uploading = wallpaperState.uploadReading;
  return html`<section class="settings-card settings-card--stacked" aria-label=${translate("settings.wallpaperTitle")}>
    ${cardHeader(translate("settings.wallpaperTitle"))}
    <div class="settings-card__content settings-wallpaper">
      <div
        class="settings-segment settings-segment--wallpaper"
        role="group"
        aria-label=${translate("settings.wallpaperStyleLabel")}
      >
        ${(["gradient", "image"] as const).map(
          (value) =>
            html`<button
              type="button"
              class="settings-segment__btn${style === value ? " is-active" : ""}"
              aria-pressed=${style === value ? "true" : "false"}
              data-settings-background-style=${value}
              @click=${() => {
                if (setBackgroundStyle(value)) renderApp();
              }}
            >
              ${translate(value === "gradient" ? "settings.wallpaperStyleGradient" : "settings.wallpaperStyleImage")}
            </button>`,
        )}
      </div>
      <div class="settings-wallpaperPreview ${hasImage ? "has-image" : "is-gradient"}">
        ${
          hasImage
            ? html`<img
                class="settings-wallpaperPreview__img"
                src=${src}
                alt=${translate("settings.wallpaperPreviewAlt")}
                loading="lazy"
                fetchpriority="low"
                draggable="false"
              />`
            : html`<span class="settings-wallpaperPreview__fallback"
                >${translate(style === "image" ? "settings.wallpaperNoImage" : "settings.wallpaperGradientPreview")}</span
              >`
        }
      </div>
      <div class="settings-wallpaperActions">
        <input
          class="file-input"
          type="file"
          accept="image/*"
          tabindex="-1"
          data-settings-background-input
          ?disabled=${gradient}
          @change=${onWallpaperChosen}
        />
        <button
          type="button"
          class="settings-folderBtn"
          data-settings-background-upload
          ?disabled=${gradient || uploading}
          @click=${(event: Event) => {
            clearWallpaperUploadRefusal();
            (event.currentTarget as HTMLElement).parentElement
              ?.querySelector<HTMLInputElement>("[data-settings-background-input]")
              ?.click();
          }}
        >
          ${translate("settings.wallpaperUpload")}
        </button>
        <button
          type="button"
          class="settings-folderBtn settings-folderBtn--danger"
          data-settings-background-clear
          ?disabled=${!hasImage}
          @click=${() => {
            clearWallpaper();
            renderApp();
            sendBackground();
            // The wallpaper is gone and the style is the default again: the focus goes
            // to that style's button rather than to the page.
            document.querySelector<HTMLElement>('[data-settings-background-style="gradient"]')?.focus();
          }}
        >
          ${translate("settings.wallpaperRemove")}
        </button>
        <button
          type="button"
          class="settings-folderBtn settings-folderBtn--primary settings-wallpaperActions__gallery"
          data-settings-background-gallery
          ?disabled=${gradient}
          @click=${() => void openWallpaperGallery()}
        >
          ${translate("settings.wallpaperGallery")}
        </button>
      </div>
      ${
        wallpaperState.uploadRefusal !== ""
          ? html`<p class="settings-wallpaperError" role="alert" data-settings-wallpaper-error>
              ${uploadRefusalText(wallpaperState.uploadRefusal)}
            </p>`
          : nothing
      }
    </div>
  </section>`;
}

function notificationsCard(): TemplateResult {
  const count = settingsState.notificationFrequencyPerDay;
  return html`<section
    class="settings-card settings-card--stacked${isOpen("frequency") ? " is-open" : ""}"
    aria-label=${translate("settings.notificationsTitle")}
  >
    ${cardHeader(translate("settings.notificationsTitle"))}
    <div class="settings-card__content">
      ${toggleTemplate({
        title: translate("settings.systemNotificationsLabel"),
        hint: translate("settings.systemNotificationsHint"),
        noDivider: true,
        input: html`<input
          type="checkbox"
          class="settings-toggle__input"
          data-settings-system-notifications-enabled
          .checked=${settingsState.systemNotificationsEnabled}
          @change=${(event: Event) => {
            setSystemNotifications(checkedOf(event));
            restartReminderSchedule();
            renderApp();
          }}
        />`,
      })}
      <div class="settings-range">
        <span class="settings-range__title">${translate("settings.notificationFrequencyLabel")}</span>
        ${dropdownTemplate("frequency", {
          extraClass: " settings-range__selectWrap",
          menuId: "settings-frequency-options",
          ariaLabel: translate("settings.notificationFrequencyLabel"),
          value: translate("settings.notificationFrequencyOption", { count }),
          options: FREQUENCIES.map((n) => ({
            code: String(n),
            label: translate("settings.notificationFrequencyOption", { count: n }),
            selected: n === count,
          })),
          hideClosedMenu: false,
          choose: (code) => {
            if (!setReminderFrequency(code)) return;
            restartReminderSchedule();
            renderApp();
          },
        })}
        <p class="settings-range__hint">${translate("settings.notificationFrequencyHint", { count })}</p>
      </div>
    </div>
  </section>`;
}

// The folder opens through the back end's own command: the window refuses the
// opener's open-path operation. A desktop with no handler for folders is no
// fault of the program: a sentence then says the folder could not be opened and
// names it, so the user can open it by hand, and no error report opens.
let configFolderShown = "";

function isNoFolderHandler(error: unknown): boolean {
  return String(error).includes("cannot open preferences directory: ");
}

async function openConfigFolder(): Promise<void> {
  if (!hasDesktopHost()) return;
  try {
    await openPreferencesDirectory({ suppressErrorReport: isNoFolderHandler });
    configFolderShown = "";
  } catch (error) {
    if (!isNoFolderHandler(error)) return;
    console.warn("the preferences folder could not be opened", error);
    configFolderShown = await getPreferencesDirectory().catch(() => "");
  }
  renderApp();
  // The card sits at the bottom of the scrolled settings: bring the sentence to
  // where the user just pressed the button.
  document.querySelector("[data-settings-config-folder-path]")?.scrollIntoView({ block: "nearest" });
}

function advancedCard(): TemplateResult {
  const badge = html`<span class="settings-warning" role="note" aria-label=${translate("settings.warningAria")}>
    <svg class="settings-warning__icon" viewBox="0 0 24 24" aria-hidden="true">
      <path
        d="M12 3 2 21h20L12 3Zm0 6v5m0 3v.5"
        fill="none"
        stroke="currentColor"
        stroke-width="2"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
    ${translate("settings.dangerZone")}
  </span>`;
  return html`<section class="settings-card settings-card--stacked" aria-label=${translate("settings.advancedTitle")}>
    ${cardHeader(translate("settings.advancedTitle"), badge, true)}
    <div class="settings-card__content">
      <div class="settings-tools">
        <button
          type="button"
          class="settings-folderBtn"
          data-settings-open-config
          aria-label=${translate("settings.openConfigAria")}
          @click=${() => void openConfigFolder()}
        >
          <svg class="settings-folderBtn__icon" viewBox="0 0 24 24" aria-hidden="true">
            <path
              d="M3 6.5A1.5 1.5 0 0 1 4.5 5h4.2l2 2h8.8A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5v-11Z"
              fill="none"
              stroke="currentColor"
              stroke-width="1.8"
              stroke-linejoin="round"
            />
          </svg>
          ${translate("settings.openConfig")}
        </button>
        <p class="settings-folderHint">${translate("settings.openConfigHint")}</p>
        ${
          configFolderShown !== ""
            ? html`<p class="settings-folderPath" role="status" data-settings-config-folder-path>
                ${translate("settings.openConfigFailed")} <code>${configFolderShown}</code>
              </p>`
            : nothing
        }
      </div>
    </div>
  </section>`;
}

export function settingsSectionTemplate(): TemplateResult {
  return html`<header class="main__header"><h1 class="title">${translate("settings.title")}</h1></header>
    <div class="settings-shell">
      <div class="settings-shell__scroll">
        ${languageCard()} ${effectsCard()} ${wallpaperCard()} ${notificationsCard()} ${advancedCard()}
      </div>
    </div>
    ${wallpaperOverlaysTemplate()}`;
}

// ---- Page-wide handlers ---------------------------------------------------------

function openDropdownName(): DropdownName | null {
  return (Object.keys(DROPDOWNS) as DropdownName[]).find(isOpen) ?? null;
}

// Escape anywhere closes an open dropdown and gives its trigger the focus.
export function onSettingsEscape(event: KeyboardEvent): boolean {
  if (event.key !== "Escape" || event.defaultPrevented) return false;
  const name = openDropdownName();
  if (!name) return false;
  event.preventDefault();
  closeDropdown(name, true);
  return true;
}

let handlersBound = false;

// A press outside an open dropdown closes it; any scroll closes the language menu.
export function bindSettingsWindowHandlers(): void {
  if (handlersBound) return;
  handlersBound = true;
  document.addEventListener(
    "mousedown",
    (event) => {
      const name = openDropdownName();
      if (name && !wrapOf(name)?.contains(event.target as Node)) closeDropdown(name);
    },
    true,
  );
  document.addEventListener(
    "scroll",
    (event) => {
      if (!isOpen("language")) return;
      // Scrolling inside the menu itself leaves it open.
      if (wrapOf("language")?.contains(event.target as Node)) return;
      closeDropdown("language");
    },
    { capture: true, passive: true },
  );
}
