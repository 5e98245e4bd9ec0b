import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { html as staticHtml, unsafeStatic } from "lit-html/static.js";
import { resolveDisplayState, resolveLifecycle } from "../catalog/cardRules";
import type { CardForm } from "../catalog/types";
import { activeAiringDays } from "../calendar/airingDays";
import { DAY_CODES, type DayCode } from "../calendar/days";
import { translate } from "../i18n/translate";
import { genreFieldTemplate } from "../views/genreField";

// The fields of a card form, shared by the card editor and the calendar form: each
// owner hands in where its writes go and how it redraws.

export interface FormFieldsOwner {
  genreVariant: string; // data-genre-field: "modal" or "calendar_form"
  write: (field: keyof CardForm, value: string) => void;
  // Bounds the three counters by each other once a counter field is left.
  commitCounters: () => void;
  setPrimary: (state: string) => void;
  toggleSecondary: (state: string) => void;
  toggleDay: (day: DayCode) => void;
  rerender: () => void;
  // The attributes that name the controls; the card editor's by default.
  attributes?: FieldAttributes;
}

export interface FieldAttributes {
  field: string;
  primaryState: string;
  secondaryState: string;
  airday: string;
}

const CARD_EDITOR_ATTRIBUTES: FieldAttributes = {
  field: "data-field",
  primaryState: "data-anime-primary-state",
  secondaryState: "data-anime-secondary-state",
  airday: "data-airday",
};

function attributeOf(owner: FormFieldsOwner, name: keyof FieldAttributes) {
  return unsafeStatic((owner.attributes ?? CARD_EDITOR_ATTRIBUTES)[name]);
}

const COUNTER_FIELDS = new Set(["maxCaps", "lastView", "currentCap"]);

export function digitsOnlyInput(event: Event): string {
  const input = event.target as HTMLInputElement;
  const digits = input.value.replace(/\D+/g, "");
  if (digits !== input.value) input.value = digits;
  return digits;
}

export function blockSignKeys(event: KeyboardEvent): void {
  if (["-", "+", "e", "E"].includes(event.key)) event.preventDefault();
}

export function field(labelKey: string, control: TemplateResult, extraClass = ""): TemplateResult {
  return html`<label class="field${extraClass}"
    ><span class="field__label">${translate(labelKey)}</span>${control}</label
  >`;
}

export function numberInput(owner: FormFieldsOwner, name: keyof CardForm, form: CardForm): TemplateResult {
  const counter = COUNTER_FIELDS.has(name);
  return staticHtml`<input
    class="field__input"
    type="number"
    min="0"
    step="1"
    inputmode="numeric"
    name=${name}
    ${attributeOf(owner, "field")}=${name}
    .value=${live(String(form[name] ?? ""))}
    @keydown=${(event: KeyboardEvent) => {
      blockSignKeys(event);
      if (counter && event.key === "Enter") owner.commitCounters();
    }}
    @input=${(event: Event) => owner.write(name, digitsOnlyInput(event))}
    @change=${(event: Event) => {
      owner.write(name, digitsOnlyInput(event));
      if (counter) owner.commitCounters();
    }}
  />`;
}

export function textInput(
  owner: FormFieldsOwner,
  name: keyof CardForm,
  form: CardForm,
  disabled = false,
): TemplateResult {
  return staticHtml`<input
    class="field__input"
    type="text"
    name=${name}
    ${attributeOf(owner, "field")}=${name}
    ?disabled=${disabled}
    .value=${live(String(form[name] ?? ""))}
    @input=${(event: Event) => owner.write(name, (event.target as HTMLInputElement).value)}
    @change=${(event: Event) => owner.write(name, (event.target as HTMLInputElement).value)}
  />`;
}

export function genreField(owner: FormFieldsOwner, form: CardForm): TemplateResult {
  return html`<div class="field">
    <span class="field__label">${translate("field.genders")}</span>
    ${genreFieldTemplate({
      variant: owner.genreVariant,
      value: form.genders,
      placeholder: translate("field.gendersPlaceholder"),
      name: "genders",
      onChange: (text) => owner.write("genders", text),
      rerender: owner.rerender,
    })}
  </div>`;
}

// The lifecycle pills and the flag pills of a series.
export function statePills(owner: FormFieldsOwner, form: CardForm): TemplateResult {
  const lifecycle = resolveLifecycle(form);
  const completed = lifecycle === "finished" && form.finished;
  const primary = (value: string, labelKey: string) =>
    staticHtml`<button type="button" class="statePill${lifecycle === value ? " is-active" : ""}" aria-pressed=${lifecycle === value ? "true" : "false"} ${attributeOf(owner, "primaryState")}=${value} @click=${() => owner.setPrimary(value)}>
      ${translate(labelKey)}
    </button>`;
  const secondary = (value: string, labelKey: string, active: boolean, disabled = false) =>
    staticHtml`<button
      type="button"
      class="statePill${active ? " is-active" : ""}"
      aria-pressed=${active ? "true" : "false"}
      ${attributeOf(owner, "secondaryState")}=${value}
      ?disabled=${disabled}
      @click=${() => owner.toggleSecondary(value)}
    >
      ${translate(labelKey)}
    </button>`;
  return html`<div class="modal__stateField" data-state=${resolveDisplayState(form)}>
    <div class="field">
      <span class="field__label">${translate("field.statePrimary")}</span>
      <div class="statePills">
        ${primary("live", "field.state.live")} ${primary("paused", "field.state.paused")}
        ${primary("finished", "field.state.finished")}
      </div>
    </div>
    <div class="field">
      <span class="field__label">${translate("field.stateSecondary")}</span>
      <div class="statePills">
        ${secondary("watching", "field.state.watching", form.watching && !completed)}
        ${secondary("pending", "field.state.pending", form.pending && !completed && !form.watching)}
        ${secondary("completed", "field.state.completed", completed, lifecycle !== "finished")}
      </div>
    </div>
  </div>`;
}

// The airing-day pills, shown while the series is live or paused; disabled while paused.
export function airingDayPills(owner: FormFieldsOwner, form: CardForm): TemplateResult | typeof nothing {
  const lifecycle = resolveLifecycle(form);
  if (lifecycle !== "live" && lifecycle !== "paused") return nothing;
  const days = activeAiringDays(form.airingDays);
  return html`<div class="field">
    <span class="field__label">${translate("field.airingDays")}</span>
    <div
      class="day-pills"
      role="group"
      aria-label=${translate("field.airingDaysAria")}
      aria-disabled=${lifecycle === "paused" ? "true" : nothing}
    >
      ${DAY_CODES.map(
        (day) => staticHtml`<button
          type="button"
          class="day-pill${days.has(day) ? " is-active" : ""}"
          aria-pressed=${days.has(day) ? "true" : "false"}
          ${attributeOf(owner, "airday")}=${day}
          ?disabled=${lifecycle === "paused"}
          @click=${() => owner.toggleDay(day)}
        >
          ${translate(`weekday.pill.${day}`)}
        </button>`,
      )}
    </div>
  </div>`;
}

export interface PanelFields {
  left: TemplateResult;
  right: TemplateResult;
}

export function seriesFields(owner: FormFieldsOwner, form: CardForm): PanelFields {
  const lifecycle = resolveLifecycle(form);
  const airing = lifecycle === "live" || lifecycle === "paused";
  const left = html`${field("field.maxCaps", numberInput(owner, "maxCaps", form))}
  ${field("field.lastView", numberInput(owner, "lastView", form))}
  ${airing ? field("field.lastEmittedCap", numberInput(owner, "currentCap", form)) : nothing}
  ${field("field.source", textInput(owner, "source", form))}`;
  const right = html`${genreField(owner, form)} ${statePills(owner, form)} ${airingDayPills(owner, form)}
  ${field("field.prequels", textInput(owner, "prequels", form, true), " field--disabled")}
  ${field("field.sequels", textInput(owner, "sequels", form, true), " field--disabled")}
  ${field("field.uniqueRelation", textInput(owner, "uniqueRelation", form, true), " field--disabled")}`;
  return { left, right };
}

export function movieFields(owner: FormFieldsOwner, form: CardForm): PanelFields {
  return {
    left: html`${field("field.releaseYear", numberInput(owner, "releaseYear", form))}
    ${field("field.durationMinutes", numberInput(owner, "durationMinutes", form))}
    ${field("field.source", textInput(owner, "source", form))}`,
    right: html`${field("field.tags", textInput(owner, "tags", form))}
    ${field("field.saga", textInput(owner, "saga", form))}
    ${field(
      "field.chronologyNote",
      html`<textarea
        class="field__input field__textarea"
        rows="4"
        name="chronologyNote"
        data-field="chronologyNote"
        .value=${live(form.chronologyNote)}
        @input=${(event: Event) => owner.write("chronologyNote", (event.target as HTMLTextAreaElement).value)}
      ></textarea>`,
    )}`,
  };
}
