'use strict';
// Benchmark support for the pages' per-frame work in Chromium: an init script for pages in
// stream mode that brackets every event-stream message handler with performance marks, so
// that a benchmark reads the runtime's parse and hand-out plus the page's own work for each
// frame as the measure "hc-script" (with { layout: true } a forced style and layout pass
// follows each handler, measured as "hc-layout", and "hc-frame" covers both); and the
// summary of a list of durations.
//   await page.addInitScript(measureStreamMessages, { layout: true });

function measureStreamMessages(options) {
  const layout = !!(options && options.layout);
  function measured(fn) {
    return function (event) {
      performance.mark('hc-frame-start');
      try { return fn.call(this, event); } finally {
        performance.mark('hc-script-end');
        performance.measure('hc-script', 'hc-frame-start', 'hc-script-end');
        if (layout) {
          void document.documentElement.offsetHeight;   // style and layout of what the frame changed
          performance.mark('hc-frame-end');
          performance.measure('hc-layout', 'hc-script-end', 'hc-frame-end');
          performance.measure('hc-frame', 'hc-frame-start', 'hc-frame-end');
        }
      }
    };
  }
  const proto = EventSource.prototype;
  const add = proto.addEventListener;
  proto.addEventListener = function (type, fn, opts) {
    return add.call(this, type, type === 'message' && typeof fn === 'function' ? measured(fn) : fn, opts);
  };
  const onmessage = Object.getOwnPropertyDescriptor(proto, 'onmessage');
  Object.defineProperty(proto, 'onmessage', {
    configurable: true, enumerable: onmessage.enumerable, get: onmessage.get,
    set(fn) { onmessage.set.call(this, typeof fn === 'function' ? measured(fn) : fn); },
  });
}

// Mean and percentiles of a list of durations (ms); `ms` writes one for a table.
function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return { n: v.length, mean, p50: at(0.5), p95: at(0.95), p99: at(0.99), max: v[v.length - 1] };
}
const ms = (x) => x.toFixed(3).padStart(7);

module.exports = { measureStreamMessages, stats, ms };
