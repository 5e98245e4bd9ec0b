import { html, nothing, type TemplateResult } from "lit-html";
import { translate } from "../i18n/translate";
import { renderBackendErrorLayer } from "../render";
import type { BackendErrorState } from "../store";

const COPIED_MS = 1500;
let copiedTimer: ReturnType<typeof setTimeout> | null = null;

function cancelCopiedTimer(): void {
  if (copiedTimer !== null) clearTimeout(copiedTimer);
  copiedTimer = null;
}

export function openBackendErrorReport(state: BackendErrorState, report: string): void {
  const trimmed = report.trim();
  state.isOpen = true;
  state.report = trimmed !== "" ? trimmed : translate("backendError.emptyReport");
  state.copied = false;
  cancelCopiedTimer();
  renderBackendErrorLayer();
}

export function closeBackendErrorReport(state: BackendErrorState): void {
  state.isOpen = false;
  state.copied = false;
  cancelCopiedTimer();
  renderBackendErrorLayer();
}

// Copies through the asynchronous clipboard, or through a hidden text area and the
// document's copy command where the clipboard is not offered.
export async function copyText(text: string): Promise<void> {
  if (typeof navigator !== "undefined" && navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.style.position = "fixed";
  area.style.left = "-9999px";
  document.body.appendChild(area);
  try {
    area.select();
    if (!document.execCommand("copy")) throw new Error("copy command failed");
  } finally {
    area.remove();
  }
}

export async function copyBackendErrorReport(state: BackendErrorState): Promise<void> {
  if (state.report.trim() === "" || state.report === translate("backendError.emptyReport")) return;
  try {
    await copyText(state.report);
  } catch (error) {
    console.error("copy backend error report failed", error);
    return;
  }
  state.copied = true;
  renderBackendErrorLayer();
  cancelCopiedTimer();
  copiedTimer = setTimeout(() => {
    copiedTimer = null;
    state.copied = false;
    renderBackendErrorLayer();
  }, COPIED_MS);
}

export function backendErrorTemplate(state: BackendErrorState): TemplateResult | typeof nothing {
  if (!state.isOpen) return nothing;
  const title = translate("backendError.title");
  return html`<div
    class="backendError-backdrop dialog-veil"
    data-backend-error-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeBackendErrorReport(state);
    }}
  >
    <section class="backendError-dialog dialog-panel" role="dialog" aria-modal="true" aria-label=${title}>
      <header class="backendError-header">
        <h2 class="backendError-title">${title}</h2>
        <p class="backendError-subtitle">${translate("backendError.subtitle")}</p>
      </header>
      <pre class="backendError-report">${state.report}</pre>
      <footer class="backendError-actions">
        <button
          type="button"
          class="backendError-btn is-primary"
          data-backend-error-copy
          @click=${() => copyBackendErrorReport(state)}
        >
          ${state.copied ? translate("backendError.copied") : translate("backendError.copy")}
        </button>
        <button
          type="button"
          class="backendError-btn"
          data-backend-error-close
          @click=${() => closeBackendErrorReport(state)}
        >
          ${translate("backendError.close")}
        </button>
      </footer>
    </section>
  </div>`;
}
