// The program's window as the catalog tests drive it: started on the
// shared-memory renderer, optionally with a catalog stored through the back end,
// and the page helpers those tests share.
//
//   const { app, p } = await openWindow({ snapshot, helpers, ...startAppOptions });
//   p.js(script, ...args)   p.waitFor(script, ...args)   p.el(selector)
//   p.click(selector)       p.type(selector, text)       p.keys(...chords)
//   p.rightClick(selector, dy?)   p.rightClickAt(x, y, within?)
//   p.centreOf(selector)    p.hover(selector)            p.outside(selectors)
//   p.rightPress(selector)
//   await chooseLanguage(p, 'es_mx')

import assert from 'node:assert/strict';

import { startApp } from './harness.mjs';

// Under Xvfb the DMA-BUF renderer never ticks the compositor; the shared-memory
// renderer draws normally (see catalog/capture.mjs).
export const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

const KEY = {
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Escape: '\uE00C',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  End: '\uE010',
  Home: '\uE011',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  F10: '\uE03A',
};

export function page(session) {
  const waitFor = (script, ...args) => session.waitFor(script, { args });
  const el = async (selector) => {
    await waitFor('return !!document.querySelector(arguments[0])', selector);
    return session.findElement(selector);
  };
  const centreOf = (selector) =>
    session.execute(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
      selector,
    );
  // The page's contextmenu event at a point of the window, on whatever lies there once that is
  // inside `within` (the start-up screen fades out over the panel for a moment).
  const rightClickAt = async (x, y, within = '.cards-shell') => {
    await waitFor('return !!document.elementFromPoint(arguments[0], arguments[1])?.closest(arguments[2])', x, y, within);
    await session.execute(
      `document.elementFromPoint(arguments[0], arguments[1]).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: arguments[0], clientY: arguments[1], button: 2 }));`,
      x,
      y,
    );
  };
  return {
    js: (script, ...args) => session.execute(script, ...args),
    waitFor,
    el,
    centreOf,
    rightClickAt,
    async click(selector) {
      await session.click(await el(selector));
    },
    async type(selector, text) {
      await session.sendKeys(await el(selector), text);
    },
    // The contextmenu event at the element's centre, `dy` pixels lower (see contextMenuOn).
    rightClick: (selector, dy = 0) => contextMenuOn(session, selector, { dy }),
    async hover(selector) {
      await pointerActions(session, [{ ...toCentreOf(await el(selector)), duration: 0 }]);
    },
    // A real press of the right mouse button on the element's centre, which the
    // window takes as a press (the card takes the focus) and a context menu.
    async rightPress(selector) {
      await pointerActions(session, [
        { ...toCentreOf(await el(selector)), duration: 0 },
        { type: 'pointerDown', button: 2 },
        { type: 'pointerUp', button: 2 },
      ]);
    },
    // Real key presses to whatever has the focus; `chords` are lists of keys held together.
    async keys(...chords) {
      const actions = [];
      for (const chord of chords) {
        const list = Array.isArray(chord) ? chord : [chord];
        for (const key of list) actions.push({ type: 'keyDown', value: KEY[key] ?? key });
        for (const key of [...list].reverse()) actions.push({ type: 'keyUp', value: KEY[key] ?? key });
      }
      await session.command('DELETE', '/actions');
      await session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    // The selectors whose elements do not lie wholly inside the window.
    outside: (selectors) =>
      session.execute(
        `return arguments[0].filter((s) => { const e = document.querySelector(s); if (!e) return true; const r = e.getBoundingClientRect();
           return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight; });`,
        selectors,
      ),
  };
}

// A move of the mouse to the centre of an element (as findElement answers it),
// `x` and `y` pixels from it.
export const toCentreOf = (element, x = 0, y = 0) => ({ type: 'pointerMove', origin: { [ELEMENT_KEY]: element }, x, y });

// Real mouse actions, in order (pointerMove, pointerDown, pointerUp).
export async function pointerActions(session, actions) {
  await session.command('DELETE', '/actions');
  await session.command('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
}

// The page's contextmenu event at a point of the element, as the window delivers a
// right-click: the element's centre moved by (dx, dy), or `fromTop` pixels below its
// top edge (at most its middle) when given. The element is scrolled into view and the
// event sent only once that point shows it, measured, checked and sent in one script:
// measured in one call and sent in a later one, the point could land on a screen that
// was still fading over the panel, or beside an element still moving into place (the
// calendar's columns rise), and open another menu or none. A point that never shows
// the element fails with what lies there instead.
export async function contextMenuOn(session, selector, { dx = 0, dy = 0, fromTop = null } = {}) {
  const point = `const target = document.querySelector(arguments[0]);
    if (!target) return null;
    target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = target.getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2 + arguments[1]);
    const y = Math.round(arguments[3] === null ? r.top + r.height / 2 + arguments[2] : r.top + Math.min(r.height / 2, arguments[3]));
    const hit = document.elementFromPoint(x, y);`;
  const args = [selector, dx, dy, fromTop];
  try {
    await session.waitFor(
      `${point}
       if (!hit?.closest(arguments[0])) return false;
       hit.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));
       return true;`,
      { args },
    );
  } catch (error) {
    const seen = await session
      .execute(`${point} return hit ? hit.outerHTML.slice(0, 300) : 'nothing';`, ...args)
      .then((html) => html ?? 'no such element', (e) => `unreadable (${e.message})`);
    throw new Error(`${error.message}\n  ${selector} not under its own point; there lies: ${seen}`);
  }
}

// Waits until the page's start-up is over: the boot screen, which takes every
// press while the start-up loads run, has gone. As long as a first start may
// take on a busy machine (see harness.mjs).
export async function started(session) {
  await session.waitFor("return !document.getElementById('boot-screen') && !!document.querySelector('#app .layout');", {
    timeoutMs: 60000,
  });
}

// Picks a language through the settings page and comes back to the catalog (the
// settings screen is not under test here: its controls are pressed from script).
export async function chooseLanguage(p, code) {
  await p.click('[data-section="ajustes"]');
  await p.el('[data-settings-language-trigger]');
  await p.js(`document.querySelector('[data-settings-language-trigger]').click()`);
  await p.el(`[data-settings-language-option="${code}"]`);
  await p.js(`document.querySelector(arguments[0]).click()`, `[data-settings-language-option="${code}"]`);
  await p.click('[data-section="catalogo"]');
  await p.el('.cards');
}

// Starts the program and waits for the catalog. With a snapshot, the catalog is
// stored through the back end first and the page started again, so that its
// start-up loads it. `helpers` makes `p` (a test file's own page() over this one);
// other options go to startApp.
export async function openWindow({ snapshot, helpers = page, ...options } = {}) {
  const app = await startApp({ ...options, env: { ...WINDOW_ENV, ...options.env } });
  const p = helpers(app.session);
  try {
    await started(app.session);
    if (snapshot) {
      const reply = await app.session.invoke('catalog_persist_snapshot', { snapshot });
      assert.ok(reply.ok, JSON.stringify(reply.error));
      await p.js('window.__oldPage = true; location.reload();');
      // As long as a first start may take on a busy machine (see harness.mjs).
      await app.session.waitFor(
        "return !window.__oldPage && document.readyState === 'complete' && !!window.__brivanta__ && !document.getElementById('boot-screen') && !!document.querySelector('.cards');",
        { timeoutMs: 60000 },
      );
    }
  } catch (error) {
    await app.stop();
    throw error;
  }
  return { app, p };
}
