'use strict';
// Benchmark support: an init script for pages in stream mode that brackets every
// event-stream message handler with performance marks, so that a benchmark reads the
// runtime's parse and hand-out plus the page's own work for each frame as the measure
// "hc-script". With { layout: true } a forced style and layout pass follows each handler,
// measured as "hc-layout", and "hc-frame" covers both.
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

module.exports = { measureStreamMessages };
