import { html, nothing, type TemplateResult } from "lit-html";
import { classMap } from "lit-html/directives/class-map.js";
import { live } from "lit-html/directives/live.js";

// The title editor of a form dialog (the card editor and the calendar form): a text
// area that reads as the dialog's heading until it is pressed, then edits the name.

export interface TitleEditorState {
  editing: boolean;
  // Set when the editor was just made editable: the next draw focuses it.
  focusOnDraw: boolean;
}

export interface TitleEditorOptions {
  variant: string; // data-title-editor: "modal" or "calendar_form"
  state: TitleEditorState;
  value: string;
  placeholder: string;
  singleLine: boolean;
  series: boolean;
  invalid: boolean;
  // Every input while editing, with the text as typed.
  onInput: (value: string) => void;
  // Leaving the editor, with the trimmed text.
  onCommit: (trimmed: string) => void;
  // Called when the required mark goes because the text is no longer blank.
  onValid: () => void;
  // Enter while editing: the name is written, then the dialog saves.
  onSubmit: () => void;
  rerender: () => void;
}

function startEditing(options: TitleEditorOptions): void {
  options.state.editing = true;
  options.state.focusOnDraw = true;
  options.rerender();
}

export function titleEditorTemplate(options: TitleEditorOptions): TemplateResult {
  const { state } = options;
  const onPress = (event: PointerEvent) => {
    if (state.editing) return;
    event.preventDefault();
    startEditing(options);
  };
  const onInput = (event: Event) => {
    const editor = event.target as HTMLTextAreaElement;
    if (options.singleLine) {
      const single = editor.value.replace(/[\r\n]+/g, " ");
      if (single !== editor.value) editor.value = single;
    } else {
      editor.style.height = "auto";
      editor.style.height = `${Math.max(editor.scrollHeight, 48)}px`;
    }
    editor.classList.toggle("is-empty", editor.value.trim() === "");
    if (editor.value.trim() !== "" && editor.classList.contains("is-required-invalid")) {
      editor.classList.remove("is-required-invalid");
      editor.removeAttribute("data-required-invalid");
      options.onValid();
    }
    options.onInput(editor.value);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const editor = event.target as HTMLTextAreaElement;
    if (!state.editing) {
      // From the keyboard, Enter or F2 on the focused heading starts editing it.
      if (event.key === "Enter" || event.key === "F2") {
        event.preventDefault();
        startEditing(options);
      }
      return;
    }
    if (event.key === "Escape" || (event.key === "Enter" && !event.shiftKey)) {
      event.preventDefault();
      event.stopPropagation();
      // Editing ends and the name is written; the focus stays on the heading so the
      // keyboard can go on. Enter then saves, as it does in any other field of a form.
      editor.blur();
      editor.focus();
      if (event.key === "Enter") options.onSubmit();
    }
  };
  const onBlur = (event: FocusEvent) => {
    if (!state.editing) return;
    const editor = event.target as HTMLTextAreaElement;
    options.onCommit(editor.value.trim());
    state.editing = false;
    options.rerender();
  };
  return html`<textarea
    class=${classMap({
      modal__titleEditor: true,
      modal__title: true,
      "modal__title--anime": options.series,
      "is-editing": state.editing,
      "is-empty": options.value.trim() === "",
      "is-required-invalid": options.invalid,
    })}
    rows="1"
    spellcheck="false"
    ?readonly=${!state.editing}
    data-title-editor=${options.variant}
    data-title-single-line=${options.singleLine ? "1" : "0"}
    data-title-fallback=${options.placeholder}
    data-required-invalid=${options.invalid ? "1" : nothing}
    placeholder=${options.placeholder}
    .value=${live(options.value)}
    @pointerdown=${onPress}
    @input=${onInput}
    @keydown=${onKeyDown}
    @blur=${onBlur}
  ></textarea>`;
}

// After a draw: a title editor that was just made editable gets the focus with the
// caret at its end.
export function focusTitleEditorAfterDraw(root: ParentNode, variant: string, state: TitleEditorState): void {
  if (!state.focusOnDraw) return;
  state.focusOnDraw = false;
  const editor = root.querySelector<HTMLTextAreaElement>(`[data-title-editor="${variant}"]`);
  if (!editor) return;
  editor.focus();
  editor.setSelectionRange(editor.value.length, editor.value.length);
}
