// Timing run inside the page (with executeAsync): opens a large playlist and types
// into the search field, measuring the script and layout work of each step and the
// time until the next animation frame. A keystroke's script time (the input
// handler: search, sort and the redraw) is told apart from the style and layout
// that follow it. Its argument is the playlist's id; it
// answers with the figures in milliseconds.

export const TIMING_SCRIPT = `
const done = arguments[arguments.length - 1];
const playlistId = arguments[0];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  const selector = '[data-item-id="' + playlistId + '"]';
  for (let i = 0; i < 100 && !document.querySelector(selector); i++) await frame();
  await frame();
  const t0 = performance.now();
  document.querySelector(selector).click();
  for (;;) {
    await frame();
    if (document.querySelectorAll('#app .cards .card').length >= 2000) break;
    if (performance.now() - t0 > 20000) break;
  }
  document.body.offsetHeight;
  const openMs = performance.now() - t0;
  await frame();
  const cardsShown = document.querySelectorAll('#app .cards .card').length;
  // The interval between two frames of the window with nothing to do: the floor
  // under every "to the next frame" figure.
  const idle = [];
  for (let i = 0; i < 10; i++) {
    const before = performance.now();
    await frame();
    idle.push(performance.now() - before);
  }
  idle.sort((a, b) => a - b);
  const idleFrameMs = +idle[5].toFixed(1);
  const input = document.querySelector('[data-catalog-search-input]');
  input.focus();
  const keystrokes = [];
  for (const ch of 'naruto bleach 1') {
    await frame();
    const start = performance.now();
    input.value += ch;
    input.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }));
    const scriptMs = performance.now() - start;
    document.body.offsetHeight;
    const syncMs = performance.now() - start;
    await frame();
    const toFrameMs = performance.now() - start;
    // The cards beyond the first chunk follow on the next tasks.
    while ((document.querySelector('#app .cards')?.dataset.cardsPending ?? '0') !== '0') {
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    document.body.offsetHeight;
    keystrokes.push({ ch, scriptMs: +scriptMs.toFixed(2), syncMs: +syncMs.toFixed(2), toFrameMs: +toFrameMs.toFixed(2),
                      allMs: +(performance.now() - start).toFixed(2),
                      cards: document.querySelectorAll('#app .cards .card').length });
  }
  const sync = keystrokes.map((k) => k.syncMs).sort((a, b) => a - b);
  const median = sync[Math.floor(sync.length / 2)];
  input.value = '';
  input.dispatchEvent(new InputEvent('input', { bubbles: true }));
  document.querySelector('[data-crumb-id="home"]').click();
  done({ cardsShown, idleFrameMs, openMs: +openMs.toFixed(1), keystrokes, keystrokeMedianMs: median, keystrokeMaxMs: sync[sync.length - 1] });
})().catch((error) => done({ error: String(error) }));
`;
