'use strict';
// Benchmark (not a test): the fuel and session info pages' own work per frame in Chromium,
// in stream mode, with 22 cars arriving at 60 frames a second: the runtime's parse and
// hand-out plus the page's drawing ("script"), then a forced style and layout pass
// ("layout"); paint and compositing are not counted (bench/support/page_frame.js).
//
//   node bench/fuel_session_frame.bench.js [seconds per case, default 10]
// Goal: under 0.5 ms per frame (script + layout) for each page.

const path = require('node:path');
const { makeCar, makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));
const { launch } = require('../tests/browser/support/browser');
const { measurePage } = require('./support/page_frame');

const CARS = 22;
const FPS = 60;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;
const LAP_FRAMES = 120;   // a lap every 2 s, so laps are recorded while measuring (also when a
                          // loaded machine delivers only half the frames)

// A race of 30 laps seen from the player's car: the lap fraction and the fuel move on with
// every frame, the lap number every LAP_FRAMES frames, the session clock runs down, the
// live delta wobbles; the other cars keep their places.
function raceFeed() {
  const cars = Array.from({ length: CARS }, (_, i) => makeCar(i, {
    name: 'Driver Number' + i, iRating: 1200 + ((i * 397) % 3000), lastLap: 90 + (i % 7) * 0.3, bestLap: 89.5 + (i % 5) * 0.2,
  }));
  let tick = 0;
  return function next() {
    tick += 1;
    const frame = makeFrame({ playerIdx: 9, cars, marker: 51600 + tick / FPS });
    const p = frame.player;
    p.lap = 3 + Math.floor(tick / LAP_FRAMES);
    p.lapDistPct = (tick % LAP_FRAMES) / LAP_FRAMES;
    p.fuelLevel = Math.round((80 - tick * (2.8 / LAP_FRAMES)) * 10000) / 10000;
    p.deltaBest = Math.round(Math.sin(tick / 40) * 3000) / 10000;
    p.lapBest = 89.7;
    p.lapLast = 90.1;
    frame.sessionLapsTotal = 30;
    frame.sessionTimeRemain = 1800 - tick / FPS;
    return frame;
  };
}

const ALL_ROWS = ['time', 'laps', 'position', 'bestLap', 'lastLap', 'delta', 'sof', 'cars', 'trackTemp', 'airTemp',
  'humidity', 'wetness', 'incidents', 'stint', 'clock', 'gameTime'];

(async () => {
  const browser = await launch();
  const common = { fps: FPS, seconds: MEASURE_S, viewport: { width: 800, height: 600 } };
  try {
    console.log(`fuel and session, ${CARS} cars at ${FPS} frames/s, ${MEASURE_S} s measured per case (goal: mean under 0.5 ms)`);
    await measurePage(browser, Object.assign({
      name: 'fuel, default settings', page: 'fuel', settings: { general: { language: 'en' } }, next: raceFeed(),
      shown: () => document.getElementById('row-avg').children[0].textContent,
    }, common));
    await measurePage(browser, Object.assign({
      name: 'session, default rows', page: 'session', settings: { general: { language: 'en' }, session: { enabled: true } },
      next: raceFeed(), shown: () => `${document.getElementById('rows').children.length} rows`,
    }, common));
    await measurePage(browser, Object.assign({
      name: 'session, every row', page: 'session', settings: { general: { language: 'en' }, session: { enabled: true, rows: ALL_ROWS } },
      next: raceFeed(), shown: () => `${document.getElementById('rows').children.length} rows`,
    }, common));
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
