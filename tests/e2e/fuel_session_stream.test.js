// The fuel and session info widgets as browser sources: the real program under Xvfb, its
// telemetry loop reading a generated race from halcyra-sim (run ten times as fast, with a
// player who stops for fuel on lap 5), and Debian's Chromium on "/widgets/fuel.html?stream"
// and "/widgets/session.html?stream" of the livestream server. The fuel page's tank and the
// laps it counts follow the frames it handled, across the stop: the crossing on pit road
// and the lap with the refuel are not counted. The session rows are those of the frame it
// handled last, in the race and in a timed practice session.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun, waitUntil } = require('./support/processes');
const { FRAME_RECORDER_JS, fuelModel, readFuelPage } = require('./support/fuel');
const { expectedSession, readSessionPage } = require('./support/session');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');
const { storeDesktopSettings } = require('./support/desktop_storage');

const run = createRun('fuel-session-stream');
let sim;
let browser;
let fuelPage;
let sessionPage;

// The session widget is off by default: the record the overlay manager pushes at start turns
// it on; the browser source's own storage holds the same until the push arrives.
const SETTINGS = { general: { language: 'en' }, session: { enabled: true } };
const SETTINGS_JS = `localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify(SETTINGS))});`;

// The program and the pages first, then the simulator, so that the pages see the race
// from its first frame (lap 4, a lap before the player's stop).
before(async () => {
  await run.isolate();
  await run.display();
  storeDesktopSettings(run, SETTINGS);
  await run.program(PROGRAM);
  browser = await launch();
  const options = { viewport: { width: 700, height: 500 }, init: [SETTINGS_JS, FRAME_RECORDER_JS],
    until: () => window.HC && HC.frame && HC.frame.connected === false, awaiting: 'handle a frame of no simulator' };
  fuelPage = await openStreamPage(browser, run, 'fuel', options);
  sessionPage = await openStreamPage(browser, run, 'session', options);
  sim = await run.sim(['--race', '--cars', '22', '--seed', '7369', '--player-idx', '1', '--time-scale', '10']);
  for (const page of [fuelPage, sessionPage]) {
    await page.waitForFunction(() => window.HC && HC.frame && HC.frame.connected === true, null, { timeout: 20000 });
  }
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

function assertFuelMatches(shown) {
  const expected = fuelModel(shown.frames);
  assert.ok(expected, 'the page handled no frame with a fuel level');
  assert.deepStrictEqual(
    { fuel: shown.fuel, labels: shown.labels, perLap: shown.perLap },
    { fuel: expected.fuel, labels: expected.labels, perLap: expected.perLap });
  if (expected.lapsLeft !== null) assert.ok(shown.items.endsWith(`${expected.lapsLeft} LEFT`), shown.items);
  return expected;
}

test('fuel: the tank and the laps counted follow the frames, across a stop with refuelling', async () => {
  // Wait for the stop (a line crossing on pit road, then a lap in which fuel was added)
  // and a lap counted after it: about 50 s at ten times the speed.
  const seen = await waitUntil(async () => {
    const shown = await fuelPage.evaluate(readFuelPage);
    const model = fuelModel(shown.frames);
    const kinds = model ? model.crossings : [];
    const pit = kinds.indexOf('onPitRoad');
    const refuel = kinds.indexOf('fuelAdded', pit);
    return pit >= 0 && refuel > pit && kinds.indexOf('recorded', refuel) > refuel && shown;
  }, 240000, 'a stop and a lap counted after it', 250);
  const expected = assertFuelMatches(seen);
  assert.strictEqual(seen.cap, '/ 104.0');
  for (const used of expected.history) assert.ok(used > 2 && used < 5, `a lap of ${used} L`);
  // Later frames match too.
  for (let i = 0; i < 5; i++) assertFuelMatches(await fuelPage.evaluate(readFuelPage));
  await saveShot(fuelPage, 'fuel-race');
});

test('session: the rows of the frame handled last, race and then a timed practice', async () => {
  for (let i = 0; i < 5; i++) {
    const shown = await sessionPage.evaluate(readSessionPage);
    const { frame, ...drawn } = shown;
    assert.deepStrictEqual(drawn, expectedSession(frame));
    assert.strictEqual(drawn.title, 'RACE');
    assert.deepStrictEqual(drawn.rows.map((r) => r.label),
      ['Laps', 'Position', 'Best lap', 'Last lap', 'Track temperature', 'Air temperature', 'SoF', 'Incidents']);
  }
  await saveShot(sessionPage, 'session-race');

  await sim.command('session practice');
  await sessionPage.waitForFunction(() => document.getElementById('title').textContent === 'PRACTICE', null, { timeout: 10000 });
  for (let i = 0; i < 5; i++) {
    const { frame, ...drawn } = await sessionPage.evaluate(readSessionPage);
    assert.deepStrictEqual(drawn, expectedSession(frame));
    assert.strictEqual(drawn.rows[0].label, 'Session time');
  }
  await saveShot(sessionPage, 'session-practice');
  // The fuel page: the new session's lap numbers start again; nothing is counted across.
  assertFuelMatches(await fuelPage.evaluate(readFuelPage));
});
