// Where the keyboard's focus is, on top of the shared page helpers (window.mjs):
//   const k = focusChecks(p);
//   await k.expectFocus(selector, why)   await k.expectRing(why)
//   await k.tabTo(selector, { back, max })   await k.pressTo(key, selector, max)

import assert from 'node:assert/strict';

export function focusChecks(p) {
  const focused = () =>
    p.js(`const a = document.activeElement;
      if (!a || a === document.body) return 'body';
      return a.tagName.toLowerCase() + (a.className ? '.' + String(a.className).trim().split(/\\s+/).join('.') : '') +
        ['itemId', 'section', 'crumbId'].map((k) => (a.dataset[k] ? '[' + k + '=' + a.dataset[k] + ']' : '')).join('');`);
  const focusMatches = (selector) => p.js(`return !!document.activeElement?.matches(arguments[0])`, selector);
  return {
    focused,
    async expectFocus(selector, why) {
      // Focus moves with the frame that draws the change; wait for that frame.
      try {
        await p.waitFor(`return !!document.activeElement?.matches(arguments[0])`, selector);
      } catch {
        assert.fail(`${why}: the focus is on ${await focused()}, not ${selector}`);
      }
    },
    // Presses Tab (or Shift+Tab) until the focus reaches the selector; answers the stops on the way.
    async tabTo(selector, { back = false, max = 40 } = {}) {
      const stops = [];
      for (let i = 0; i < max; i++) {
        if (await focusMatches(selector)) return stops;
        await p.keys(back ? ['Shift', 'Tab'] : 'Tab');
        stops.push(await focused());
      }
      assert.fail(`Tab never reached ${selector}: ${stops.join(' > ')}`);
    },
    // Presses a key until the focus reaches the selector (for the move's targets).
    async pressTo(key, selector, max = 12) {
      for (let i = 0; i < max; i++) {
        await p.keys(key);
        if (await focusMatches(selector)) return;
      }
      assert.fail(`${key} never reached ${selector}; the focus is on ${await focused()}`);
    },
    // The focused control draws the page's one focus ring: a solid 3 px outline.
    async expectRing(why) {
      const ring = await p.js(
        `const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth, s.outlineColor];`,
      );
      assert.deepEqual(ring.slice(0, 2), ['solid', '3px'], `${why}: ${await focused()} draws ${ring.join(' ')}`);
    },
  };
}
