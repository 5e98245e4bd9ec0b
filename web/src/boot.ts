// The boot screen that covers the first render and the start-up loads.

export const BOOT_FADE_MS = 260;

let removalTimer: ReturnType<typeof setTimeout> | null = null;

function bootScreen(): HTMLElement | null {
  return document.getElementById("boot-screen");
}

// Whether the boot screen still covers the page: shown and not fading.
export function bootScreenCovers(): boolean {
  return bootScreen()?.dataset.state === "loading";
}

export function showBootScreen(): void {
  if (removalTimer !== null) {
    clearTimeout(removalTimer);
    removalTimer = null;
  }
  const screen = bootScreen();
  if (screen) screen.dataset.state = "loading";
}

// Fades the screen and removes it once the fade is over; a second call restarts the delay.
export function fadeBootScreen(): void {
  const screen = bootScreen();
  if (!screen) return;
  screen.dataset.state = "fading";
  screen.setAttribute("aria-busy", "false");
  if (removalTimer !== null) clearTimeout(removalTimer);
  removalTimer = setTimeout(() => {
    removalTimer = null;
    bootScreen()?.remove();
  }, BOOT_FADE_MS);
}

// Replaces the page by a plain-text account of a failed start. The look is set
// through the CSSOM because the page's security policy refuses inline styles.
export function showBootstrapError(error: unknown): void {
  const root = document.getElementById("app");
  if (!root) return;
  const block = document.createElement("div");
  block.className = "bootstrap-error";
  block.style.padding = "16px";
  block.style.color = "#fff";
  block.style.background = "#0b1220";
  block.style.font = "600 14px/1.4 system-ui,sans-serif";
  const message = error instanceof Error ? error.message : String(error);
  block.textContent = `Bootstrap error: ${message}`;
  root.replaceChildren(block);
}
