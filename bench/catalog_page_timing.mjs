// Timing runs inside the page (each with executeAsync; each answers with its figures
// in milliseconds, counted from the document's navigation start where it says so).
//
// "Painted" is the moment just after the next rendering update: a message posted
// from an animation frame callback is delivered once that frame has been drawn.
// Blocked stretches of the page are watched two ways: the longest gap between
// animation frames, and the long tasks WebKit reports where it has them.

const PRELUDE = `
const done = arguments[arguments.length - 1];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const painted = () => new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(0);
}));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function blockMonitor() {
  const gaps = [];
  let last = performance.now();
  let running = true;
  const tick = (now) => {
    gaps.push(now - last);
    last = now;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const longTasks = [];
  let observer = null;
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((entry) => entry.duration)));
    observer.observe({ type: 'longtask' });
  }
  return {
    stop() {
      running = false;
      observer?.disconnect();
      return {
        maxGapMs: +Math.max(0, ...gaps).toFixed(1),
        gapsOver100: gaps.filter((gap) => gap > 100).length,
        longTaskMs: observer ? +Math.max(0, ...longTasks).toFixed(1) : null,
      };
    },
  };
}
const round = (value) => (value === null || value === undefined ? null : +value.toFixed(2));
const cardsInGrid = () => document.querySelectorAll('#app .cards > .card').length;
// A field's value changed to a longer and a shorter part of the text by turns, with no
// input event, each change timed to the next painted frame.
async function fieldChanges(input, text) {
  const list = [];
  for (let i = 0; i <= text.length; i++) {
    await painted();
    const start = performance.now();
    input.value = text.slice(0, i % 2 ? i : text.length - i);
    list.push(round((await painted()) - start));
  }
  input.value = '';
  return list;
}
`;

// The document's own load figures: load event end and first contentful paint, and
// the page's start-up marks ("startup:<name>"), all from navigation start.
const LOAD_FIGURES = `
const loadFigures = () => {
  const navigation = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const marks = {};
  for (const mark of performance.getEntriesByType('mark'))
    if (mark.name.startsWith('startup:')) marks[mark.name.slice(8)] ??= round(mark.startTime);
  return { loadEventEndMs: round(navigation?.loadEventEnd), fcpMs: round(paint?.startTime), marks };
};
`;

// The plain browser's page: when it had loaded and painted, from navigation start.
// Answers {retry} in the document before a reload.
export const BARE_SCRIPT = `${PRELUDE}${LOAD_FIGURES}
if (window.__benchOldDocument) done({ retry: true });
else (async () => {
  while (document.readyState !== 'complete') await sleep(10);
  await painted();
  await sleep(200);
  const figures = loadFigures();
  done({ ...figures, readyMs: Math.max(figures.loadEventEndMs ?? 0, figures.fcpMs ?? 0) });
})().catch((error) => done({ error: String(error) }));
`;

// Runs in a document that is starting (after a reload): as soon as the playlist's
// tile is drawn it is clicked, and the first frame painted with its cards is timed
// from navigation start. The page is then watched for three more seconds. Answers
// {retry} in the document before the reload and {late} when the tile was already
// there (the script came in too late to time the start).
export const COLD_OPEN_SCRIPT = `${PRELUDE}${LOAD_FIGURES}
const playlistId = arguments[0];
const selector = '[data-item-id="' + playlistId + '"]';
if (window.__benchOldDocument) done({ retry: true });
else if (document.querySelector(selector)) done({ late: true });
else (async () => {
  const monitor = blockMonitor();
  let tile = null;
  while (!(tile = document.querySelector(selector))) {
    await frame();
    if (performance.now() > 120000) throw new Error('the playlist never appeared');
  }
  const tileMs = performance.now();
  tile.click();
  while (cardsInGrid() === 0 || !document.querySelector('#app .cards > .card[data-item-id^="big-"]')) await frame();
  const cardsMs = performance.now();
  const firstCardsMs = await painted();
  const cardsDrawn = cardsInGrid();
  await sleep(3000);
  const block = monitor.stop();
  done({ ...loadFigures(), tileMs: round(tileMs), cardsMs: round(cardsMs), firstCardsMs: round(firstCardsMs), cardsDrawn, block });
})().catch((error) => done({ error: String(error) }));
`;

// In a freshly started program: the playlist clicked as soon as its tile is drawn,
// then three seconds after its cards are painted.
export const FRESH_OPEN_SCRIPT = `${PRELUDE}
const playlistId = arguments[0];
(async () => {
  let tile = null;
  while (!(tile = document.querySelector('[data-item-id="' + playlistId + '"]'))) {
    await frame();
    if (performance.now() > 120000) throw new Error('the playlist never appeared');
  }
  tile.click();
  while (!document.querySelector('#app .cards > .card[data-item-id^="big-"]')) await frame();
  await painted();
  await sleep(3000);
  done({ cardsDrawn: cardsInGrid() });
})().catch((error) => done({ error: String(error) }));
`;

// From the shown playlist: back home, then the playlist opened again, several times;
// each open is timed from the click to the first frame painted with its cards.
export const WARM_OPEN_SCRIPT = `${PRELUDE}
const playlistId = arguments[0];
const times = arguments[1];
(async () => {
  const monitor = blockMonitor();
  const opens = [];
  for (let i = 0; i < times; i++) {
    document.querySelector('[data-crumb-id="home"]')?.click();
    while (document.querySelector('#app .cards > .card[data-item-id^="big-"]')) await frame();
    await painted();
    await sleep(300);
    const start = performance.now();
    document.querySelector('[data-item-id="' + playlistId + '"]').click();
    while (!document.querySelector('#app .cards > .card[data-item-id^="big-"]')) await frame();
    opens.push(round((await painted()) - start));
    await sleep(1000);
  }
  done({ opens, block: monitor.stop() });
})().catch((error) => done({ error: String(error) }));
`;

// Types into the search field and erases it again, one key per frame. Per key: the
// input handler's script time, with the style and layout it causes, and the time
// until the next frame is painted. Then the floor of a keystroke (below).
export const SEARCH_SCRIPT = `${PRELUDE}
const text = arguments[0];
(async () => {
  const input = document.querySelector('[data-catalog-search-input]');
  input.focus();
  const keys = [];
  const press = async (value, data, inputType) => {
    await painted();
    const start = performance.now();
    input.value = value;
    input.dispatchEvent(new InputEvent('input', { bubbles: true, data, inputType }));
    const scriptMs = performance.now() - start;
    document.body.offsetHeight;
    const syncMs = performance.now() - start;
    const paintedMs = (await painted()) - start;
    keys.push({ key: data ?? '\\u232b', scriptMs: round(scriptMs), syncMs: round(syncMs), paintedMs: round(paintedMs), cards: cardsInGrid() });
  };
  for (let i = 1; i <= text.length; i++) await press(text.slice(0, i), text[i - 1], 'insertText');
  for (let i = text.length - 1; i >= 0; i--) await press(text.slice(0, i), null, 'deleteContentBackward');
  // This page's floor of a keystroke: the focused field's own change, with no input
  // event, so no search and no redraw. The web view's shared-memory renderer sends
  // the whole window again after any change of a focused field; the same change with
  // the field unfocused shows the difference. (The bare page's field change is the
  // floor below it: BARE_FIELD_SCRIPT.)
  const fieldAlone = () => fieldChanges(input, text);
  const fieldFocused = await fieldAlone();
  input.blur();
  const fieldUnfocused = await fieldAlone();
  input.focus();
  done({ keys, fieldFocused, fieldUnfocused });
})().catch((error) => done({ error: String(error) }));
`;

// The floor of a keystroke: in a bare page (an input alone, BARE_FIELD_PAGE), the
// focused field's value changed as SEARCH_SCRIPT changes the search field's, each
// timed to the next painted frame.
export const BARE_FIELD_SCRIPT = `${PRELUDE}
const text = arguments[0];
(async () => {
  const input = document.querySelector('input');
  input.focus();
  const fieldFocused = await fieldChanges(input, text);
  done({ fieldFocused });
})().catch((error) => done({ error: String(error) }));
`;

// The bare page of that floor: an input field and nothing else.
export const BARE_FIELD_PAGE =
  '<!doctype html><meta charset="utf-8"><title>field</title><input type="search" aria-label="field" style="margin:16px;width:320px;font:14px sans-serif">';

// Scrolls the grid one step per frame (a wheel's pace), then jumps to random places
// (a scroll bar dragged), and gives the intervals between frames meanwhile. Three
// floors are measured in the same window: the idle interval, the interval when each
// frame repaints one small thing (the page title's text changes), which is what any
// small change on the page costs to draw, and the interval when each frame repaints
// the whole window. After each jump the cards in view must be drawn.
export const SCROLL_SCRIPT = `${PRELUDE}
const steps = arguments[0];
(async () => {
  const shell = document.querySelector('#app .cards-shell');
  const intervals = async (count, move) => {
    const list = [];
    let last = null;
    for (let i = 0; i < count; i++) {
      const now = await new Promise((resolve) => requestAnimationFrame(resolve));
      if (last !== null) list.push(now - last);
      last = now;
      move(i);
    }
    return list.map(round);
  };
  shell.scrollTop = 0;
  await painted();
  const idle = await intervals(30, () => {});
  const title = document.querySelector('#app .title');
  const titleText = title.textContent;
  const repaint = await intervals(40, (i) => { title.textContent = titleText + (i % 2 ? '' : ' '); });
  title.textContent = titleText;
  // A change of the root's background (hidden under the page) repaints the whole window:
  // what a scroll step of the panel costs in the shared-memory renderer, whatever is drawn.
  const root = document.documentElement.style;
  const full = await intervals(40, (i) => { root.backgroundColor = i % 2 ? '' : '#070a13'; });
  root.backgroundColor = '';
  const wheel = await intervals(steps, () => { shell.scrollTop += 120; });
  let seed = 7;
  const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
  let emptyViews = 0;
  const jump = await intervals(steps, () => {
    const grid = shell.querySelector('.cards');
    const rect = shell.getBoundingClientRect();
    const inView = [...grid.children].some((card) => {
      const box = card.getBoundingClientRect();
      return box.bottom > rect.top && box.top < rect.bottom;
    });
    if (!inView && shell.scrollTop > 0) emptyViews += 1;
    shell.scrollTop = random() * (shell.scrollHeight - shell.clientHeight);
  });
  shell.scrollTop = 0;
  await painted();
  done({ idle, repaint, full, wheel, jump, emptyViews, maxCardsInGrid: cardsInGrid() });
})().catch((error) => done({ error: String(error) }));
`;

// Applies filters and sort orders through the toolbar, each timed from the click or
// change to the next painted frame.
export const FILTER_SCRIPT = `${PRELUDE}
(async () => {
  const changes = [];
  const timed = async (name, act) => {
    await painted();
    const start = performance.now();
    act();
    const scriptMs = performance.now() - start;
    document.body.offsetHeight;
    const syncMs = performance.now() - start;
    const paintedMs = (await painted()) - start;
    changes.push({ name, scriptMs: round(scriptMs), syncMs: round(syncMs), paintedMs: round(paintedMs), cards: cardsInGrid() });
  };
  const select = (selector, value) => {
    const element = document.querySelector(selector);
    element.value = value;
    element.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const filter = async (name, set) => {
    document.querySelector('[data-catalog-filters-toggle]').click();
    await painted();
    set();
    await timed(name, () => document.querySelector('[data-catalog-filters-apply]').click());
  };
  for (let pass = 0; pass < 2; pass++) {
    await filter('status finished', () => select('[data-catalog-filter-status]', 'finished'));
    await filter('status all', () => select('[data-catalog-filter-status]', 'all'));
    await filter('kind movie', () => select('[data-catalog-filter-kind]', 'movie'));
    await filter('kind all', () => select('[data-catalog-filter-kind]', 'all'));
    await timed('sort max episodes', () => select('[data-catalog-sort-select]', 'max_caps_desc'));
    await timed('sort title', () => select('[data-catalog-sort-select]', 'title_asc'));
    await timed('sort recent', () => select('[data-catalog-sort-select]', 'updated_desc'));
  }
  done({ changes });
})().catch((error) => done({ error: String(error) }));
`;
