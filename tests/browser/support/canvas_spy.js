'use strict';
// Init scripts for page tests. PAGE_CLOCK puts the page clock (performance.now) in the
// test's hands: window.__clock, in milliseconds, 0 at load, set by the test. CANVAS_SPY
// records every drawing call of the page's 2D contexts.
//
// window.__draws: one list per drawing pass (a pass starts at clearRect), each entry
// { op, args } plus the context state that decides what the call draws (colours, widths,
// alpha, shadow, font, alignment) as the page last assigned it (the context itself would
// give them back rounded: widths to single precision, alphas to eighths of a byte).

const PAGE_CLOCK = 'window.__clock = 0; performance.now = () => window.__clock;';

const CANVAS_SPY = `(() => {
  window.__draws = [];
  const P = CanvasRenderingContext2D.prototype;
  const STATE = ['strokeStyle', 'fillStyle', 'lineWidth', 'globalAlpha', 'shadowBlur', 'shadowColor', 'font',
    'textAlign', 'textBaseline', 'lineCap', 'lineJoin'];
  const assigned = new WeakMap();
  for (const key of STATE) {
    const real = Object.getOwnPropertyDescriptor(P, key);
    Object.defineProperty(P, key, {
      configurable: true,
      get() { return real.get.call(this); },
      set(v) {
        if (!assigned.has(this)) assigned.set(this, {});
        assigned.get(this)[key] = v;
        real.set.call(this, v);
      },
    });
  }
  for (const op of ['clearRect', 'arc', 'moveTo', 'lineTo', 'stroke', 'fill', 'fillText', 'fillRect', 'strokeRect']) {
    const real = P[op];
    P[op] = function (...args) {
      if (op === 'clearRect') window.__draws.push([]);
      const pass = window.__draws[window.__draws.length - 1];
      if (pass) {
        const entry = { op, args };
        const own = assigned.get(this) || {};
        for (const key of STATE) entry[key] = key in own ? own[key] : this[key];
        pass.push(entry);
      }
      return real.apply(this, args);
    };
  }
})();`;

module.exports = { PAGE_CLOCK, CANVAS_SPY };
