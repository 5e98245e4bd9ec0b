// Closes whatever a step left open over the page (context menu, dialogs, popups,
// the error report), one layer at a time through the page's own Escape order, and
// discards unsaved edits, so that a failed step does not make the next ones fail
// on clicks that land on its leftovers.

const OVERLAYS = [
  '[data-ctx-backdrop]',
  '.cal-monthPopup',
  '[data-calendar-form]',
  '[data-modal-backdrop]',
  '[data-confirm-delete]',
  '[data-confirm-discard-backdrop]',
  '[data-backend-error-backdrop]',
  '[data-settings-gallery-backdrop]',
  '[data-settings-cropper-backdrop]',
  '[data-notification-confirm-cancel]',
  '.profile-pins-modal',
].join(', ');

export async function cleanPage(session) {
  for (let round = 0; round < 12; round++) {
    const open = await session.execute(
      `if (!document.querySelector(arguments[0])) return false;
       const discard = document.querySelector('[data-confirm-discard-accept]');
       const report = document.querySelector('[data-backend-error-close]');
       if (discard) discard.click();
       else if (report) report.click();
       else (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
       return true;`,
      OVERLAYS,
    );
    if (!open) return;
    // The page draws on its next frame.
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 30)));');
  }
  throw new Error(`the page still shows an overlay: ${await session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.className).join(", ")', OVERLAYS)}`);
}
