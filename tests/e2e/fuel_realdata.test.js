// The fuel widget on real simulator data: halcyra-sim replaying a telemetry recording (56 s
// of a GT4 car leaving the pits at the Red Bull Ring, in a loop), the real program under
// Xvfb, Chromium on the browser source. What the page must show is worked out from the
// recording's own rows (read straight off the file) and from the frames the page handled:
// the tank follows the recording's fuel level, the capacity is the recording's; the lap
// number never moves on in the recording, not even where the replay starts over with the
// tank full again, so no lap is counted; once 15 % of a lap is covered the first-lap
// estimate shows, and it starts over with the replay.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { PROGRAM, TESTDATA_DIR, createRun, waitUntil } = require('./support/processes');
const { FRAME_RECORDER_JS, fuelModel, readFuelPage } = require('./support/fuel');
const { readRecording } = require('./support/recording');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');

const RECORDING = path.join(TESTDATA_DIR, 'irsdk', 'spielberg_gt4_recording.ibt');
const recording = readRecording(RECORDING);

const run = createRun('fuel-realdata');
let browser;
let page;

// The program and the page first, then the replay, so that the page sees it from its
// first row.
before(async () => {
  await run.isolate();
  await run.display();
  await run.program(PROGRAM);
  browser = await launch();
  page = await openStreamPage(browser, run, 'fuel', { viewport: { width: 600, height: 400 }, init: [FRAME_RECORDER_JS],
    until: () => window.HC && HC.frame && HC.frame.connected === false, awaiting: 'handle a frame of no simulator' });
  await run.sim(['--ibt', RECORDING]);
  await page.waitForFunction(() => window.HC && HC.frame && HC.frame.connected === true, null, { timeout: 20000 });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

// The recording's fuel levels as the frames carry them: rounded to four decimals.
const fuelLevels = new Set();
for (let row = 0; row < recording.rows; row++) fuelLevels.add(Math.round(recording.value(row, 'FuelLevel') * 10000) / 10000);

function check(shown) {
  const frames = shown.frames.filter((f) => typeof f.fuel === 'number');
  assert.ok(frames.length > 0, 'the page handled no frame with a fuel level');
  for (const f of frames) assert.ok(fuelLevels.has(f.fuel), `a fuel level of ${f.fuel} L is no row of the recording`);
  const expected = fuelModel(shown.frames);
  assert.deepStrictEqual(expected.history, [], 'a lap was counted');
  assert.deepStrictEqual({ fuel: shown.fuel, labels: shown.labels, perLap: shown.perLap },
    { fuel: expected.fuel, labels: ['AVG 1', 'MAX', 'LAST'], perLap: expected.perLap });
  assert.strictEqual(shown.perLap[1], shown.perLap[0], 'max is the estimate');
  assert.strictEqual(shown.perLap[2], shown.perLap[0], 'last is the estimate');
  return expected;
}

test('the recording\'s lap number never moves on, so no lap can be counted', () => {
  const laps = new Set();
  for (let row = 0; row < recording.rows; row++) laps.add(recording.value(row, 'Lap'));
  assert.deepStrictEqual([...laps], [0]);
  assert.ok(recording.value(recording.rows - 1, 'FuelLevel') < recording.value(0, 'FuelLevel') - 0.5,
    'the replay starts over with more fuel than it ends with');
});

test('tank, capacity and consumption follow the recording, through the estimate and a new loop', async () => {
  const capacity = Number(recording.sessionValue('DriverCarFuelMaxLtr'));
  // The estimate, once 15 % of the lap is covered (about 36 s into the replay).
  const estimated = await waitUntil(async () => {
    const shown = await page.evaluate(readFuelPage);
    return shown.perLap[0] !== '--' && shown;
  }, 120000, 'the first-lap estimate', 250);
  const expected = check(estimated);
  assert.match(expected.perLap[0], /^\d+\.\d\d$/);
  assert.ok(Number(expected.perLap[0]) > 1 && Number(expected.perLap[0]) < 8, `${expected.perLap[0]} L a lap`);
  assert.strictEqual(estimated.cap, '/ ' + capacity.toFixed(1));
  await saveShot(page, 'fuel-realdata-estimate');
  // The replay starts over: the fuel goes up, the lap fraction back; still no lap, and the
  // estimate is measured from where the page began.
  const looped = await waitUntil(async () => {
    const shown = await page.evaluate(readFuelPage);
    const f = shown.frames;
    return f.some((x, i) => i > 0 && x.fuel > f[i - 1].fuel + 0.5) && shown;
  }, 90000, 'the replay to start over', 250);
  check(looped);
  for (let i = 0; i < 5; i++) check(await page.evaluate(readFuelPage));
});
