'use strict';
// The widget pages in the run modes besides the stream: the overlay manager's preview
// (?embed: demo frames, shown even when disabled), a plain browser (demo frames, the
// section's enabled decides) and the desktop window (frames from the native "telemetry"
// event through the real bridge over a stand-in host channel, the window sized to the
// widget).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launch, FAKE_HOST } = require('./support/browser');
const { makeFrame, makeCar } = require('./support/stream_stage');

const KEY = 'halcyra.settings.v1';

let server;
let browser;
before(async () => { server = await startServer(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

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
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    const errors = [];
    try {
      if (c.desktop) await context.addInitScript(FAKE_HOST);
      if (c.stored) await context.addInitScript(`localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(JSON.stringify(c.stored))});`);
      const page = await context.newPage();
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(`${server.origin}/widgets/${c.page}.html${c.query || ''}`);
      if (c.desktop) {
        // The page listens from the end of its parsing on (goto waits for the load).
        await page.evaluate((frame) => window.__HALCYRA_INTERNAL__.dispatch('telemetry', frame), desktopFrame());
      }
      await page.waitForFunction(() => window.HC && HC.frame);
      const shown = await page.evaluate(PROBES[c.page]);
      assert.equal(shown.display, c.expect.display);
      if (c.expect.text) assert.match(shown.text, c.expect.text);
      if (c.expect.width) {
        await page.waitForFunction(() => window.__sent.some((m) => m.kind === 'setSize'), null, { timeout: 5000 });
        const size = await page.evaluate(() => window.__sent.filter((m) => m.kind === 'setSize').pop());
        assert.equal(size.width, c.expect.width);
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}
