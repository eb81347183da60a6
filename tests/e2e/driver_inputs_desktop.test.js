// The telemetry card, the inputs bar and the input graph in the program's own desktop
// windows (WebKit) under Xvfb with openbox and xcompmgr, driven by halcyra-sim replaying the
// recording of a GT4 lap, with a stored settings record that switches the inputs bar and
// the input graph on (both are off by default). Each window is fitted to its widget (a
// missing page would leave it at its default size), draws it, and the traces move.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { PROGRAM, TESTDATA_DIR, createRun, waitUntil, sleep } = require('./support/processes');
const { shotPath, windowGeometry, windowSize, captureArea, pixel, desktopColour, drawnOver } = require('./support/screens');
const { storeDesktopSettings } = require('./support/desktop_storage');

const RECORDING = path.join(TESTDATA_DIR, 'irsdk', 'spielberg_gt4_recording.ibt');
const run = createRun('driver-inputs-desktop');

// The widget sits 4 px in from the window's corner; the fitting adds 8 px to its size. The
// windows open at their default sizes (telemetry 420 x 190, inputs 330 x 80, input graph
// 330 x 100), and each is then fitted exactly to its widget, larger along one side and
// smaller along the other: the telemetry card 450 x 120 (trace block from x 12, 220 x 96)
// makes its window 458 x 128; the input graph 320 x 96 (plot from x 10, y 6, 304 x 84)
// makes its window 328 x 104.
const INSET = 4;
const FIT = 8;
const TELEMETRY = { width: 450 + FIT, height: 120 + FIT, trace: { x: 12, y: 12, width: 220, height: 96 } };
const GRAPH = { width: 320 + FIT, height: 96 + FIT, trace: { x: 10, y: 6, width: 304, height: 84 } };
for (const expected of [TELEMETRY, GRAPH]) {
  expected.fitted = (s) => s.width === expected.width && s.height === expected.height;
}

// The part of a window that its widget (with the fitting's margin) covers.
function widgetArea(title, width, height) {
  const g = windowGeometry(run.env, title);
  return { x: g.x, y: g.y, width, height };
}

const sizeOf = (title) => windowSize(run.env, title);

const isRed = ([r, g, b]) => r > 150 && g < 80 && b < 80;
// The pixels of an area of an image, as one text, to tell whether two captures differ there.
function areaText(image, area) {
  const out = [];
  for (let y = area.y; y < area.y + area.height; y++) {
    for (let x = area.x; x < area.x + area.width; x++) out.push(pixel(image, INSET + x, INSET + y).join(','));
  }
  return out.join(' ');
}
// Whether a trace line is drawn in an area: pixels in the pedal colours (throttle green,
// brake red, and their traction-control and ABS shades).
function traceColours(image, area) {
  let n = 0;
  for (let y = area.y; y < area.y + area.height; y++) {
    for (let x = area.x; x < area.x + area.width; x++) {
      const [r, g, b] = pixel(image, INSET + x, INSET + y);
      if ((g > 150 && r < 120) || (r > 180 && g < 120) || (r > 180 && g > 120 && b < 110)) n += 1;
    }
  }
  return n;
}

before(async () => {
  await run.isolate();
  storeDesktopSettings(run, { inputs: { enabled: true }, inputgraph: { enabled: true } });
  await run.display({ compositor: true });
  await run.program(PROGRAM);
  await run.sim(['--ibt', RECORDING]);
});

after(async () => { await run.close(); });

// Checks the window of a trace widget: fitted, drawn, with trace lines that move.
async function checkTraceWindow(title, expected, name) {
  await waitUntil(() => { const s = sizeOf(title); return s && expected.fitted(s); }, 60000, `the ${title} window fitted`, 250);
  const geometry = widgetArea(title, expected.width, expected.height);
  const background = desktopColour(run.env, run.file('corner.png'));
  const first = await waitUntil(() => {
    const image = captureArea(run.env, geometry, run.file(`${name}-1.png`));
    return traceColours(image, expected.trace) > 40 ? image : null;
  }, 60000, `trace lines in the ${title} window`, 500);
  const drawn = drawnOver(first, background);
  assert.ok(drawn.share > 0.8, `only ${(drawn.share * 100).toFixed(1)} % of the ${title} window drawn`);
  assert.ok(drawn.colours >= 16, `only ${drawn.colours} colours in the ${title} window`);
  await sleep(1000);
  const second = captureArea(run.env, geometry, shotPath(`desktop-${name}`) || run.file(`${name}-2.png`));
  assert.notStrictEqual(areaText(second, expected.trace), areaText(first, expected.trace), `the ${title} trace moves`);
  return second;
}

test('the telemetry window is fitted to its card and draws the moving trace', async () => {
  await checkTraceWindow('Halcyra telemetry', TELEMETRY, 'telemetry');
});

test('the input graph window is fitted to its canvas and draws the moving trace beside its red stripe', async () => {
  const image = await checkTraceWindow('Halcyra inputgraph', GRAPH, 'inputgraph');
  for (const y of [10, 50, 90]) assert.ok(isRed(pixel(image, INSET + 1, INSET + y)), `the stripe at y ${y}`);
});

test('the inputs window is fitted to its bar and draws it', async () => {
  // Gear box 62 px, labels, 170 px tracks, percentages and tags: about 356 px wide and 62 px
  // high, so the window widens from its 330 px and shrinks from its 80 px.
  const title = 'Halcyra inputs';
  const size = await waitUntil(() => {
    const s = sizeOf(title);
    return s && s.width > 345 && s.width < 390 && s.height === 62 + FIT ? s : null;
  }, 60000, 'the inputs window fitted to its bar', 250);
  await sleep(500);
  const geometry = widgetArea(title, size.width, 62 + FIT);
  const background = desktopColour(run.env, run.file('corner.png'));
  const image = captureArea(run.env, geometry, shotPath('desktop-inputs') || run.file('inputs.png'));
  const drawn = drawnOver(image, background);
  assert.ok(drawn.share > 0.8, `only ${(drawn.share * 100).toFixed(1)} % of the inputs window drawn`);
  assert.ok(drawn.colours >= 16, `only ${drawn.colours} colours in the inputs window`);
  for (const y of [6, 31, 56]) {
    assert.ok(isRed(pixel(image, INSET + 1, INSET + Math.round(y))), `the stripe at y ${y}`);
  }
});
