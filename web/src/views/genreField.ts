import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { joinGenreTokens, parseGenreTokens, suggestGenres } from "../catalog/genres";
import { getActiveLanguage, translate } from "../i18n/translate";

// The genre field: pills for the chosen genres, an editor with suggestions from the
// genre catalog. Its transient state (typed text, open list, active suggestion) lives
// here per variant; the chosen genres live with the field's owner.

interface GenreEditorState {
  typed: string;
  open: boolean;
  active: number;
}

const editors = new Map<string, GenreEditorState>();

function editorState(variant: string): GenreEditorState {
  let state = editors.get(variant);
  if (!state) {
    state = { typed: "", open: false, active: 0 };
    editors.set(variant, state);
  }
  return state;
}

export interface GenreFieldOptions {
  variant: string;
  value: string;
  placeholder: string;
  name?: string;
  onChange: (canonical: string) => void;
  rerender: () => void;
}

export function genreFieldTemplate(options: GenreFieldOptions): TemplateResult {
  const language = getActiveLanguage();
  const state = editorState(options.variant);
  const tokens = parseGenreTokens(options.value, language);
  const suggestions = suggestGenres(language, state.typed.trim(), tokens);
  const listShown = state.open && suggestions.length > 0;
  const active = suggestions.length === 0 ? -1 : Math.min(Math.max(state.active, 0), suggestions.length - 1);

  const commit = (next: string[]) => {
    const canonical = joinGenreTokens(next);
    options.onChange(parseGenreTokens(canonical, language).join(", "));
  };
  const take = (label: string) => {
    commit([...tokens, label]);
    state.typed = "";
    state.open = false;
    options.rerender();
  };
  const editorOf = (event: Event) =>
    (event.currentTarget as HTMLElement)
      .closest("[data-genre-field]")
      ?.querySelector<HTMLInputElement>("[data-genre-editor]");

  const onInput = (event: InputEvent) => {
    state.typed = (event.target as HTMLInputElement).value;
    state.open = state.typed.trim() !== "";
    state.active = 0;
    options.rerender();
  };
  const onFocus = () => {
    if (state.typed.trim() !== "") {
      state.open = true;
      options.rerender();
    }
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const editor = event.target as HTMLInputElement;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const offered = suggestGenres(language, editor.value.trim(), tokens);
      if (offered.length === 0) return;
      if (!listShown) {
        state.open = true;
        state.active = event.key === "ArrowDown" ? 0 : offered.length - 1;
      } else {
        const step = event.key === "ArrowDown" ? 1 : -1;
        state.active = (active + step + offered.length) % offered.length;
      }
      options.rerender();
      editor
        .closest("[data-genre-field]")
        ?.querySelector(".genreField__suggestion.is-active")
        ?.scrollIntoView({ block: "nearest" });
    } else if (event.key === "Escape") {
      // With text typed or the list open, Escape clears them as a blur would and
      // goes no further, the focus staying in the field (on the body the next Tab
      // would start again from the sidebar). In an empty field with nothing open it
      // is the form's Escape, which closes the form as from any other field.
      if (editor.value === "" && state.typed === "" && !listShown) return;
      event.preventDefault();
      event.stopPropagation();
      state.typed = "";
      state.open = false;
      options.rerender();
    } else if (event.key === "Backspace" && editor.value === "" && tokens.length > 0) {
      event.preventDefault();
      commit(tokens.slice(0, -1));
      options.rerender();
    } else if (event.key === "Enter" || event.key === ",") {
      const offered = suggestGenres(language, editor.value.trim(), tokens);
      if (offered.length === 0) return;
      event.preventDefault();
      take(offered[listShown && active >= 0 ? active : 0]!);
    }
  };
  const onFocusOut = (event: FocusEvent) => {
    const field = event.currentTarget as HTMLElement;
    setTimeout(() => {
      if (field.contains(document.activeElement)) return;
      state.typed = "";
      state.open = false;
      options.rerender();
    }, 0);
  };
  const onBoxPress = (event: MouseEvent) => {
    if ((event.target as HTMLElement).closest("[data-genre-pill], [data-genre-suggestion]")) return;
    const editor = editorOf(event);
    if (editor && event.target !== editor) {
      event.preventDefault();
      editor.focus();
    }
  };
  const removeAt = (index: number) => (event: MouseEvent) => {
    event.preventDefault();
    commit(tokens.filter((_, i) => i !== index));
    options.rerender();
    editorOf(event)?.focus();
  };

  return html`<div
    class="genreField"
    data-genre-field=${options.variant}
    data-genre-value=${joinGenreTokens(tokens)}
    data-genre-has-tokens=${tokens.length > 0 ? "1" : "0"}
    @focusout=${onFocusOut}
  >
    <div class="genreField__box" data-genre-box @mousedown=${onBoxPress}>
      <div class="genreField__pills" data-genre-pills>
        ${tokens.map(
          (token, index) =>
            html`<button
              type="button"
              class="genrePill"
              tabindex="-1"
              data-genre-pill
              data-genre-index=${String(index)}
              aria-label=${translate("field.genderRemoveAria", { genre: token })}
              @mousedown=${removeAt(index)}
            >
              <span class="genrePill__remove" aria-hidden="true">x</span
              ><span class="genrePill__label" title=${token}>${token}</span>
            </button>`,
        )}
      </div>
      <input
        class="genreField__editor"
        data-genre-editor
        type="text"
        autocomplete="off"
        spellcheck="false"
        name=${options.name ?? nothing}
        data-genre-placeholder=${translate("field.gendersPlaceholder")}
        placeholder=${tokens.length === 0 ? options.placeholder : ""}
        .value=${live(state.typed)}
        @input=${onInput}
        @focus=${onFocus}
        @keydown=${onKeyDown}
      />
    </div>
    <div class="genreField__suggestions" data-genre-suggestions ?hidden=${!listShown} role="listbox">
      ${
        listShown
          ? suggestions.map(
              (label, index) =>
                html`<button
                  type="button"
                  tabindex="-1"
                  class="genreField__suggestion${index === active ? " is-active" : ""}"
                  data-genre-suggestion=${label}
                  data-genre-suggestion-index=${String(index)}
                  @mousedown=${(event: MouseEvent) => {
                    event.preventDefault();
                    take(label);
                  }}
                  @mousemove=${() => {
                    if (state.active !== index) {
                      state.active = index;
                      options.rerender();
                    }
                  }}
                >
                  ${label}
                </button>`,
            )
          : nothing
      }
    </div>
  </div>`;
}
