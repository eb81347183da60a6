'use strict';
// Shared by the page frame benchmarks: a widget page in Chromium, in stream mode, fed frames
// at a fixed rate over the test event stream, with every event-stream message bracketed by
// performance marks: the runtime's parse and hand-out plus the page's drawing ("script"),
// then a forced style and layout pass ("layout"). Paint, canvas rasterising and compositing
// are not counted, unless a case asks for its canvases' pictures: then one pixel of each of
// the page's canvases is read back after the frame, which makes the browser rasterise what
// the frame drew ("picture"). Then the same work in a tight loop: the page's message handler called on
// further frames, each followed by a forced layout, with the page clock stepping as at the
// feed's frame rate (so time-bounded state such as a trace holds what it would at that
// rate), five times; the best of the five runs is the figure least disturbed by other work
// on a shared machine.

const path = require('node:path');
const { startStage } = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'support', 'stream_stage'));

const WARMUP_S = 3;       // seconds of frames before measuring, unless a case says
const LOOP_FRAMES = 600;  // frames of the tight loop, unless a case says

// Wraps every "message" handler of the page's event streams with marks and a forced layout.
// The page keeps a stream of its own (no shared worker or broadcast channel to share one
// with other pages), so its handler is the one that does the page's work for each frame.
function instrumentEventSource({ picture }) {
  delete window.SharedWorker;
  delete window.BroadcastChannel;
  // Reading a pixel back makes the browser rasterise what was drawn on each canvas.
  window.__hcRasterise = () => {
    if (!picture) return;
    for (const canvas of document.querySelectorAll('canvas')) canvas.getContext('2d').getImageData(0, 0, 1, 1);
  };
  function measured(fn) {
    return function (event) {
      performance.mark('hc-frame-start');
      try { return fn.call(this, event); } finally {
        performance.mark('hc-script-end');
        window.__hcRasterise();
        performance.mark('hc-picture-end');
        void document.documentElement.offsetHeight;   // style and layout of what the frame changed
        performance.mark('hc-frame-end');
        performance.measure('hc-script', 'hc-frame-start', 'hc-script-end');
        performance.measure('hc-picture', 'hc-script-end', 'hc-picture-end');
        performance.measure('hc-layout', 'hc-picture-end', 'hc-frame-end');
        performance.measure('hc-frame', 'hc-frame-start', 'hc-frame-end');
      }
    };
  }
  // The page's own handlers, for the tight loop.
  window.__hcMessageHandlers = [];
  const keep = (source, fn) => { if (typeof fn === 'function') window.__hcMessageHandlers.push({ source, fn }); };
  const proto = EventSource.prototype;
  const add = proto.addEventListener;
  proto.addEventListener = function (type, fn, options) {
    if (type === 'message') keep(this, fn);
    return add.call(this, type, type === 'message' && typeof fn === 'function' ? measured(fn) : fn, options);
  };
  const onmessage = Object.getOwnPropertyDescriptor(proto, 'onmessage');
  Object.defineProperty(proto, 'onmessage', {
    configurable: true, enumerable: onmessage.enumerable, get: onmessage.get,
    set(fn) { keep(this, fn); onmessage.set.call(this, typeof fn === 'function' ? measured(fn) : fn); },
  });
}

// Runs in the page: the message handlers on each text in turn, each followed by a forced
// layout, with performance.now telling a time that steps by 1000 / fps ms a frame; five runs,
// ms per frame of each.
function tightLoop({ texts, fps }) {
  const realNow = performance.now.bind(performance);
  let t = realNow();
  performance.now = () => t;
  const runs = [];
  try {
    for (let run = 0; run < 5; run++) {
      const start = realNow();
      for (const data of texts) {
        t += 1000 / fps;
        for (const h of window.__hcMessageHandlers) h.fn.call(h.source, new MessageEvent('message', { data }));
        window.__hcRasterise();
        void document.documentElement.offsetHeight;
      }
      runs.push((realNow() - start) / texts.length);
    }
  } finally {
    performance.now = realNow;
  }
  return runs;
}

function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return { n: v.length, mean, p50: at(0.5), p95: at(0.95), p99: at(0.99), max: v[v.length - 1] };
}
const ms = (x) => x.toFixed(3).padStart(7);

// Measures one case and prints it: `page` (widget page name), `settings` (the record sent
// as a settings message), `next` (gives the next frame), `shown` (runs in the page: a short
// text of what it shows, printed with the case); `warmupS` and `loopFrames` where a page needs
// more frames before it is in its steady state (a trace filling its span); `picture` to count
// the rasterising of its canvases.
async function measurePage(browser, {
  name, page: pageName, settings, next, fps, seconds, shown, viewport, warmupS = WARMUP_S, loopFrames = LOOP_FRAMES,
  picture = false,
}) {
  const stage = await startStage();
  const context = await browser.newContext({ viewport: viewport || { width: 1200, height: 1800 } });
  const page = await context.newPage();
  await page.addInitScript(instrumentEventSource, { picture });
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/${pageName}.html?stream`);
  await stage.connected();
  stage.sendSettings(settings);
  const timer = setInterval(() => stage.sendFrame(next()), 1000 / fps);
  await new Promise((r) => setTimeout(r, warmupS * 1000));
  await page.evaluate(() => performance.clearMeasures());
  await new Promise((r) => setTimeout(r, seconds * 1000));
  clearInterval(timer);
  const result = await page.evaluate(() => {
    const of = (n) => performance.getEntriesByName(n).map((e) => e.duration);
    return { frame: of('hc-frame'), script: of('hc-script'), picture: of('hc-picture'), layout: of('hc-layout') };
  });
  const what = shown ? await page.evaluate(shown) : '';
  const loop = await page.evaluate(tightLoop, { texts: Array.from({ length: loopFrames }, () => JSON.stringify(next())), fps });
  await context.close();
  await stage.close();
  const f = stats(result.frame);
  const s = stats(result.script);
  const l = stats(result.layout);
  const p = stats(result.picture);
  console.log(`${name}: ${f.n} frames${what ? ', ' + what : ''}`);
  console.log(`  frame  (script+layout) ms  mean ${ms(f.mean)}  p50 ${ms(f.p50)}  p95 ${ms(f.p95)}  p99 ${ms(f.p99)}  max ${ms(f.max)}`);
  console.log(`  script                 ms  mean ${ms(s.mean)}  p50 ${ms(s.p50)}  p95 ${ms(s.p95)}`);
  if (picture) console.log(`  picture (rasterised)   ms  mean ${ms(p.mean)}  p50 ${ms(p.p50)}  p95 ${ms(p.p95)}`);
  console.log(`  layout                 ms  mean ${ms(l.mean)}  p50 ${ms(l.p50)}  p95 ${ms(l.p95)}`);
  console.log(`  tight loop, script+${picture ? 'picture+' : ''}layout ms per frame: best ${ms(Math.min(...loop))}  runs ${loop.map((x) => x.toFixed(3)).join(' ')}`);
  return f;
}

module.exports = { measurePage, instrumentEventSource, stats };
