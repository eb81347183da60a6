'use strict';
// The widget pages in the run modes besides the stream: the overlay manager's preview
// (?embed: demo frames, shown even when disabled), a plain browser (demo frames, the
// section's enabled decides) and the desktop window (frames from the native "telemetry"
// event through the real bridge over a stand-in host channel, the window sized to the
// widget).

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeFrame, makeCar } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// What a page shows, in a few words: its root's display and one text that proves it drew.
const PROBES = {
  fuel: () => ({ display: getComputedStyle(document.getElementById('root')).display, text: document.getElementById('fuel').textContent }),
  session: () => ({ display: getComputedStyle(document.getElementById('root')).display, text: document.getElementById('track').textContent }),
};

const desktopFrame = () => {
  const frame = makeFrame({ playerIdx: 0, cars: [makeCar(0), makeCar(1)] });
  frame.player.fuelLevel = 42;
  return frame;
};

const cases = [
  { page: 'fuel', query: '?embed', stored: { fuel: { enabled: false } }, expect: { display: 'block', text: /^\d+\.\d\d$/ } },
  { page: 'fuel', query: '', expect: { display: 'block', text: /^\d+\.\d\d$/ } },
  { page: 'fuel', query: '', stored: { fuel: { enabled: false } }, expect: { display: 'none' } },
  { page: 'fuel', desktop: true, expect: { display: 'block', text: /^42\.00$/, width: 400 } },
  { page: 'session', query: '?embed', expect: { display: 'block', text: /^Demo Circuit$/ } },
  { page: 'session', query: '', expect: { display: 'none' } },
  { page: 'session', query: '', stored: { session: { enabled: true } }, expect: { display: 'block', text: /^Demo Circuit$/ } },
  { page: 'session', desktop: true, stored: { session: { enabled: true } }, expect: { display: 'block', text: /^Stage Ring$/, width: 278 } },
  { page: 'session', desktop: true, expect: { display: 'none', width: 8 } },
];

for (const c of cases) {
  const mode = c.desktop ? 'desktop' : c.query === '?embed' ? 'embed' : 'browser';
  test(`${c.page} in ${mode} mode${c.stored ? ' with ' + JSON.stringify(c.stored) : ''}`, async () => {
    const options = { query: c.query, desktop: c.desktop, record: c.stored, viewport: { width: 800, height: 600 }, deviceScaleFactor: 1 };
    await closing(openWidget(browser, c.page, options), async (widget) => {
      if (c.desktop) await widget.native(desktopFrame());
      const shown = await widget.page.evaluate(PROBES[c.page]);
      assert.equal(shown.display, c.expect.display);
      if (c.expect.text) assert.match(shown.text, c.expect.text);
      if (c.expect.width) {
        // The page may size its window more than once on its way (shown at start, then
        // hidden by the frame): wait for the size it settles on, then check it.
        await widget.page.waitForFunction((width) => {
          const sizes = window.__sent.filter((m) => m.kind === 'setSize');
          return sizes.length > 0 && sizes[sizes.length - 1].width === width;
        }, c.expect.width, { timeout: 5000 }).catch(() => {});
        assert.equal((await widget.lastSize() || [])[0], c.expect.width);
      }
    });
  });
}

// Desktop windows of widgets their settings hide: the page stops listening to the live
// frames (so the host sends it none) and hides its root at once, and listens again once
// shown; a page with a frame listener of its own keeps listening. The page as the program
// loads it, with nothing of the test listening to its frames.
describe('desktop: the live frames of a hidden widget', () => {
  const { FAKE_HOST } = require('./support/browser');
  const { startStage } = require('./support/stream_stage');
  async function openDesktopPage(id, use) {
    const stage = await startStage();
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    try {
      await context.addInitScript({ content: FAKE_HOST });
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${stage.port}/widgets/${id}.html`);
      await page.waitForFunction(() => window.__sent.some((m) => m.kind === 'listening' && m.event === 'edit-mode'));
      await use(page);
    } finally {
      await context.close();
      await stage.close();
    }
  }
  // Whether the page listens to the frames now (the last word it sent the host), its root's
  // display, and whether a frame handed over now reaches the page.
  const state = (page) => page.evaluate((frame) => {
    const said = window.__sent.filter((m) => m.kind === 'listening' && m.event === 'telemetry');
    const before = HC.frame;
    window.__HALCYRA_INTERNAL__.dispatch('telemetry', Object.assign({}, frame, { sessionTimeOfDay: Math.random() }));
    return { listening: said.length > 0 && said[said.length - 1].on, display: document.getElementById('root').style.display,
      reached: HC.frame !== before };
  }, desktopFrame());
  const save = (page, section) => page.evaluate((s) => HC.saveSettings(s), section);

  test('enabled, disabled, enabled again (wind)', () => openDesktopPage('wind', async (page) => {
    assert.deepEqual(await state(page), { listening: true, display: '', reached: true }, 'enabled');
    await save(page, { wind: { enabled: false } });
    assert.deepEqual(await state(page), { listening: false, display: 'none', reached: false }, 'disabled');
    await save(page, { wind: { enabled: true } });
    assert.deepEqual(await state(page), { listening: true, display: '', reached: true }, 'enabled again');
  }));

  test('disabled from the start (session): hidden before any frame, never listening', () => openDesktopPage('session', async (page) => {
    assert.equal(await page.evaluate(() => window.__sent.some((m) => m.kind === 'listening' && m.event === 'telemetry')), false);
    assert.deepEqual(await state(page), { listening: false, display: 'none', reached: false });
  }));

  test('a page with a frame listener of its own listens while disabled (pit stop)', () => openDesktopPage('pitstop', async (page) => {
    await save(page, { pitstop: { enabled: false } });
    assert.equal((await state(page)).listening, true);
    assert.equal((await state(page)).reached, true);
  }));
});
