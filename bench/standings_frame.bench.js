'use strict';
// Benchmark (not a test): the standings page's own work per frame in Chromium, in stream mode,
// with 64 cars arriving at 60 frames a second. Every event-stream message is bracketed by
// performance marks: the runtime's parse and hand-out plus the page's drawing ("script"),
// then a forced style and layout pass ("layout"). Paint and compositing are not counted.
//
//   node bench/standings_frame.bench.js [seconds per case, default 10]
// Goal: under 2 ms per frame (script + layout).

const path = require('node:path');
const { makeCar, makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));
const { launch } = require('../tests/browser/support/browser');
const { measurePage } = require('./support/page_frame');

const CARS = 64;
const FPS = 60;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;

// A moving field: two classes, lap fractions advancing, and every half second two
// neighbouring cars swap places (slides and flashes).
function raceFeed() {
  const cars = Array.from({ length: CARS }, (_, i) => makeCar(i, {
    name: 'Driver Number' + i, classId: i % 4 === 3 ? 2 : 1, className: i % 4 === 3 ? 'GT4' : 'GT3',
    classColor: i % 4 === 3 ? '#4DA3FF' : '#FFB547', iRating: 1200 + ((i * 397) % 3000),
    lastLap: 90 + (i % 7) * 0.3, bestLap: 89.5 + (i % 5) * 0.2, onPit: i === 40,
  }));
  const order = cars.map((c) => c.idx);
  let tick = 0;
  return function next() {
    tick += 1;
    if (tick % 30 === 0) {
      const k = 1 + (tick / 30) % (CARS - 2);
      [order[k], order[k + 1]] = [order[k + 1], order[k]];
    }
    order.forEach((idx, place) => {
      const car = cars[idx];
      car.pos = place + 1;
      car.lapDistPct = (0.5 - place * 0.01 + tick * 0.0005 + 1) % 1;
      car.f2Time = place * 1.37 + (tick % 100) * 0.001 * place;
    });
    const cls = new Map();
    for (const idx of order) {
      const car = cars[idx];
      const n = (cls.get(car.classId) || 0) + 1;
      cls.set(car.classId, n);
      car.classPos = n;
    }
    return makeFrame({ playerIdx: 20, cars, marker: tick });
  };
}

function runCase(browser, name, standings) {
  return measurePage(browser, {
    name, page: 'standings', settings: { general: { language: 'en' }, standings }, next: raceFeed(), fps: FPS,
    seconds: MEASURE_S, shown: () => document.querySelectorAll('#rows > .hc-row').length + ' rows shown',
  });
}

(async () => {
  const browser = await launch();
  try {
    console.log(`standings, ${CARS} cars at ${FPS} frames/s, ${MEASURE_S} s measured per case (goal: mean under 2 ms)`);
    await runCase(browser, 'default settings (two classes, grouped)', {});
    await runCase(browser, 'every car shown, all columns', {
      classFilter: 'all', maxRows: 64, showIRChange: true, showLastLap: true, showBestLap: true, fastestLap: 'end',
    });
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
