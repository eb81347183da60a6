'use strict';
// The per-frame cost of one widget page in Chromium, in stream mode: frames from a feed
// arrive on the test event stream at a fixed rate; every message is bracketed by
// performance marks: the runtime's parse and hand-out plus the page's drawing ("script"),
// then a forced style and layout pass ("layout"). Paint and compositing are not counted.

const path = require('node:path');
const { startStage } = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'support', 'stream_stage'));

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

function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return { n: v.length, mean, p50: at(0.5), p95: at(0.95), p99: at(0.99), max: v[v.length - 1] };
}
const ms = (x) => x.toFixed(3).padStart(7);

// Runs one case and prints its figures: the page "/widgets/<id>.html?stream" with the given
// settings record, fed `next()` at `fps` frames a second, `warmupS` seconds before
// measuring for `measureS` seconds. `describe()` runs in the page at the end and its text
// is printed with the name. Returns the frame figures.
async function runCase(browser, { name, id, settings, next, fps, warmupS, measureS, viewport, describe }) {
  const stage = await startStage();
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await page.addInitScript(instrumentEventSource);
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/${id}.html?stream`);
  await stage.connected();
  stage.sendSettings(settings);
  const timer = setInterval(() => stage.sendFrame(next()), 1000 / fps);
  await new Promise((r) => setTimeout(r, warmupS * 1000));
  await page.evaluate(() => performance.clearMeasures());
  await new Promise((r) => setTimeout(r, measureS * 1000));
  clearInterval(timer);
  const result = await page.evaluate(() => {
    const of = (n) => performance.getEntriesByName(n).map((e) => e.duration);
    return { frame: of('hc-frame'), script: of('hc-script'), layout: of('hc-layout') };
  });
  const about = describe ? await page.evaluate(describe) : '';
  await context.close();
  await stage.close();
  const f = stats(result.frame);
  const s = stats(result.script);
  const l = stats(result.layout);
  console.log(`${name}: ${f.n} frames${about ? ', ' + about : ''}`);
  console.log(`  frame  (script+layout) ms  mean ${ms(f.mean)}  p50 ${ms(f.p50)}  p95 ${ms(f.p95)}  p99 ${ms(f.p99)}  max ${ms(f.max)}`);
  console.log(`  script                 ms  mean ${ms(s.mean)}  p50 ${ms(s.p50)}  p95 ${ms(s.p95)}`);
  console.log(`  layout                 ms  mean ${ms(l.mean)}  p50 ${ms(l.p50)}  p95 ${ms(l.p95)}`);
  return f;
}

module.exports = { instrumentEventSource, stats, runCase };
