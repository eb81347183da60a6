'use strict';
// Benchmark (not a test): the work per frame of the two trace widgets in Chromium, in stream
// mode, with frames arriving at 60 a second: the telemetry card with its default 5 s trace
// (about 300 samples, with pedal bars and the wheel) and the input graph with a 15 s trace
// (about 900 samples, clutch line on): the runtime's parse and hand-out plus the page's
// sampling, view and canvas commands ("script"; rasterising the canvas happens later, off
// this measure), then the tight loop on as many frames as the trace spans
// (bench/support/page_frame.js).
//
//   node bench/input_traces.bench.js [seconds per case, default 10]
// Goal: under 1 ms per frame for each.

const path = require('node:path');
const { makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));
const { launch } = require('../tests/browser/support/browser');
const { measurePage } = require('./support/page_frame');

const FPS = 60;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;

// A driver on a lap: pedals that move every frame, ABS in pulses under hard braking,
// traction control cutting on the exits, a gear change every 1.5 s, the wheel turning.
function inputFeed() {
  let tick = 0;
  return function next() {
    tick += 1;
    const s = tick / FPS;
    const throttle = Math.max(0, Math.sin(s * 1.3));
    const brake = Math.max(0, -Math.sin(s * 1.3)) * 1.1;
    const cut = throttle > 0.7 && tick % 6 < 3;
    const frame = makeFrame({ marker: tick });
    Object.assign(frame.player, {
      throttleRaw: throttle, throttle: cut ? throttle - 0.2 : throttle, brake: Math.min(1, brake),
      abs: brake > 0.6 && tick % 8 < 4, clutch: tick % 90 < 8 ? 0.2 : 1, gear: 2 + (Math.floor(tick / 90) % 4),
      rpm: 5000 + 3500 * ((tick % 90) / 90), speed: 30 + 20 * Math.sin(s * 0.4), steer: 0.8 * Math.sin(s * 0.7),
      steerMax: 9.4,
    });
    return frame;
  };
}

function runCase(browser, name, id, section, spanS) {
  return measurePage(browser, {
    name, page: id, settings: { general: { language: 'en' }, [id]: section }, next: inputFeed(), fps: FPS,
    seconds: MEASURE_S, viewport: { width: 800, height: 400 },
    warmupS: spanS + 2, loopFrames: spanS * FPS,   // the trace fills its span first
  });
}

(async () => {
  const browser = await launch();
  try {
    console.log(`trace widgets at ${FPS} frames/s, ${MEASURE_S} s measured per case (goal: mean under 1 ms)`);
    await runCase(browser, 'telemetry, 5 s trace, pedal bars, wheel', 'telemetry', { traceSeconds: 5 }, 5);
    await runCase(browser, 'input graph, 15 s trace, clutch line', 'inputgraph',
      { enabled: true, traceSeconds: 15, showClutch: true }, 15);
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
