import { html, nothing, type TemplateResult } from "lit-html";
import { abandonRefusedWrites, notStoredWrites, type NotStoredWrite } from "./catalog/persist";
import { saveFailureOf } from "./data/saveFailure";
import { registerEscapeLayer } from "./escapeOrder";
import { translate } from "./i18n/translate";
import { requestRender } from "./render";
import { refusalReasonText } from "./views/catalog";

// When the window's close meets writes the disk refused for good, the window comes
// back and asks: keep it (the default: the changes stay here and are tried again) or
// close without them. The window calls window.__brivantaChooseClose and closes only
// on "close"; Escape, and a page that goes, keep it.

export type CloseChoice = "keep" | "close";

interface OpenChoice {
  refused: NotStoredWrite[];
  promise: Promise<CloseChoice>;
  settle: (choice: CloseChoice) => void;
}

let open: OpenChoice | null = null;
// What waits for the question to be answered (an error report of the commands that
// run as the window comes back), so that the question keeps the focus.
let afterAnswer: (() => void)[] = [];

export function afterCloseChoice(work: () => void): void {
  if (open) afterAnswer.push(work);
  else work();
}

const KIND_KEYS: Readonly<Record<NotStoredWrite["kind"], string>> = {
  catalog: "closeChoice.kind.catalog",
  settings: "closeChoice.kind.settings",
  reminders: "closeChoice.kind.reminders",
  picture: "closeChoice.kind.picture",
};

// Asks once; a close tried again while the question stands gets the same answer.
export function chooseClose(): Promise<CloseChoice> {
  const refused = notStoredWrites();
  // Nothing left to name (stored meanwhile): the window stays, and the next close
  // flushes again.
  if (refused.length === 0) return Promise.resolve("keep");
  if (open) {
    open.refused = refused;
    requestRender();
    return open.promise;
  }
  let settle: (choice: CloseChoice) => void = () => {};
  const promise = new Promise<CloseChoice>((resolve) => (settle = resolve));
  open = { refused, promise, settle };
  requestRender();
  return promise;
}

function answer(choice: CloseChoice): void {
  const asked = open;
  if (!asked) return;
  open = null;
  if (choice === "close") abandonRefusedWrites();
  requestRender();
  asked.settle(choice);
  const waiting = afterAnswer;
  afterAnswer = [];
  for (const work of waiting) work();
}

export function isCloseChoiceOpen(): boolean {
  return open !== null;
}

// The back end's reason in the page's language where it is a known one; else its
// words as they came.
function reasonText(reason: string): string {
  const plain = saveFailureOf(reason).reason || reason;
  return refusalReasonText(plain);
}

function itemTemplate(write: NotStoredWrite): TemplateResult {
  const what = translate(KIND_KEYS[write.kind]);
  return html`<li class="closeChoice__item" data-close-choice-item=${write.kind}>
    <strong>${what}</strong>${write.reason === "" ? nothing : html` — ${reasonText(write.reason)}`}
  </li>`;
}

export function closeChoiceTemplate(): TemplateResult | typeof nothing {
  if (!open) return nothing;
  return html`<div class="confirm-backdrop confirm-backdrop--closeChoice dialog-veil" data-close-choice-backdrop>
    <div
      class="confirm confirm--closeChoice"
      role="dialog"
      aria-modal="true"
      aria-labelledby="close-choice-title"
      aria-describedby="close-choice-text"
      data-close-choice
    >
      <h3 class="confirm__title" id="close-choice-title">${translate("closeChoice.title")}</h3>
      <p class="confirm__text" id="close-choice-text">${translate("closeChoice.text")}</p>
      <ul class="closeChoice__list">
        ${open.refused.map(itemTemplate)}
      </ul>
      <div class="confirm__actions">
        <button type="button" class="glass-btn is-danger" data-close-choice-discard @click=${() => answer("close")}>
          ${translate("closeChoice.discard")}
        </button>
        <button
          type="button"
          class="glass-btn is-success"
          data-close-choice-keep
          data-autofocus
          @click=${() => answer("keep")}
        >
          ${translate("closeChoice.keep")}
        </button>
      </div>
    </div>
  </div>`;
}

export function installCloseChoice(): void {
  registerEscapeLayer("closeChoice", { isOpen: isCloseChoiceOpen, close: () => answer("keep") });
  if (typeof window !== "undefined") Object.assign(window, { __brivantaChooseClose: chooseClose });
}
