import { html, type TemplateResult } from "lit-html";
import { SUPPORTED_LANGUAGES, translate } from "../i18n/translate";
import { chooseLanguage, setGlassEffects, settingsState } from "../settings";

// The sections whose screens arrive with later work show their frame and a calm
// placeholder, so the navigation is complete from the start.

function placeholder(titleKey: string, extraClass: string, body: TemplateResult | string = translate("section.comingSoon")) {
  return html`<header class="main__header"><h1 class="title">${translate(titleKey)}</h1></header>
    <div class="section-shell ${extraClass}">
      <div class="section-placeholder">${body}</div>
    </div>`;
}

export function notificationsSectionTemplate(): TemplateResult {
  return html`<div class="notifications-view" data-notifications-layer>${placeholder("notifications.title", "notifications-shell")}</div>`;
}

export function settingsSectionTemplate(rerender: () => void): TemplateResult {
  const languageLabel = translate("settings.languageLabel");
  const open = settingsState.isLanguageMenuOpen;
  return html`<header class="main__header"><h1 class="title">${translate("settings.title")}</h1></header>
    <div class="settings-shell">
      <div class="settings-shell__scroll">
        <section class="settings-card${open ? " is-open" : ""}" aria-label=${languageLabel}>
          <header class="settings-card__header"><h2 class="settings-miniTitle settings-miniTitle--advanced">${languageLabel}</h2></header>
          <div class="settings-card__content">
            <div class="settings-selectWrap${open ? " is-open" : ""}" data-settings-language-dropdown>
              <button
                type="button"
                id="app-language"
                class="settings-selectTrigger"
                data-settings-language-trigger
                aria-haspopup="listbox"
                aria-expanded=${open ? "true" : "false"}
                aria-controls="app-language-options"
                aria-label=${translate("settings.selectAria")}
                @click=${() => {
                  settingsState.isLanguageMenuOpen = !open;
                  rerender();
                }}
              >
                <span class="settings-selectTrigger__value">${translate(`language.${settingsState.language}`)}</span>
                <span class="settings-selectTrigger__chevron" aria-hidden="true"></span>
              </button>
              <div id="app-language-options" class="settings-selectMenu" data-settings-language-menu role="listbox" ?hidden=${!open}>
                ${SUPPORTED_LANGUAGES.map(
                  (code) => html`<button
                    type="button"
                    class="settings-selectOption${code === settingsState.language ? " is-selected" : ""}"
                    role="option"
                    aria-selected=${code === settingsState.language ? "true" : "false"}
                    data-settings-language-option=${code}
                    @click=${() => {
                      if (chooseLanguage(code)) rerender();
                    }}
                  >
                    ${translate(`language.${code}`)}
                  </button>`,
                )}
              </div>
            </div>
          </div>
        </section>
        <section class="settings-card settings-card--stacked" aria-label=${translate("settings.glassEffectsLabel")}>
          <header class="settings-card__header"><h2 class="settings-miniTitle settings-miniTitle--advanced">${translate("settings.effectsTitle")}</h2></header>
          <div class="settings-card__content">
            <label class="settings-toggle">
              <span class="settings-toggle__text">
                <span class="settings-toggle__title">${translate("settings.glassEffectsLabel")}</span>
                <span class="settings-toggle__hint">${translate("settings.glassEffectsHint")}</span>
              </span>
              <input
                type="checkbox"
                class="settings-toggle__input"
                data-settings-glass-effects-enabled
                .checked=${settingsState.glassEffectsEnabled}
                @change=${(event: Event) => {
                  setGlassEffects((event.target as HTMLInputElement).checked);
                  rerender();
                }}
              />
              <span class="settings-toggle__switch" aria-hidden="true"></span>
            </label>
          </div>
        </section>
      </div>
    </div>`;
}
