'use strict';
// Browser-test support for the canvas widgets: an init script that wraps the 2D context's
// methods and records what each drawing pass drew, in CSS pixels of the canvas (texts with
// their colour, font and alpha; strokes with their points; fills with the shapes of their
// path; images), counts the sizings of the canvas, flags any NaN handed to the context,
// and puts the page clock (performance.now) under the test's control: window.__clock.t
// is the time it tells (real time while null), window.__clock.last the time it told last.

// Runs in the page before its scripts. A pass begins with the clearRect that every pass
// starts with; the last few passes are kept in window.__canvas.passes.
function installCanvasRecorder() {
  const KEEP = 8;
  const spy = { passes: [], count: 0, sizings: 0, nan: [] };
  window.__canvas = spy;

  const realNow = performance.now.bind(performance);
  const clock = { t: null, last: null };
  window.__clock = clock;
  performance.now = () => { clock.last = clock.t === null ? realNow() : clock.t; return clock.last; };

  for (const prop of ['width', 'height']) {
    const d = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, prop);
    Object.defineProperty(HTMLCanvasElement.prototype, prop, {
      configurable: true, enumerable: d.enumerable, get: d.get,
      set(v) { spy.sizings += 1; d.set.call(this, v); },
    });
  }

  const P = CanvasRenderingContext2D.prototype;
  const ratioOf = (ctx) => ctx.canvas.width / (parseFloat(ctx.canvas.style.width) || ctx.canvas.width);
  // A point of the current transform in CSS pixels, rounded to 1/1000 px.
  function at(ctx, x, y) {
    const m = ctx.getTransform();
    const r = ratioOf(ctx);
    const round = (v) => Math.round(v * 1000) / 1000;
    return [round((m.a * x + m.c * y + m.e) / r), round((m.b * x + m.d * y + m.f) / r)];
  }
  const pass = () => spy.passes[spy.passes.length - 1] || { ops: [] };
  const paths = new WeakMap();   // context -> { points: [[x, y]...], shapes: [...] }
  const pathOf = (ctx) => {
    if (!paths.has(ctx)) paths.set(ctx, { points: [], shapes: [] });
    return paths.get(ctx);
  };
  function wrap(name, record) {
    const real = P[name];
    P[name] = function (...args) {
      if (args.some((a) => typeof a === 'number' && Number.isNaN(a))) spy.nan.push(name);
      record.call(this, ...args);
      return real.apply(this, args);
    };
  }

  wrap('clearRect', function () {
    spy.count += 1;
    spy.passes.push({ ops: [], canvas: { width: this.canvas.width, height: this.canvas.height,
      cssWidth: this.canvas.style.width, cssHeight: this.canvas.style.height } });
    if (spy.passes.length > KEEP) spy.passes.shift();
  });
  wrap('beginPath', function () { paths.set(this, { points: [], shapes: [] }); });
  wrap('moveTo', function (x, y) { pathOf(this).points.push(at(this, x, y)); });
  wrap('lineTo', function (x, y) { pathOf(this).points.push(at(this, x, y)); });
  wrap('rect', function (x, y, w, h) { pathOf(this).shapes.push({ kind: 'rect', at: at(this, x, y), w, h }); });
  wrap('roundRect', function (x, y, w, h, r) { pathOf(this).shapes.push({ kind: 'roundRect', at: at(this, x, y), w, h, r }); });
  wrap('arc', function (x, y, r) { pathOf(this).shapes.push({ kind: 'arc', at: at(this, x, y), r }); });
  wrap('stroke', function () {
    pass().ops.push({ op: 'stroke', color: this.strokeStyle, width: Math.round(this.lineWidth * 1e6) / 1e6, points: pathOf(this).points.slice(),
      join: this.lineJoin, cap: this.lineCap });
  });
  wrap('fill', function (arg) {
    const own = typeof arg === 'object' && arg !== null;
    pass().ops.push({ op: 'fill', color: this.fillStyle, alpha: this.globalAlpha, path2d: own,
      shapes: own ? [] : pathOf(this).shapes.slice(), origin: at(this, 0, 0),
      angle: Math.atan2(this.getTransform().b, this.getTransform().a) });
  });
  wrap('fillRect', function (x, y, w, h) {
    pass().ops.push({ op: 'fillRect', color: this.fillStyle, at: at(this, x, y), w, h });
  });
  wrap('fillText', function (text, x, y) {
    pass().ops.push({ op: 'text', text: String(text), at: at(this, x, y), color: this.fillStyle, font: this.font.replace(/^bold /, '700 '),
      alpha: Math.round(this.globalAlpha * 1e6) / 1e6, align: this.textAlign, baseline: this.textBaseline });
  });
  wrap('drawImage', function (img, x, y, w, h) {
    pass().ops.push({ op: 'image', natural: [img.naturalWidth, img.naturalHeight], size: [w, h],
      centre: at(this, x + w / 2, y + h / 2), angle: Math.atan2(this.getTransform().b, this.getTransform().a) });
  });
}

module.exports = { installCanvasRecorder };
