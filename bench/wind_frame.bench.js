'use strict';
// Benchmark (not a test): the wind gauge's work per frame in Chromium, in stream mode, at 60
// frames a second with the car turning all the time (so the gauge turns with every frame) and
// the wind speed moving: the runtime's parse and hand-out plus the page's drawing ("script"),
// the rasterising of its canvas (one pixel read back, "picture"), then a forced style and
// layout pass (bench/support/page_frame.js); for the default settings, without glow, and
// with the unit.
//
//   node bench/wind_frame.bench.js [seconds per case, default 10]
// Goal: under 0.5 ms per frame (script + picture + layout).

const path = require('node:path');
const { makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));
const { launch } = require('../tests/browser/support/browser');
const { measurePage } = require('./support/page_frame');

const FPS = 60;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;
const TURN_PER_FRAME = 0.01;   // radians of heading a frame: a long bend

function turningFeed() {
  let tick = 0;
  return function next() {
    tick += 1;
    const frame = makeFrame();
    frame.player.yawNorth = (tick * TURN_PER_FRAME) % (2 * Math.PI);
    frame.player.windDir = 1.2;
    frame.player.windVel = 3 + Math.sin(tick / 90);
    return frame;
  };
}

(async () => {
  const browser = await launch();
  const common = { page: 'wind', fps: FPS, seconds: MEASURE_S, picture: true, viewport: { width: 300, height: 300 } };
  try {
    console.log(`wind, ${FPS} frames/s, ${MEASURE_S} s measured per case (goal: mean under 0.5 ms)`);
    for (const [name, wind] of [['default settings', {}], ['no glow', { glow: false }], ['with the unit', { showUnit: true }]]) {
      await measurePage(browser, Object.assign({ name, settings: { general: { language: 'en' }, wind }, next: turningFeed() }, common));
    }
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
