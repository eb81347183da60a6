// Head to head on real simulator data: halcyra-sim replaying a telemetry recording made by
// the simulator (one car leaving the pits at the Red Bull Ring; its lap counter stays 0, it
// never sets a lap time, and the recording carries no per-car arrays, so the player's car
// has position 0), the real program under Xvfb, Chromium on the browser source. The widget
// shows the player's row without lap times and the no-rival message, frame after frame.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { PROGRAM, TESTDATA_DIR, createRun, sleep } = require('./support/processes');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { storeDesktopSettings } = require('./support/desktop_storage');

const RECORDING = path.join(TESTDATA_DIR, 'irsdk', 'spielberg_gt4_recording.ibt');

const run = createRun('h2h-realdata');
let browser;
let page;

before(async () => {
  await run.isolate();
  await run.display();
  await run.sim(['--ibt', RECORDING]);
  // What the overlay manager pushes at start; the page's own storage holds the same.
  storeDesktopSettings(run, { general: { language: 'en' }, h2h: { enabled: true } });
  await run.program(PROGRAM);
  browser = await launch();
  page = await openStreamPage(browser, run, 'h2h',
    { init: [`localStorage.setItem('halcyra.settings.v1', '{"general":{"language":"en"},"h2h":{"enabled":true}}')`] });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('a recording without a timed lap: the player\'s row, no lap time, no rival', async () => {
  for (let i = 0; i < 10; i++) {
    const shown = await page.evaluate(() => ({
      frame: HC.frame,
      heads: Array.from(document.querySelectorAll('#hd .lap'), (h) => h.textContent),
      rows: Array.from(document.querySelectorAll('#rows .row'), (r) => r.textContent),
      empty: (document.querySelector('#rows .empty') || {}).textContent,
    }));
    const me = shown.frame.cars.find((c) => c.idx === shown.frame.player.carIdx);
    assert.deepStrictEqual([me.pos, me.lap, me.lastLap, shown.frame.player.lap, shown.frame.player.lapLast], [0, 0, null, 0, null]);
    assert.deepStrictEqual(shown.heads, ['', '', '', '']);
    assert.deepStrictEqual(shown.rows, [`P–${me.name.split(' ').slice(1).join(' ').toUpperCase()}${me.number}`]);
    assert.strictEqual(shown.empty, 'No rival close to you');
    await sleep(300);
  }
  assert.deepStrictEqual(page.errors, []);
});
