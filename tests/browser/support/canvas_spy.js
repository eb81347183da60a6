'use strict';
// Init scripts for page tests. PAGE_CLOCK puts the page clock (performance.now) in the
// test's hands: window.__clock, in milliseconds, 0 at load, set by the test. CANVAS_SPY does
// the same and records every drawing call of the page's 2D contexts.
//
// window.__draws: one list per drawing pass (a pass starts at clearRect), each entry
// { op, args } plus the context state that decides what the call draws (colours, widths,
// alpha, shadow, font, alignment).

const PAGE_CLOCK = 'window.__clock = 0; performance.now = () => window.__clock;';

const CANVAS_SPY = PAGE_CLOCK + `(() => {
  window.__draws = [];
  const P = CanvasRenderingContext2D.prototype;
  const STATE = ['strokeStyle', 'fillStyle', 'lineWidth', 'globalAlpha', 'shadowBlur', 'shadowColor', 'font',
    'textAlign', 'textBaseline', 'lineCap', 'lineJoin'];
  for (const op of ['clearRect', 'arc', 'moveTo', 'lineTo', 'stroke', 'fill', 'fillText', 'fillRect', 'strokeRect']) {
    const real = P[op];
    P[op] = function (...args) {
      if (op === 'clearRect') window.__draws.push([]);
      const pass = window.__draws[window.__draws.length - 1];
      if (pass) {
        const entry = { op, args };
        for (const key of STATE) entry[key] = this[key];
        pass.push(entry);
      }
      return real.apply(this, args);
    };
  }
})();`;

module.exports = { PAGE_CLOCK, CANVAS_SPY };
