'use strict';
// Benchmark support for a page's per-frame work in Chromium: an init script for pages in
// stream mode that brackets every event-stream message handler with performance marks, so
// that a benchmark reads the runtime's parse and hand-out plus the page's own work for each
// frame as the measure "hc-script"; the same work in a tight loop on a page clock that
// steps as at a fixed frame rate (the least disturbed figure on a shared machine); and the
// summary of a list of durations.
//   await page.addInitScript(measureStreamMessages);
//   const runs = await page.evaluate(tightLoop, { texts, fps: 60 });

function measureStreamMessages() {
  window.__hcMessageHandlers = [];   // the page's own handlers, for the tight loop
  const keep = (source, fn) => { if (typeof fn === 'function') window.__hcMessageHandlers.push({ source, fn }); };
  function measured(fn) {
    return function (event) {
      performance.mark('hc-frame-start');
      try { return fn.call(this, event); } finally {
        performance.mark('hc-script-end');
        performance.measure('hc-script', 'hc-frame-start', 'hc-script-end');
      }
    };
  }
  const proto = EventSource.prototype;
  const add = proto.addEventListener;
  proto.addEventListener = function (type, fn, opts) {
    if (type === 'message') keep(this, fn);
    return add.call(this, type, type === 'message' && typeof fn === 'function' ? measured(fn) : fn, opts);
  };
  const onmessage = Object.getOwnPropertyDescriptor(proto, 'onmessage');
  Object.defineProperty(proto, 'onmessage', {
    configurable: true, enumerable: onmessage.enumerable, get: onmessage.get,
    set(fn) { keep(this, fn); onmessage.set.call(this, typeof fn === 'function' ? measured(fn) : fn); },
  });
}

// Runs in the page: the message handlers on each text in turn, with performance.now telling
// a time that steps by 1000 / fps ms a frame (so time-bounded state such as a trace holds
// what it would at that rate); five runs, ms per frame of each.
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
      }
      runs.push((realNow() - start) / texts.length);
    }
  } finally {
    performance.now = realNow;
  }
  return runs;
}

// Mean and percentiles of a list of durations (ms); `ms` writes one for a table.
function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return { n: v.length, mean, p50: at(0.5), p95: at(0.95), p99: at(0.99), max: v[v.length - 1] };
}
const ms = (x) => x.toFixed(3).padStart(7);

module.exports = { measureStreamMessages, tightLoop, stats, ms };
