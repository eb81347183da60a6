'use strict';
// Benchmark (not a test): the standings page's own work per frame in Chromium, in stream mode,
// with 64 cars arriving at 60 frames a second. Every event-stream message is bracketed by
// performance marks: the runtime's parse and hand-out plus the page's drawing ("script"),
// then a forced style and layout pass ("layout"). Paint and compositing are not counted.
//
//   node bench/standings_frame.bench.js [seconds per case, default 10]
// Goal: under 2 ms per frame (script + layout).

const path = require('node:path');
const { launchChromium, startStage, makeCar, makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));

const CARS = 64;
const FPS = 60;
const WARMUP_S = 3;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;

// Wraps every "message" handler of the page's event streams with marks and a forced layout.
function instrumentEventSource() {
  function measured(fn) {
    return function (event) {
      performance.mark('hc-frame-start');
      try { return fn.call(this, event); } finally {
        performance.mark('hc-script-end');
        void document.documentElement.offsetHeight;   // style and layout of what the frame changed
        performance.mark('hc-frame-end');
        performance.measure('hc-script', 'hc-frame-start', 'hc-script-end');
        performance.measure('hc-layout', 'hc-script-end', 'hc-frame-end');
        performance.measure('hc-frame', 'hc-frame-start', 'hc-frame-end');
      }
    };
  }
  const proto = EventSource.prototype;
  const add = proto.addEventListener;
  proto.addEventListener = function (type, fn, options) {
    return add.call(this, type, type === 'message' && typeof fn === 'function' ? measured(fn) : fn, options);
  };
  const onmessage = Object.getOwnPropertyDescriptor(proto, 'onmessage');
  Object.defineProperty(proto, 'onmessage', {
    configurable: true, enumerable: onmessage.enumerable, get: onmessage.get,
    set(fn) { onmessage.set.call(this, typeof fn === 'function' ? measured(fn) : fn); },
  });
}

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

function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return { n: v.length, mean, p50: at(0.5), p95: at(0.95), p99: at(0.99), max: v[v.length - 1] };
}
const ms = (x) => x.toFixed(3).padStart(7);

async function runCase(browser, name, standings) {
  const stage = await startStage();
  const context = await browser.newContext({ viewport: { width: 1200, height: 1800 } });
  const page = await context.newPage();
  await page.addInitScript(instrumentEventSource);
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/standings.html?stream`);
  await stage.connected();
  stage.sendSettings({ general: { language: 'en' }, standings });
  const next = raceFeed();
  const send = () => stage.sendFrame(next());
  const timer = setInterval(send, 1000 / FPS);
  await new Promise((r) => setTimeout(r, WARMUP_S * 1000));
  await page.evaluate(() => performance.clearMeasures());
  await new Promise((r) => setTimeout(r, MEASURE_S * 1000));
  clearInterval(timer);
  const result = await page.evaluate(() => {
    const of = (name) => performance.getEntriesByName(name).map((e) => e.duration);
    return { frame: of('hc-frame'), script: of('hc-script'), layout: of('hc-layout'),
      rows: document.querySelectorAll('#rows > .hc-row').length };
  });
  await context.close();
  await stage.close();
  const f = stats(result.frame);
  const s = stats(result.script);
  const l = stats(result.layout);
  console.log(`${name}: ${f.n} frames, ${result.rows} rows shown`);
  console.log(`  frame  (script+layout) ms  mean ${ms(f.mean)}  p50 ${ms(f.p50)}  p95 ${ms(f.p95)}  p99 ${ms(f.p99)}  max ${ms(f.max)}`);
  console.log(`  script                 ms  mean ${ms(s.mean)}  p50 ${ms(s.p50)}  p95 ${ms(s.p95)}`);
  console.log(`  layout                 ms  mean ${ms(l.mean)}  p50 ${ms(l.p50)}  p95 ${ms(l.p95)}`);
  return f;
}

(async () => {
  const browser = await launchChromium();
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
