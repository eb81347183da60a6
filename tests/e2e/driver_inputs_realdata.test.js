// The telemetry card and the inputs bar on real simulator data: halcyra-sim replaying the
// recording of a GT4 lap at the Red Bull Ring, the real program under Xvfb, Chromium on
// the browser sources. What the pages show is checked against the recording's rows, read
// with the native tests' raw file reader (the recording-rows helper): each frame a page
// handled is found among the rows, and the figures, trace points and colours it drew must
// be those of that row.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { BINARY_DIR, TESTDATA_DIR, PROGRAM, createRun, sleep } = require('./support/processes');
const { shotPath } = require('./support/screens');
const { storeDesktopSettings } = require('./support/desktop_storage');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { installCanvasRecorder } = require('../browser/support/canvas_recorder');

const RECORDING = path.join(TESTDATA_DIR, 'irsdk', 'spielberg_gt4_recording.ibt');
// Variables of a row and the frame keys (under "player") that carry them.
const FIELDS = [
  ['Speed', 'speed'], ['RPM', 'rpm'], ['Throttle', 'throttle'], ['ThrottleRaw', 'throttleRaw'], ['Brake', 'brake'],
  ['ClutchRaw', 'clutch'], ['SteeringWheelAngle', 'steer'], ['SteeringWheelAngleMax', 'steerMax'],
  ['LapDistPct', 'lapDistPct'], ['Gear', 'gear'], ['BrakeABSactive', 'abs'],
];
const MATCHED_ON = ['Speed', 'RPM', 'Throttle', 'Brake', 'SteeringWheelAngle', 'LapDistPct', 'Gear'];
const FRAME_DIGITS = 6e-5;  // frames carry numbers with four decimals

const run = createRun('inputs-realdata');
let browser;
let rows;         // the recording's rows: { Speed, RPM, ... } each
const pages = {};

// The recording row whose values a frame's player carries (rows of a car standing still
// repeat each other; any of them serves).
function rowOf(player) {
  const found = rows.filter((r) => MATCHED_ON.every((v) => {
    const key = FIELDS.find((f) => f[0] === v)[1];
    return typeof player[key] === 'number' && Math.abs(player[key] - r[v]) <= FRAME_DIGITS;
  }));
  assert.ok(found.length > 0, `no row of the recording carries ${JSON.stringify(player)}`);
  return found[0];
}

// A figure rounded from a value: within half a unit, plus what the frame's rounding adds.
function roundedFrom(shown, value, what, slack = FRAME_DIGITS * 100) {
  assert.ok(Math.abs(Number(shown) - value) <= 0.5 + slack, `${what}: ${shown} shown for ${value}`);
}

// The page once it handled a connected frame, with every frame it handles from then on.
async function openRecordedPage(id, spy) {
  const page = await openStreamPage(browser, run, id, { viewport: { width: 700, height: 300 }, init: spy ? [installCanvasRecorder] : [] });
  // Every frame the page handled from here on, with the page time it stamped it with (the
  // spy's clock tells the last time read, by the page's own handler just before this one).
  await page.evaluate(() => {
    window.__handled = [];
    const stamp = () => (window.__clock ? window.__clock.last : performance.now());
    HC.onFrame((f) => { window.__handled.push({ t: stamp(), player: f.player }); });
  });
  return { page, errors: page.errors };
}

before(async () => {
  const out = execFileSync(path.join(BINARY_DIR, 'tests', 'recording-rows'), [RECORDING, ...FIELDS.map((f) => f[0])],
    { encoding: 'utf8', maxBuffer: 64 << 20 });
  const parsed = JSON.parse(out);
  rows = parsed.rows.map((values) => Object.fromEntries(parsed.vars.map((v, i) => [v, values[i]])));
  assert.strictEqual(rows.length, 3371);
  await run.isolate();
  await run.display();
  await run.sim(['--ibt', RECORDING]);
  // The settings the overlay manager pushes to the browser sources when the program starts.
  storeDesktopSettings(run, {
    general: { language: 'en', speedUnit: 'kmh' }, telemetry: { showPedalPercent: true },
    inputs: { enabled: true, showClutch: true },
  });
  await run.program(PROGRAM);
  browser = await launch();
  pages.telemetry = await openRecordedPage('telemetry', true);
  pages.inputs = await openRecordedPage('inputs', false);
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('the inputs bar shows the pedals, steering, gear and speed of the row it was handed', async () => {
  const seen = new Set();
  for (let i = 0; i < 12; i++) {
    const shown = await pages.inputs.page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      return {
        player: HC.frame.player, gear: $('gear').textContent, speed: $('speed').textContent, unit: $('unit').textContent,
        thr: $('pctThr').textContent, brk: $('pctBrk').textContent, clt: $('pctClt').textContent, str: $('pctStr').textContent,
        thrWidth: $('fillThr').style.width, brkWidth: $('fillBrk').style.width, dot: $('dot').style.left,
        abs: getComputedStyle($('tagAbs')).visibility, tc: getComputedStyle($('tagTc')).visibility,
      };
    });
    const row = rowOf(shown.player);
    seen.add(rows.indexOf(row));
    const clamp = (v) => Math.min(1, Math.max(0, v));
    roundedFrom(shown.thr, clamp(row.Throttle) * 100, 'throttle');
    roundedFrom(shown.brk, clamp(row.Brake) * 100, 'brake');
    roundedFrom(shown.clt, clamp(1 - row.ClutchRaw) * 100, 'clutch');
    assert.ok(Math.abs(parseFloat(shown.thrWidth) - clamp(row.Throttle) * 100) <= FRAME_DIGITS * 100, 'throttle bar');
    assert.ok(Math.abs(parseFloat(shown.brkWidth) - clamp(row.Brake) * 100) <= FRAME_DIGITS * 100, 'brake bar');
    assert.ok(shown.str.endsWith('°'));
    roundedFrom(parseInt(shown.str, 10), -row.SteeringWheelAngle * 180 / Math.PI, 'steering angle', FRAME_DIGITS * 60);
    const lock = row.SteeringWheelAngleMax / 2;
    const dot = 50 + 50 * Math.min(1, Math.max(-1, -row.SteeringWheelAngle / lock));
    assert.ok(Math.abs(parseFloat(shown.dot) - dot) <= 1e-2, `steering dot at ${shown.dot} for ${dot}`);
    assert.strictEqual(shown.gear, row.Gear < 0 ? 'R' : row.Gear === 0 ? 'N' : String(row.Gear));
    roundedFrom(shown.speed, row.Speed * 3.6, 'speed', FRAME_DIGITS * 3.6);
    assert.strictEqual(shown.unit, 'KM/H');
    assert.strictEqual(shown.abs, row.BrakeABSactive ? 'visible' : 'hidden');
    assert.strictEqual(shown.tc, row.ThrottleRaw - row.Throttle > 0.04 ? 'visible' : 'hidden');
    await sleep(400);
  }
  assert.ok(seen.size >= 8, 'the bar follows the replay from row to row');
  assert.deepStrictEqual(pages.inputs.errors, []);
});

test('the telemetry trace draws the recording\'s throttle and brake over the last 5 s', async () => {
  const { page } = pages.telemetry;
  await page.waitForFunction(() => window.__handled.length > 0 && performance.now() - window.__handled[0].t > 5500,
    null, { timeout: 20000 });
  // The last pass and the frames the page had handled, taken at one moment.
  const { pass, handled } = await page.evaluate(() => ({
    pass: window.__canvas.passes[window.__canvas.passes.length - 1], handled: window.__handled,
  }));
  const now = handled[handled.length - 1].t;
  const kept = handled.filter((h) => now - h.t <= 5000).map((h) => Object.assign({ row: rowOf(h.player) }, h));
  assert.ok(kept.length > 60, `${kept.length} frames in the trace`);
  const points = (colours) => {
    const strokes = pass.ops.filter((o) => o.op === 'stroke' && o.width > 1 && colours.includes(o.color));
    const out = [];
    for (const s of strokes) {
      const pts = out.length ? s.points.slice(1) : s.points;   // each run starts at the last point of the one before
      for (const p of pts) out.push({ x: p[0], y: p[1], color: s.color, width: s.width });
    }
    return out;
  };
  const valueAt = (y) => 1 - (y - 15) / 90;
  const throttle = points(['#2ef2a0', '#9adcff']);
  const brake = points(['#ff4d5e', '#ffb547']);
  for (const [name, drawn, value, special] of [
    ['throttle', throttle, (r) => r.Throttle, (r) => r.ThrottleRaw - r.Throttle > 0.04],
    ['brake', brake, (r) => r.Brake, (r) => r.BrakeABSactive === 1],
  ]) {
    // A point per frame (the oldest frame may lie either side of the span's edge).
    assert.ok(Math.abs(drawn.length - kept.length) <= 1, `${name}: ${drawn.length} points for ${kept.length} frames`);
    const n = Math.min(drawn.length, kept.length);
    drawn.slice(-n).forEach((p, i) => {
      const k = kept[kept.length - n + i];
      assert.ok(Math.abs(valueAt(p.y) - value(k.row)) <= 1e-4, `${name} ${i}: ${valueAt(p.y)} drawn, the row has ${value(k.row)}`);
      assert.ok(Math.abs(p.x - (232 - ((now - k.t) / 5000) * 220)) <= 0.002,
        `${name} ${i}: x ${p.x}, age ${now - k.t}, of ${drawn.length} points ${kept.length} frames`);
      if (i > 0) assert.strictEqual(p.width, special(k.row) ? 3 : 2, `${name} ${i}: the segment's style is its row's`);
    });
  }
  // The pedal bars, gear and speed of the newest row.
  const last = kept[kept.length - 1].row;
  const bar = (x) => pass.ops.filter((o) => o.op === 'fill' && o.color !== 'rgba(255, 255, 255, 0.07)' &&
    o.shapes.some((s) => s.at[0] === x && s.w === 12));
  for (const [x, v] of [[244, last.Brake], [264, last.Throttle]]) {
    const fill = bar(x);
    if (v * 82 > 0.5) assert.ok(Math.abs(fill[0].shapes[0].h - v * 82) <= 0.01, `bar at ${x}`);
    else assert.strictEqual(fill.length, 0);
  }
  const textAt = (x, y) => pass.ops.filter((o) => o.op === 'text' && o.at[0] === x && o.at[1] === y).map((o) => o.text);
  assert.deepStrictEqual(textAt(250, 103), [String(Math.round(Math.min(1, last.Brake) * 100))]);
  // The gear box: just after a shift the new gear is still sliding in from the side of its
  // 44 px window, so its label is looked for across the window, not at its centre only.
  const gearLabels = pass.ops.filter((o) => o.op === 'text' && o.at[1] === 48 && Math.abs(o.at[0] - 416) <= 0.55 * 44)
    .map((o) => o.text);
  assert.ok(gearLabels.includes(last.Gear === 0 ? 'N' : String(last.Gear)), `gear ${last.Gear}: ${gearLabels.join(' ')} drawn`);
  roundedFrom(textAt(416, 86)[0], last.Speed * 3.6, 'speed', FRAME_DIGITS * 3.6);
  const file = shotPath('telemetry-realdata');
  if (file) await page.locator('#root').screenshot({ path: file });
  assert.deepStrictEqual(pages.telemetry.errors, []);
});
