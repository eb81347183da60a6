  // ---------------------------------------------------------------------------------------
  // Driver inputs (telemetry, inputs and input graph widgets) and canvas painting
  // ---------------------------------------------------------------------------------------

  const INPUT_COLORS = Object.freeze({
    throttle: '#2EF2A0', throttleTc: '#9ADCFF', brake: '#FF4D5E', brakeAbs: '#FFB547', clutch: '#4DA3FF',
    shift: '#FF3B3B', gear: '#FFFFFF',
  });
  const ABS_TAG = Object.freeze({ text: 'ABS', bg: '#FFB547', ink: '#1F1200' });
  const TC_TAG = Object.freeze({ text: 'TC', bg: '#9ADCFF', ink: '#04121F' });
  const TC_CUT = 0.04;          // throttle taken away by traction control before it counts as cutting
  const SHIFT_OF_REDLINE = 0.97;

  const numOr0 = (v) => (isNum(v) ? v : 0);
  const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

  // Traction control cuts while the car gives less throttle than the pedal asks for.
  function tcCutting(p) {
    return isNum(p.throttleRaw) && isNum(p.throttle) && p.throttleRaw - p.throttle > TC_CUT;
  }
  // The frame's clutch reads 1 released and 0 pressed; the input is how far it is pressed.
  function clutchInput(p) {
    return isNum(p.clutch) ? clamp01(1 - p.clutch) : 0;
  }
  function shiftPoint(car) {
    const c = isPlainObject(car) ? car : {};
    if (isNum(c.shiftRpm) && c.shiftRpm !== 0) return c.shiftRpm;
    if (isNum(c.redlineRpm) && c.redlineRpm !== 0) return c.redlineRpm * SHIFT_OF_REDLINE;
    return null;
  }
  function atShiftPoint(frame) {
    const p = playerOf(frame);
    const point = shiftPoint(isPlainObject(frame) ? frame.car : null);
    return point !== null && isNum(p.rpm) && p.rpm >= point && isNum(p.gear) && p.gear > 0;
  }
  function gearLabel(gear) {
    const g = numOr0(gear);
    return g < 0 ? 'R' : g === 0 ? 'N' : String(g);
  }
  // The speed as a whole number in the chosen unit, with the unit's text.
  function speedReading(p, speedUnit) {
    const mph = speedUnit === 'mph';
    const kmh = numOr0(p.speed) * UNITS.KMH_PER_MS;
    return { value: String(Math.round(mph ? kmh * UNITS.MPH_PER_KMH : kmh)), unit: mph ? 'MPH' : 'KM/H' };
  }
  // One trace sample of the player's inputs, stamped with page time t (ms).
  function inputSample(p, t) {
    return { t, thr: numOr0(p.throttle), brk: numOr0(p.brake), clt: clutchInput(p), abs: p.abs === true, tc: tcCutting(p) };
  }
  // The tags of a sample, each with its slot counted from the right: ABS in slot 0, TC in
  // slot 1 beside it, or in slot 0 alone.
  function inputTags(sample) {
    const tags = [];
    if (sample.abs) tags.push({ tag: ABS_TAG, slot: 0 });
    if (sample.tc) tags.push({ tag: TC_TAG, slot: sample.abs ? 1 : 0 });
    return tags;
  }
  // Drops the samples older than spanMs from the front of the list.
  function trimTrace(samples, now, spanMs) {
    let old = 0;
    while (old < samples.length && now - samples[old].t > spanMs) old++;
    if (old > 0) samples.splice(0, old);
  }
  // One input's trace: its points, newest at plot.right and one of age spanMs at
  // plot.right - plot.width, value 1 at plot.top and 0 at plot.top + plot.height, as
  // { points: [x0, y0, x1, y1, ...], runs: [{ color, width, from, to }] }, where a run
  // covers the points from..to (indices) of consecutive segments that share a style and
  // each segment takes the style of its newer sample.
  function inputTrace(samples, now, spanMs, plot, valueOf, styleOf) {
    const n = samples.length;
    const points = new Array(2 * n);   // sized once: a growing list copies itself as it grows
    const runs = [];
    const k = plot.width / spanMs;
    const x0 = plot.right - now * k;   // x = x0 + t * k
    let run = null;
    let style = null;
    for (let i = 0; i < n; i++) {
      const s = samples[i];
      points[2 * i] = x0 + s.t * k;
      points[2 * i + 1] = plot.top + plot.height * (1 - valueOf(s));
      if (i === 0) continue;
      const next = styleOf(s);
      if (run !== null && next === style) {
        run.to = i;
      } else {
        style = next;
        run = { color: next.color, width: next.width, from: i - 1, to: i };
        runs.push(run);
      }
    }
    return { points, runs };
  }
  // Strokes a trace of inputTrace, one path per run (round joins and caps are the caller's).
  function strokeTrace(ctx, trace) {
    const pts = trace.points;
    for (const run of trace.runs) {
      ctx.beginPath();
      ctx.strokeStyle = run.color;
      ctx.lineWidth = run.width;
      ctx.moveTo(pts[2 * run.from], pts[2 * run.from + 1]);
      for (let i = run.from + 1; i <= run.to; i++) ctx.lineTo(pts[2 * i], pts[2 * i + 1]);
      ctx.stroke();
    }
  }

  const driverInputs = Object.freeze({
    COLORS: INPUT_COLORS, tcCutting, clutchInput, shiftPoint, atShiftPoint, gearLabel, speedReading,
    inputSample, inputTags, trimTrace, inputTrace, strokeTrace,
  });

  // Equality of two plain views: numbers, texts, arrays and plain objects member by member;
  // anything else (an image) by identity.
  function sameView(a, b) {
    if (a === b) return true;
    if (Array.isArray(a)) {
      if (!Array.isArray(b) || a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (!sameView(a[i], b[i])) return false;
      return true;
    }
    if (!isPlainObject(a) || !isPlainObject(b) || Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const k of keys) if (!hasOwn(b, k) || !sameView(a[k], b[k])) return false;
    return true;
  }

  // Backing pixels per CSS pixel of a canvas widget: max(2, device pixel ratio) for the
  // screen, times the scale the widget is shown at (held to the scales the manager offers),
  // so that the backing store covers every device pixel the scaled canvas takes.
  function canvasRatio() {
    const d = window.devicePixelRatio;
    const scale = Math.min(SCALE_MAX, Math.max(SCALE_MIN, shownScale()));
    return Math.max(2, isNum(d) && d > 0 ? d : 1) * scale;
  }

  // A painter for one canvas: paint(view, draw) draws a view of { width, height, ... } with
  // draw(ctx, view, ratio) after scaling by the pixel ratio and clearing (ratio: backing
  // pixels per CSS pixel, for what the transform does not scale, such as shadow blurs); the
  // canvas, its CSS size and the root's CSS size are set only when the size changes, and a
  // view equal to the last one painted is not drawn again. Returns whether it drew. A
  // settings change that gives a new ratio (a new scale) draws the last view again at once.
  function canvasPainter(canvas, rootEl) {
    const ctx = canvas.getContext('2d');
    let sized = '';
    let last = null;
    let lastDraw = null;
    const sizeKey = (view, ratio) => view.width + 'x' + view.height + '@' + ratio;
    function paint(view, draw) {
      const ratio = canvasRatio();
      const key = sizeKey(view, ratio);
      if (key === sized && sameView(view, last)) return false;
      if (key !== sized) {
        sized = key;
        canvas.width = Math.round(view.width * ratio);
        canvas.height = Math.round(view.height * ratio);
        canvas.style.width = view.width + 'px';
        canvas.style.height = view.height + 'px';
        rootEl.style.width = view.width + 'px';
        rootEl.style.height = view.height + 'px';
      }
      last = view;
      lastDraw = draw;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, view.width, view.height);
      draw(ctx, view, ratio);
      return true;
    }
    onSettings(() => {
      if (last !== null && sizeKey(last, canvasRatio()) !== sized) paint(last, lastDraw);
    });
    return paint;
  }

  // The page's elements with the ids `ids`, by id (null for an id the page does not have).
  function elements(ids) {
    const found = {};
    for (const id of ids) found[id] = window.document.getElementById(id);
    return found;
  }

  // A widget's root shown or hidden by its settings `cfg`: a disabled widget is hidden,
  // except in the embedded preview; the root is written only when that changes. Gives
  // whether the widget is shown.
  function widgetShown(cfg) {
    return !(isObject(cfg) && cfg.enabled === false) || isEmbed;
  }
  function showRoot(root, cfg) {
    const shown = widgetShown(cfg);
    const display = shown ? '' : 'none';
    if (root.style.display !== display) root.style.display = display;
    return shown;
  }

  // Calls `fn` each time fonts finish loading (the width of a text may change then).
  function onFontsLoaded(fn) {
    const fonts = window.document && window.document.fonts;
    if (fonts && typeof fonts.addEventListener === 'function') fonts.addEventListener('loadingdone', fn);
  }

  // Calls `fn(frame, cfg, settings)` for each frame while the registered widget (HC.widget)
  // is shown: `cfg` is its settings section, `settings` the whole record. The root is shown
  // or hidden as showRoot does; while it is hidden, `whileHidden` (when given) is called
  // instead. A frame that is no object is passed over.
  function onWidgetFrame(fn, whileHidden) {
    if (whileHidden) pageFrameListeners += 1;  // it wants the frames while hidden too
    onFrame((frame) => {
      if (!isObject(frame)) return;
      const cfg = settings[widgetId] || {};
      if (!showRoot(widgetRoot, cfg)) {
        if (whileHidden) whileHidden();
        return;
      }
      fn(frame, cfg, settings);
    });
  }

  // A page hands its pure functions (what it shows for a frame) to the test hook, for tests
  // that run the page without a browser.
  function testHook(fns) {
    if (isObject(window.__HC_TEST__)) window.__HC_TEST__.page = fns;
  }

