// The window and document listeners of the page's screens live as long as the page.
// They are added with this signal, so a test that boots the page again can end the
// listeners of the page it booted before.

const controller = new AbortController();

export const pageListeners: AddEventListenerOptions = { signal: controller.signal };

export function endPageListeners(): void {
  controller.abort();
}
