import { html, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import {
  defaultAdvancedFilters,
  digitsOnly,
  isKindFilter,
  isSortKey,
  isStatusFilter,
  KIND_FILTERS,
  SORT_KEYS,
  STATUS_FILTERS,
  type CatalogToolbarState,
} from "../catalog/toolbarState";
import { translate } from "../i18n/translate";
import { genreFieldTemplate } from "./genreField";

const SORT_LABEL_KEYS: Record<string, string> = {
  updated_desc: "catalog.toolbar.sort.option.updatedDesc",
  title_asc: "catalog.toolbar.sort.option.titleAsc",
  title_desc: "catalog.toolbar.sort.option.titleDesc",
  last_view_desc: "catalog.toolbar.sort.option.lastViewDesc",
  max_caps_desc: "catalog.toolbar.sort.option.maxCapsDesc",
};

export interface ToolbarActions {
  // Redraws at once (the search field keeps its focus and caret across it).
  render: () => void;
  // Redraws only the fields' own look, without applying the stored filters.
  refreshFields: () => void;
}

export function closeFiltersMenu(toolbar: CatalogToolbarState): boolean {
  if (!toolbar.isFiltersMenuOpen) return false;
  toolbar.isFiltersMenuOpen = false;
  return true;
}

const BLOCKED_NUMBER_KEYS = new Set(["-", "+", "e", "E"]);

type MinimumField = "lastViewMin" | "maxCapsMin" | "currentCapMin";

export function toolbarTemplate(toolbar: CatalogToolbarState, actions: ToolbarActions): TemplateResult {
  const filters = toolbar.advancedFilters;
  const searchAria = translate("catalog.toolbar.searchAria");
  const menuTitle = translate("catalog.toolbar.filters.title");

  const minimumField = (field: MinimumField, captionKey: string) =>
    html`<label class="catalogToolbar__field">
      <span class="catalogToolbar__fieldLabel">${translate(captionKey)}</span>
      <input
        class="catalogToolbar__input"
        type="number"
        min="0"
        step="1"
        inputmode="numeric"
        data-catalog-filter-field=${field}
        .value=${live(filters[field])}
        @keydown=${(event: KeyboardEvent) => {
          if (BLOCKED_NUMBER_KEYS.has(event.key)) event.preventDefault();
        }}
        @input=${(event: InputEvent) => {
          const input = event.target as HTMLInputElement;
          const digits = digitsOnly(input.value);
          if (input.value !== digits) input.value = digits;
          filters[field] = digits;
        }}
      />
    </label>`;

  return html`<div class="catalogToolbar" data-catalog-toolbar>
    <label class="catalogToolbar__search" aria-label=${searchAria}>
      <span class="catalogToolbar__srOnly">${searchAria}</span>
      <input
        class="catalogToolbar__searchInput"
        type="text"
        autocomplete="off"
        spellcheck="false"
        placeholder=${translate("catalog.toolbar.searchPlaceholder")}
        data-catalog-search-input
        .value=${live(toolbar.searchQuery)}
        @input=${(event: InputEvent) => {
          toolbar.searchQuery = (event.target as HTMLInputElement).value;
          actions.render();
        }}
      />
    </label>
    <div class="catalogToolbar__controls" role="group" aria-label=${translate("catalog.toolbar.controlsAria")}>
      <button
        type="button"
        class="catalogToolbar__controlBtn${toolbar.isFiltersMenuOpen ? " is-open" : ""}"
        data-catalog-filters-toggle
        aria-haspopup="dialog"
        aria-expanded=${toolbar.isFiltersMenuOpen ? "true" : "false"}
        aria-controls="catalogFiltersMenu"
        @click=${() => {
          toolbar.isFiltersMenuOpen = !toolbar.isFiltersMenuOpen;
          actions.render();
        }}
      >
        <span class="catalogToolbar__controlIcon" aria-hidden="true"></span
        ><span class="catalogToolbar__controlLabel">${translate("catalog.toolbar.filters")}</span>
      </button>
      <label class="catalogToolbar__sortControl">
        <span class="catalogToolbar__sortLabel">${translate("catalog.toolbar.sort")}</span>
        <select
          class="catalogToolbar__sortSelect"
          data-catalog-sort-select
          @change=${(event: Event) => {
            const value = (event.target as HTMLSelectElement).value;
            if (isSortKey(value)) toolbar.sortBy = value;
            actions.render();
          }}
        >
          ${SORT_KEYS.map(
            (key) =>
              html`<option value=${key} ?selected=${toolbar.sortBy === key}>
                ${translate(SORT_LABEL_KEYS[key]!)}
              </option>`,
          )}
        </select>
      </label>
    </div>
    <section
      class="catalogToolbar__filtersMenu"
      id="catalogFiltersMenu"
      data-catalog-filters-menu
      role="dialog"
      aria-label=${menuTitle}
      ?hidden=${!toolbar.isFiltersMenuOpen}
    >
      <header class="catalogToolbar__filtersHeader"><h2 class="catalogToolbar__filtersTitle">${menuTitle}</h2></header>
      <div class="catalogToolbar__filtersGrid">
        <label class="catalogToolbar__field">
          <span class="catalogToolbar__fieldLabel">${translate("catalog.toolbar.filters.kind")}</span>
          <select
            class="catalogToolbar__select"
            data-catalog-filter-kind
            @change=${(event: Event) => {
              const value = (event.target as HTMLSelectElement).value;
              if (isKindFilter(value)) filters.kind = value;
            }}
          >
            ${KIND_FILTERS.map(
              (kind) =>
                html`<option value=${kind} ?selected=${filters.kind === kind}>
                  ${translate(`catalog.toolbar.filters.kind.${kind}`)}
                </option>`,
            )}
          </select>
        </label>
        <label class="catalogToolbar__field">
          <span class="catalogToolbar__fieldLabel">${translate("catalog.toolbar.filters.status")}</span>
          <select
            class="catalogToolbar__select"
            data-catalog-filter-status
            @change=${(event: Event) => {
              const value = (event.target as HTMLSelectElement).value;
              if (isStatusFilter(value)) filters.status = value;
            }}
          >
            ${STATUS_FILTERS.map(
              (status) =>
                html`<option value=${status} ?selected=${filters.status === status}>
                  ${translate(`catalog.toolbar.filters.status.${status}`)}
                </option>`,
            )}
          </select>
        </label>
        <div class="catalogToolbar__field catalogToolbar__field--wide">
          <span class="catalogToolbar__fieldLabel">${translate("catalog.toolbar.filters.genders")}</span>
          ${genreFieldTemplate({
            variant: "catalog_toolbar",
            value: filters.genders,
            placeholder: translate("field.gendersPlaceholder"),
            onChange: (canonical) => {
              filters.genders = canonical;
            },
            rerender: actions.refreshFields,
          })}
        </div>
        <label class="catalogToolbar__field catalogToolbar__field--wide">
          <span class="catalogToolbar__fieldLabel">${translate("catalog.toolbar.filters.tags")}</span>
          <input
            class="catalogToolbar__input"
            type="text"
            autocomplete="off"
            data-catalog-filter-field="tags"
            .value=${live(filters.tags)}
            @input=${(event: InputEvent) => {
              filters.tags = (event.target as HTMLInputElement).value;
            }}
          />
        </label>
        ${minimumField("lastViewMin", "catalog.toolbar.filters.lastViewMin")}
        ${minimumField("maxCapsMin", "catalog.toolbar.filters.maxCapsMin")}
        ${minimumField("currentCapMin", "catalog.toolbar.filters.lastEmittedMin")}
        <label class="catalogToolbar__check">
          <input
            type="checkbox"
            data-catalog-filter-inlive
            .checked=${live(filters.inLiveOnly)}
            @change=${(event: Event) => {
              filters.inLiveOnly = (event.target as HTMLInputElement).checked;
            }}
          />
          <span class="catalogToolbar__checkBox" aria-hidden="true"></span>
          <span>${translate("catalog.toolbar.filters.inLiveOnly")}</span>
        </label>
      </div>
      <div class="catalogToolbar__filtersActions">
        <button
          type="button"
          class="glass-btn"
          data-catalog-filters-clear
          @click=${() => {
            toolbar.advancedFilters = defaultAdvancedFilters();
            actions.render();
          }}
        >
          ${translate("catalog.toolbar.filters.clear")}
        </button>
        <button
          type="button"
          class="glass-btn is-primary"
          data-catalog-filters-apply
          @click=${() => {
            toolbar.isFiltersMenuOpen = false;
            actions.render();
          }}
        >
          ${translate("catalog.toolbar.filters.apply")}
        </button>
      </div>
    </section>
  </div>`;
}
