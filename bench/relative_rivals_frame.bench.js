'use strict';
// Benchmark (not a test): the relative's and the rival check's own work per frame in
// Chromium, in stream mode, with 22 and 64 cars arriving at 60 frames a second (script:
// the runtime's parse and hand-out plus the page's drawing; layout: a forced style and
// layout pass; see page_frame.js). The field moves: every car at its own pace, so the cars
// around the player change and the gaps move on every frame; two classes, a car on pit road.
//
//   node bench/relative_rivals_frame.bench.js [seconds per case, default 10]
// Goal: under 1 ms per frame (script + layout) for each page.

const path = require('node:path');
const { makeCar, makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));
const { launch } = require('../tests/browser/support/browser');
const { measurePage } = require('./support/page_frame');

const FPS = 60;
const PLAYER = 10;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;

function raceFeed(count) {
  const cars = Array.from({ length: count }, (_, i) => makeCar(i, {
    name: 'Driver Number' + i, classId: i % 4 === 3 ? 2 : 1, className: i % 4 === 3 ? 'GT4' : 'GT3',
    classColor: i % 4 === 3 ? '#4DA3FF' : '#FFB547', iRating: 1200 + ((i * 397) % 3000),
    lastLap: 90 + (i % 7) * 0.3, bestLap: 89.5 + (i % 5) * 0.2, onPit: i === PLAYER + 3,
  }));
  let tick = 0;
  return function next() {
    tick += 1;
    // Race distance in laps: each car at its own pace, spread along the lap.
    const distance = cars.map((c, i) => 5 + i / count + tick * (0.0002 + (i % 9) * 0.00001));
    const order = cars.map((c, i) => i).sort((a, b) => distance[b] - distance[a]);
    const classPlace = new Map();
    order.forEach((idx, place) => {
      const car = cars[idx];
      car.lap = Math.floor(distance[idx]);
      car.lapDistPct = distance[idx] - car.lap;
      car.pos = place + 1;
      const n = (classPlace.get(car.classId) || 0) + 1;
      classPlace.set(car.classId, n);
      car.classPos = n;
      car.f2Time = (distance[order[0]] - distance[idx]) * 90;
    });
    const frame = makeFrame({ playerIdx: PLAYER, cars, marker: tick });
    frame.player.lapDistPct = cars[PLAYER].lapDistPct;
    frame.player.lap = cars[PLAYER].lap;
    return frame;
  };
}

const CASES = [
  { page: 'relative', section: {}, shown: () => document.querySelectorAll('#rows > .hc-row:not(.empty)').length + ' rows with a car' },
  { page: 'rivals', section: { enabled: true }, shown: () => document.querySelectorAll('#root > .card:not(.empty)').length + ' cards' },
];

(async () => {
  const browser = await launch();
  try {
    console.log(`relative and rival check at ${FPS} frames/s, ${MEASURE_S} s measured per case (goal: mean under 1 ms)`);
    for (const c of CASES) {
      for (const count of [22, 64]) {
        await measurePage(browser, {
          name: `${c.page}, ${count} cars`, page: c.page, next: raceFeed(count), fps: FPS, seconds: MEASURE_S, shown: c.shown,
          settings: { general: { language: 'en' }, [c.page]: c.section },
        });
      }
    }
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
