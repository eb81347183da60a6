'use strict';
// The telemetry card, the inputs bar and the input graph in Chromium, in stream mode, fed
// hand-made frames over a test event stream. The canvases are read through a spy on the 2D
// context (texts, colours, positions, strokes) and the page clock is the test's, so traces,
// the gear slide and time spans are exact.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { installCanvasRecorder } = require('./support/canvas_recorder');
const { openWidget, widgetFrame } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

const WHITE = '#ffffff';
const RED = '#ff3b3b';
const near = (a, b, what, eps = 1e-3) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} is not ${b}`);

// A widget page in stream mode (or `query`) with the canvas recorder, its own event stream
// and storage, the widget enabled. `frame(player, car, at)` sends one frame (player and car
// fields over the stage's defaults, the clutch released, the raw throttle equal to the
// throttle unless given) at page time `at` and waits until it is handled.
async function openDriverInputs(id, { section = {}, general = {}, query = '?stream', scale = 1, stored } = {}) {
  const w = await openWidget(browser, id, { query, init: [installCanvasRecorder], record: stored,
    viewport: { width: 900, height: 400 }, deviceScaleFactor: scale });
  const { page } = w;
  const settings = w.settings;
  w.settings = (sec = {}, gen = {}) => settings(Object.assign({ enabled: true }, sec), gen);
  w.frame = async (player = {}, car = {}, at) => {
    const raw = 'throttle' in player && !('throttleRaw' in player) ? { throttleRaw: player.throttle } : {};
    await w.send(widgetFrame({ player: Object.assign({ clutch: 1 }, raw, player), car }), at);
  };
  w.lastPass = () => page.evaluate(() => window.__canvas.passes[window.__canvas.passes.length - 1]);
  w.spy = () => page.evaluate(() => ({ count: window.__canvas.count, sizings: window.__canvas.sizings, nan: window.__canvas.nan }));
  if (/[?&]stream/.test(query)) w.settings(section, general);
  return w;
}

const texts = (pass) => pass.ops.filter((o) => o.op === 'text');
const textAt = (pass, x, y) => texts(pass).filter((o) => Math.abs(o.at[0] - x) < 1e-6 && Math.abs(o.at[1] - y) < 1e-6);
// Trace strokes (grid lines are 1 px) whose last point lies at x.
const strokesEndingAt = (pass, x) => pass.ops.filter((o) => o.op === 'stroke' && o.width > 1 && o.points.length > 1 &&
  o.points[o.points.length - 1][0] === x);

// What the inputs bar shows.
function readInputs() {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => getComputedStyle($(id)).display !== 'none';
  return {
    gear: $('gear').textContent, shift: $('gear').classList.contains('shift'), speed: $('speed').textContent,
    unit: $('unit').textContent,
    labels: Array.from(document.querySelectorAll('.lbl'), (l) => l.textContent),
    rows: { clt: shown('rowClt'), str: shown('rowStr') },
    pct: { clt: $('pctClt').textContent, brk: $('pctBrk').textContent, thr: $('pctThr').textContent, str: $('pctStr').textContent },
    pctShown: shown('pctThr') && shown('pctBrk') && shown('pctClt') && shown('pctStr'),
    width: { clt: $('fillClt').style.width, brk: $('fillBrk').style.width, thr: $('fillThr').style.width },
    fill: { clt: getComputedStyle($('fillClt')).backgroundColor, brk: getComputedStyle($('fillBrk')).backgroundColor,
      thr: getComputedStyle($('fillThr')).backgroundColor },
    tracks: Array.from(document.querySelectorAll('.track'), (t) => t.style.width),
    abs: getComputedStyle($('tagAbs')).visibility, tc: getComputedStyle($('tagTc')).visibility,
    dot: $('dot').style.left,
    display: $('root').style.display,
  };
}

// Default telemetry layout: trace block at x 12 (right edge 232), pedal bars at 244 and
// 264, wheel block at 288 (wheel centre 342, 60; gear 416, 48). Input graph 320 x 96: plot
// from x 10, 304 wide, from y 6, 84 high.
const TRACE_RIGHT = 232;
const GRAPH_RIGHT = 314;

describe('rules shared by the three pages', () => {
  let tele;
  let graph;
  let bar;
  before(async () => {
    [tele, graph, bar] = await Promise.all([openDriverInputs('telemetry'), openDriverInputs('inputgraph'), openDriverInputs('inputs')]);
  });
  after(async () => { await Promise.all([tele.close(), graph.close(), bar.close()]); });
  // Three frames 100 ms apart to every page: a gear change has slid in by the last.
  let clock = 1000;
  const each = async (player, car) => {
    for (let i = 0; i < 3; i++) {
      clock += 100;
      await Promise.all([tele, graph, bar].map((w) => w.frame(player, car, clock)));
    }
  };

  test('the gear is red from the shift point on, in a forward gear only', async () => {
    const cases = [
      { name: 'below the shift rpm', car: { shiftRpm: 8100 }, rpm: 8099, gear: 3, red: false },
      { name: 'at the shift rpm', car: { shiftRpm: 8100 }, rpm: 8100, gear: 3, red: true },
      { name: 'shift rpm 0: 97 % of the redline, below', car: { shiftRpm: 0, redlineRpm: 8500 }, rpm: 8244, gear: 3, red: false },
      { name: 'shift rpm 0: 97 % of the redline, at 8245', car: { shiftRpm: 0, redlineRpm: 8500 }, rpm: 8245, gear: 3, red: true },
      { name: 'no shift rpm: the redline rule', car: { shiftRpm: null, redlineRpm: 8500 }, rpm: 8300, gear: 2, red: true },
      { name: 'both 0: never', car: { shiftRpm: 0, redlineRpm: 0 }, rpm: 12000, gear: 3, red: false },
      { name: 'neutral', car: { shiftRpm: 8100 }, rpm: 9000, gear: 0, red: false },
      { name: 'reverse', car: { shiftRpm: 8100 }, rpm: 9000, gear: -1, red: false },
    ];
    for (const c of cases) {
      await each({ rpm: c.rpm, gear: c.gear }, c.car);
      const gearTexts = texts(await tele.lastPass()).filter((o) => /^800 38px /.test(o.font));
      assert.ok(gearTexts.length > 0, c.name);
      for (const o of gearTexts) assert.equal(o.color, c.red ? RED : WHITE, `telemetry: ${c.name}`);
      assert.equal((await bar.page.evaluate(readInputs)).shift, c.red, `inputs: ${c.name}`);
    }
  });

  test('ABS and TC tags only while they work; the pedals and the newest trace segment take their colours', async () => {
    // Telemetry tags: ABS at 34 px left of the trace's right edge, TC 33 px further left.
    // Input graph: ABS at 30 px left of the plot's right edge, TC 30 px further left.
    const cases = [
      { name: 'neither', p: { abs: false, throttleRaw: 0.6, throttle: 0.6 }, tags: {} },
      { name: 'ABS', p: { abs: true, throttleRaw: 0.6, throttle: 0.6 }, tags: { ABS: 0 } },
      { name: 'TC: 0.05 cut', p: { abs: false, throttleRaw: 0.65, throttle: 0.6 }, tags: { TC: 0 } },
      { name: 'both', p: { abs: true, throttleRaw: 0.9, throttle: 0.6 }, tags: { ABS: 0, TC: 1 } },
      { name: 'a cut of exactly 0.04 is no TC', p: { abs: false, throttleRaw: 0.04, throttle: 0 }, tags: {} },
      { name: 'a cut of 0.05 from 0 is TC', p: { abs: false, throttleRaw: 0.05, throttle: 0 }, tags: { TC: 0 } },
      { name: 'no raw throttle: no TC', p: { abs: false, throttleRaw: null, throttle: 0.2 }, tags: {} },
      { name: 'abs not true: no ABS', p: { abs: 1, throttleRaw: 0.6, throttle: 0.6 }, tags: {} },
    ];
    for (const c of cases) {
      const player = Object.assign({ brake: 0.6 }, c.p);
      await each(player);   // the newest segments have this frame's style
      const abs = 'ABS' in c.tags;
      const tc = 'TC' in c.tags;

      const tp = await tele.lastPass();
      const teleTags = texts(tp).filter((o) => o.text === 'ABS' || o.text === 'TC')
        .map((o) => [o.text, o.at[0], o.at[1], o.color, o.font.slice(0, 8)]);
      const expectTele = Object.entries(c.tags).map(([t, slot]) => [t, TRACE_RIGHT - 34 - 33 * slot + 14.5, 12 + 5 + 7.5,
        t === 'ABS' ? '#1f1200' : '#04121f', '800 9px ']);
      assert.deepEqual(teleTags, expectTele, `telemetry tags: ${c.name}`);
      const tagBoxes = tp.ops.filter((o) => o.op === 'fill' && o.shapes.some((s) => s.w === 29 && s.h === 14))
        .map((o) => [o.color, o.shapes[0].at[0], o.shapes[0].at[1], o.shapes[0].r]);
      assert.deepEqual(tagBoxes, Object.entries(c.tags).map(([t, slot]) => [t === 'ABS' ? '#ffb547' : '#9adcff',
        TRACE_RIGHT - 34 - 33 * slot, 17, 4]), `telemetry tag boxes: ${c.name}`);

      const gp = await graph.lastPass();
      const graphTags = texts(gp).map((o) => [o.text, o.at[0], o.at[1], o.color, o.font.slice(0, 10)]);
      const expectGraph = Object.entries(c.tags).map(([t, slot]) => [t, GRAPH_RIGHT - 30 - 30 * slot + 13, 6 + 4 + 7,
        t === 'ABS' ? '#1f1200' : '#04121f', '800 8.5px ']);
      assert.deepEqual(graphTags, expectGraph, `input graph tags: ${c.name}`);
      const graphBoxes = gp.ops.filter((o) => o.op === 'fillRect' && o.w === 26).map((o) => [o.color, o.at[0], o.at[1], o.h]);
      assert.deepEqual(graphBoxes, Object.entries(c.tags).map(([t, slot]) => [t === 'ABS' ? '#ffb547' : '#9adcff',
        GRAPH_RIGHT - 30 - 30 * slot, 10, 13]), `input graph tag boxes: ${c.name}`);

      const inputs = await bar.page.evaluate(readInputs);
      assert.deepEqual([inputs.abs, inputs.tc], [abs ? 'visible' : 'hidden', tc ? 'visible' : 'hidden'], `inputs tags: ${c.name}`);

      // Colours of this frame's pedals: brake amber with ABS, throttle light blue with TC.
      const brake = abs ? '#ffb547' : '#ff4d5e';
      const throttle = tc ? '#9adcff' : '#2ef2a0';
      const pedalFill = (x) => tp.ops.filter((o) => o.op === 'fill' && o.shapes.some((s) => s.at[0] === x && s.w === 12 && s.h < 96))
        .map((o) => o.color);
      assert.deepEqual(pedalFill(244), [brake], `telemetry brake bar: ${c.name}`);
      assert.deepEqual(pedalFill(264), player.throttle > 0 ? [throttle] : [], `telemetry throttle bar: ${c.name}`);
      const rgb = (hex) => `rgb(${parseInt(hex.slice(1, 3), 16)}, ${parseInt(hex.slice(3, 5), 16)}, ${parseInt(hex.slice(5, 7), 16)})`;
      assert.deepEqual([inputs.fill.brk, inputs.fill.thr], [rgb(brake), rgb(throttle)], `inputs fills: ${c.name}`);

      // The segments that end at the right edge: brake and throttle in this frame's styles.
      const style = (o) => `${o.color} ${o.width}`;
      assert.deepEqual(strokesEndingAt(tp, TRACE_RIGHT).map(style).sort(),
        [`${brake} ${abs ? 3 : 2}`, `${throttle} ${tc ? 3 : 2}`].sort(), `telemetry trace: ${c.name}`);
      assert.deepEqual(strokesEndingAt(gp, GRAPH_RIGHT).map(style).sort(),
        [`${brake} ${abs ? 3 : 2.2}`, `${throttle} ${tc ? 3 : 2.2}`].sort(), `input graph trace: ${c.name}`);
    }
  });

  test('gear label, speed and unit in km/h and mph', async () => {
    const cases = [
      { gear: 4, speed: 27.78, unit: 'kmh', texts: ['4', '100', 'KM/H'] },
      { gear: 4, speed: 27.78, unit: 'mph', texts: ['4', '62', 'MPH'] },
      { gear: 0, speed: 0, unit: 'kmh', texts: ['N', '0', 'KM/H'] },
      { gear: -1, speed: 3.1, unit: 'mph', texts: ['R', '7', 'MPH'] },
      { gear: 6, speed: 69.6, unit: 'anything', texts: ['6', '251', 'KM/H'] },
      { gear: 2, speed: null, unit: 'mph', texts: ['2', '0', 'MPH'] },
    ];
    for (const c of cases) {
      for (const w of [tele, bar]) w.settings({}, { speedUnit: c.unit });
      await each({ gear: c.gear, speed: c.speed });
      const pass = await tele.lastPass();
      // Wheel block at x 288: gear at 416, 48; speed at 416, 86; unit at 416, 99.
      const at = (x, y) => textAt(pass, x, y).map((o) => [o.text, o.font.replace(/px .*/, 'px'), o.color]);
      assert.deepEqual(at(416, 48), [[c.texts[0], '800 38px', WHITE]], `gear ${JSON.stringify(c)}`);
      assert.deepEqual(at(416, 86), [[c.texts[1], '800 14px', WHITE]], `speed ${JSON.stringify(c)}`);
      assert.deepEqual(at(416, 99), [[c.texts[2], '700 8.5px', '#7e8796']], `unit ${JSON.stringify(c)}`);
      const shown = await bar.page.evaluate(readInputs);
      assert.deepEqual([shown.gear, shown.speed, shown.unit], c.texts, `inputs ${JSON.stringify(c)}`);
    }
    for (const w of [tele, bar]) w.settings();
  });
});

describe('telemetry card', () => {
  // One card for the tests that need only new settings and frames (on the real clock), each
  // test sending its own settings first; the tests that need the clock, a first frame or a
  // new pixel ratio open their own.
  let card;
  before(async () => { card = await openDriverInputs('telemetry'); });
  after(async () => { await card.close(); });

  test('card and canvas sizes for each block combination, at the pixel ratio', async () => {
    const w = card;
    const cases = [
      [{}, 450],
      [{ showClutch: true }, 470],
      [{ showPedals: false }, 406],
      [{ showInputs: false }, 218],
      [{ showInputs: false, showPedals: false }, 174],
      [{ showInputs: false, showPedals: false, showWheel: false }, 120],
      [{ showWheel: false }, 376],
      [{ showInputs: false, showClutch: true, showWheel: false }, 164],
      [{ showPedals: false, showWheel: false }, 332],
      [{ showPedals: false, showClutch: true }, 406],
    ];
    for (const [cfg, width] of cases) {
      w.settings(cfg);
      await w.frame();
      const size = await w.page.evaluate(() => {
        const cv = document.getElementById('cv');
        const root = document.getElementById('root');
        return [cv.width, cv.height, cv.style.width, cv.style.height, root.style.width, root.style.height];
      });
      assert.deepEqual(size, [width * 2, 240, width + 'px', '120px', width + 'px', '120px'], JSON.stringify(cfg));
      const card = (await w.lastPass()).ops.find((o) => o.op === 'fill');
      assert.deepEqual(card.shapes, [{ kind: 'roundRect', at: [0.5, 0.5], w: width - 1, h: 119, r: 12 }]);
      assert.equal(card.color, 'rgba(12, 14, 18, 0.92)');
    }
    // The canvas is sized again only when its size changes.
    const before = (await w.spy()).sizings;
    for (let i = 0; i < 3; i++) await w.frame({ throttle: i / 3 });
    assert.equal((await w.spy()).sizings, before, 'no sizing while the size stays');
    w.settings({});
    await w.frame();
    assert.equal((await w.spy()).sizings, before + 2, 'width and height set once on a change');

    const sharp = await openDriverInputs('telemetry', { scale: 3 });
    await sharp.frame();
    assert.deepEqual(await sharp.page.evaluate(() => [document.getElementById('cv').width, document.getElementById('cv').height]),
      [1350, 360], 'device pixel ratio 3');
    await sharp.close();
  });

  test('a gear change slides the new gear in and the old one out over 0.22 s', async () => {
    const w = await openDriverInputs('telemetry');
    for (const [from, to] of [[3, 4], [4, 3]]) {
      const t0 = 50000 + from * 10000;
      await w.frame({ gear: from }, {}, t0 - 32);
      await w.frame({ gear: from }, {}, t0 - 16);
      let progress = 0;
      const dir = to > from ? 1 : -1;
      for (let i = 0; i <= 16; i++) {
        await w.frame({ gear: to }, {}, t0 + 16 * i);
        progress = Math.min(1, progress + 0.016 / 0.22);
        const k = 1 - Math.pow(1 - progress, 3);
        const expected = [];
        if (progress < 1) expected.push({ text: String(from), x: 416 - dir * 0.55 * 44 * k, alpha: 1 - k });
        expected.push({ text: String(to), x: 416 + dir * 0.55 * 44 * (1 - k), alpha: Math.max(0.15, k) });
        const gears = texts(await w.lastPass()).filter((o) => /^800 38px /.test(o.font));
        assert.deepEqual(gears.map((o) => o.text), expected.map((e) => e.text), `${from}→${to} frame ${i}`);
        gears.forEach((o, j) => {
          near(o.at[0], expected[j].x, `x of ${o.text}, ${from}→${to} frame ${i}`);
          near(o.alpha, expected[j].alpha, `alpha of ${o.text}, ${from}→${to} frame ${i}`, 1e-5);
          assert.equal(o.at[1], 48);
        });
      }
      assert.ok(progress === 1, 'the slide is over within 17 frames');
    }
    // The first frame of a page does not slide, and a long pause counts as 0.1 s.
    const fresh = await openDriverInputs('telemetry', { section: { showInputs: false, showPedals: false, showWheel: false } });
    await fresh.frame({ gear: 5 }, {}, 1000);
    assert.deepEqual(texts(await fresh.lastPass()).filter((o) => /^800 44px /.test(o.font)).map((o) => [o.text, o.at, o.alpha]),
      [['5', [50, 50], 1]]);
    await fresh.frame({ gear: 6 }, {}, 9000);
    const k = 1 - Math.pow(1 - 0.1 / 0.22, 3);
    const slid = texts(await fresh.lastPass()).filter((o) => /^800 44px /.test(o.font));
    assert.deepEqual(slid.map((o) => o.text), ['5', '6']);
    near(slid[1].at[0], 50 + 0.55 * 76 * (1 - k), 'gear box: the new gear after a capped step');
    await fresh.close();
    await w.close();
  });

  test('the trace holds the last traceSeconds, one point per frame, one path per style', async () => {
    const w = await openDriverInputs('telemetry', { section: { traceSeconds: 1 } });
    // 1.3 s of frames 16 ms apart; ABS in pulses of 10 frames every 30.
    const t0 = 100000;
    const frames = [];
    for (let i = 0; i * 16 <= 1300; i++) frames.push({ t: t0 + 16 * i, abs: i % 30 < 10, throttle: (i % 50) / 50, brake: 0.5 });
    for (const f of frames) await w.frame({ abs: f.abs, throttle: f.throttle, throttleRaw: f.throttle, brake: f.brake }, {}, f.t);
    const now = frames[frames.length - 1].t;
    const kept = frames.filter((f) => now - f.t <= 1000);
    const pass = await w.lastPass();
    const strokes = pass.ops.filter((o) => o.op === 'stroke' && o.points.length > 1 && o.width >= 2);
    const throttle = strokes.filter((o) => o.color === '#2ef2a0');
    const brake = strokes.filter((o) => o.color === '#ff4d5e' || o.color === '#ffb547');
    assert.equal(throttle.length, 1, 'one style, one path');
    const xs = throttle[0].points.map((p) => p[0]);
    assert.equal(xs.length, kept.length, 'a point per frame within the span');
    kept.forEach((f, i) => {
      near(xs[i], TRACE_RIGHT - ((now - f.t) / 1000) * 220, `x of sample ${i}`);
      near(throttle[0].points[i][1], 12 + 3 + 90 * (1 - f.throttle), `y of sample ${i}`);
    });
    // Brake: a new path exactly where ABS starts or stops, joined to the previous one.
    let runs = 1;
    for (let i = 2; i < kept.length; i++) if (kept[i].abs !== kept[i - 1].abs) runs++;
    assert.equal(brake.length, runs);
    for (let i = 1; i < brake.length; i++) assert.deepEqual(brake[i].points[0], brake[i - 1].points[brake[i - 1].points.length - 1]);
    assert.deepEqual(brake.map((o) => o.points.length - 1).reduce((a, b) => a + b, 0), kept.length - 1, 'every segment drawn once');
    assert.ok(strokes.every((o) => o.join === 'round' && o.cap === 'round'));

    // Without simulator data nothing is sampled or drawn; the trace then restarts at the right edge.
    const count = (await w.spy()).count;
    await w.disconnected();
    assert.equal((await w.spy()).count, count, 'the disconnected frame draws nothing');
    const restart = now + 5000;
    await w.frame({ throttle: 0.5 }, {}, restart);
    const restarted = (await w.lastPass()).ops.filter((o) => o.op === 'stroke' && o.color === '#2ef2a0');
    assert.deepEqual(restarted, [], 'a single new sample: no segment yet');

    // At half the frame rate the same span holds half as many points (from the restart on,
    // 1.3 s of frames 32 ms apart).
    for (let t = 32; t <= 1300; t += 32) await w.frame({ throttle: 0.5 }, {}, restart + t);
    const half = (await w.lastPass()).ops.filter((o) => o.op === 'stroke' && o.color === '#2ef2a0');
    assert.equal(half[0].points.length, Math.floor(1000 / 32) + 1);
    await w.close();
  });

  test('pedal bars, their percentages and the clutch', async () => {
    const w = card;
    w.settings({ showPedalPercent: true, showClutch: true, showInputs: false, showWheel: false });
    await w.frame({ clutch: 0.25, brake: 0.5, throttle: 1.2, throttleRaw: 1.2 });
    const pass = await w.lastPass();
    // Bars at 12, 32, 52: tracks 82 px high, fills from the bottom.
    const fills = pass.ops.filter((o) => o.op === 'fill' && o.shapes.some((s) => s.w === 12))
      .map((o) => [o.color, o.shapes[0].at[0], o.shapes[0].at[1], o.shapes[0].h]);
    assert.deepEqual(fills, [
      ['rgba(255, 255, 255, 0.07)', 12, 12, 82], ['#4da3ff', 12, 12 + 82 - 0.75 * 82, 0.75 * 82],
      ['rgba(255, 255, 255, 0.07)', 32, 12, 82], ['#ff4d5e', 32, 12 + 41, 41],
      ['rgba(255, 255, 255, 0.07)', 52, 12, 82], ['#2ef2a0', 52, 12, 82],
    ]);
    assert.deepEqual(texts(pass).filter((o) => o.at[1] === 103).map((o) => [o.text, o.at[0], o.font.slice(0, 10), o.color]),
      [['75', 18, '700 9.5px ', '#b9c0cc'], ['50', 38, '700 9.5px ', '#b9c0cc'], ['100', 58, '700 9.5px ', '#b9c0cc']]);
    // A released clutch and no brake: empty tracks (a fill is drawn only above 0.5 px).
    await w.frame({ clutch: 1, brake: 0.005, throttle: 0 });
    assert.equal((await w.lastPass()).ops.filter((o) => o.op === 'fill' && o.shapes.some((s) => s.w === 12)).length, 3);
  });

  test('the wheel turns with the steering; a custom picture replaces it once loaded', async () => {
    // A 40 x 20 PNG: fitted into 92 x 69, it is drawn 92 x 46.
    const png = await (async () => {
      const ctx = await browser.newContext();
      const page = await ctx.newPage();
      const url = await page.evaluate(() => {
        const c = document.createElement('canvas');
        c.width = 40; c.height = 20;
        c.getContext('2d').fillRect(0, 0, 40, 20);
        return c.toDataURL('image/png');
      });
      await ctx.close();
      return url;
    })();
    const w = card;
    w.settings();
    await w.frame({ steer: 0.5 });
    const outline = (pass) => pass.ops.filter((o) => o.op === 'fill' && o.path2d);
    let wheel = outline(await w.lastPass());
    assert.equal(wheel.length, 1, 'the built-in wheel');
    assert.deepEqual(wheel[0].origin, [342, 60]);
    near(wheel[0].angle, -0.5, 'left steering turns the wheel anticlockwise');
    assert.equal(wheel[0].color, 'rgba(226, 230, 238, 0.94)');

    w.settings({ wheelImage: png });
    let image = [];
    for (let i = 0; i < 50 && image.length === 0; i++) {
      await w.frame({ steer: -0.25 });
      image = (await w.lastPass()).ops.filter((o) => o.op === 'image');
    }
    assert.deepEqual(image.map((o) => [o.natural, o.size, o.centre]), [[[40, 20], [92, 46], [342, 60]]]);
    near(image[0].angle, 0.25, 'right steering turns the picture clockwise');
    assert.equal(outline(await w.lastPass()).length, 0, 'no built-in wheel beside the picture');

    w.settings({ wheelImage: 'data:image/png;base64,AAAA' });
    for (let i = 0; i < 10; i++) await w.frame({ steer: 0 });
    const broken = await w.lastPass();
    assert.equal(broken.ops.filter((o) => o.op === 'image').length, 0);
    assert.equal(outline(broken).length, 1, 'a picture that cannot be decoded: the built-in wheel');
  });

  test('the built-in wheel stays inside the card\'s edge line at every angle', async () => {
    // The card's top and bottom edge lines (1 px each) across the wheel's reach, x 282 to
    // 402, as backing pixels: they must look as they do with the wheel straight.
    const edgeRows = () => {
      const cv = document.getElementById('cv');
      const k = cv.width / parseFloat(cv.style.width);
      const ctx = cv.getContext('2d');
      const rows = (y) => Array.from(ctx.getImageData(282 * k, y * k, 120 * k, k).data);
      return rows(0).concat(rows(119));
    };
    const w = card;
    w.settings();
    await w.frame({ steer: 0 });
    const straight = await w.page.evaluate(edgeRows);
    // Steering angles in degrees; the grips' outer corners point straight up or down near
    // 54 and 126 degrees.
    for (const deg of [30, 45, 54, 54.3, 60, 90, 120, 125.7, 126, 135, 150, 180, -54.3, -125.7, 234.3, 414.3]) {
      await w.frame({ steer: deg * Math.PI / 180 });
      const rows = await w.page.evaluate(edgeRows);
      const worst = rows.reduce((m, v, i) => Math.max(m, Math.abs(v - straight[i])), 0);
      assert.ok(worst <= 2, `at ${deg}°: the wheel reaches the card's edge (a channel ${worst} off)`);
    }
  });

  test('visibility: disabled hides the card outside the preview; a frame that changes nothing draws nothing', async () => {
    const w = await openDriverInputs('telemetry', { section: { showInputs: false } });
    await w.frame({ throttle: 0.3 }, {}, 1000);
    const count = (await w.spy()).count;
    await w.frame({ throttle: 0.3 }, {}, 1100);
    assert.equal((await w.spy()).count, count, 'the same picture is not drawn again');
    await w.frame({ throttle: 0.4 }, {}, 1200);
    assert.equal((await w.spy()).count, count + 1);
    // A new pixel ratio (the window moved to a sharper screen) sizes the canvas again, which
    // clears it: the same picture is drawn again at the new ratio.
    await w.page.evaluate(() => Object.defineProperty(window, 'devicePixelRatio', { configurable: true, get: () => 3 }));
    await w.frame({ throttle: 0.4 }, {}, 1250);
    assert.equal((await w.spy()).count, count + 2);
    assert.deepEqual((await w.lastPass()).canvas, { width: 218 * 3, height: 360, cssWidth: '218px', cssHeight: '120px' });
    w.settings({ enabled: false });
    await w.frame({ throttle: 0.9 }, {}, 1300);
    assert.equal(await w.page.evaluate(() => document.getElementById('root').style.display), 'none');
    assert.equal((await w.spy()).count, count + 2, 'nothing drawn while disabled');
    await w.close();

    const preview = await openDriverInputs('telemetry', { query: '?embed', stored: { telemetry: { enabled: false } } });
    await preview.page.waitForFunction(() => window.__canvas.count > 3);
    assert.equal(await preview.page.evaluate(() => getComputedStyle(document.getElementById('root')).display), 'block');
    await preview.close();
  });
});

describe('demo race', () => {
  test('in browser mode and in the preview every page follows the demo race', async () => {
    // Browser mode keeps a disabled widget hidden (the inputs bar and the input graph are
    // off by default); the preview shows it anyway.
    const cases = [
      { id: 'telemetry', query: '', stored: {} },
      { id: 'inputs', query: '', stored: { inputs: { enabled: true } } },
      { id: 'inputgraph', query: '', stored: { inputgraph: { enabled: true } } },
      { id: 'inputs', query: '?embed', stored: {} },
      { id: 'inputgraph', query: '?embed', stored: {} },
    ];
    for (const c of cases) {
      const w = await openDriverInputs(c.id, { query: c.query, stored: c.stored });
      const what = `${c.id}${c.query || ' in browser mode'}`;
      if (c.id === 'inputs') {
        // The demo car's speed changes from frame to frame.
        const first = await w.page.waitForFunction(() => document.getElementById('speed').textContent !== '0')
          .then(() => w.page.evaluate(readInputs));
        await w.page.waitForFunction((s) => document.getElementById('speed').textContent !== s, first.speed);
        assert.match(first.pct.thr, /^\d+$/, what);
        assert.match(first.pct.str, /^-?\d+°$/, what);
      } else {
        await w.page.waitForFunction(() => window.__canvas.count > 5);
        const strokes = (await w.lastPass()).ops.filter((o) => o.op === 'stroke' && o.points.length > 2 && o.width > 1);
        assert.ok(strokes.length > 0, `${what}: trace lines drawn`);
      }
      assert.notEqual(await w.page.evaluate(() => getComputedStyle(document.getElementById('root')).display), 'none', what);
      await w.close();
    }
    const hidden = await openDriverInputs('inputgraph', { query: '' });
    // Two demo frames handled: the graph had its chance to draw.
    const demoFrame = () => hidden.page.waitForFunction(() => window.HC && HC.frame && HC.frame.demo === true && HC.frame)
      .catch(() => assert.fail('the disabled graph got no demo frame'));
    const seen = await (await demoFrame()).evaluate((f) => f.sessionTimeOfDay);
    await hidden.page.waitForFunction((t) => HC.frame.sessionTimeOfDay !== t, seen)
      .catch(() => assert.fail('the disabled graph got no second demo frame'));
    assert.equal(await hidden.page.evaluate(() => getComputedStyle(document.getElementById('root')).display), 'none');
    assert.equal((await hidden.spy()).count, 0, 'a disabled graph draws nothing');
    await hidden.close();
  });
});

describe('input graph', () => {
  // One graph for the three tests, each sending its settings first; the page clock only
  // moves forward from test to test (a trace keeps its samples by age).
  let graph;
  before(async () => { graph = await openDriverInputs('inputgraph'); });
  after(async () => { await graph.close(); });

  test('canvas size from the settings, background, stripe and grid', async () => {
    const w = graph;
    w.settings({ width: 400, height: 120, opacity: 50 });
    await w.frame({}, {}, 1000);
    assert.deepEqual(await w.page.evaluate(() => {
      const cv = document.getElementById('cv');
      return [cv.width, cv.height, cv.style.width, cv.style.height, document.getElementById('root').style.width];
    }), [800, 240, '400px', '120px', '400px']);
    const pass = await w.lastPass();
    assert.deepEqual(pass.ops.filter((o) => o.op === 'fillRect' && o.h === 120).map((o) => [o.color, o.at, o.w]),
      [['rgba(15, 17, 21, 0.5)', [0, 0], 400], ['#da291c', [0, 0], 4]]);
    const grid = pass.ops.find((o) => o.op === 'stroke' && o.color === 'rgba(255, 255, 255, 0.07)');
    assert.deepEqual(grid.points, [0, 0.25, 0.5, 0.75, 1].flatMap((q) => [[10, 6 + 108 * q + 0.5], [394, 6 + 108 * q + 0.5]]));
  });

  test('a span that is not a positive number draws no NaN: the default 6 s', async () => {
    // One page, a span after the other: each case's frames start 100 s after the last
    // case's, so none of its samples is left in the trace.
    const w = graph;
    let start = 10000;
    for (const span of [0, -2, 'x', null]) {
      w.settings({ traceSeconds: span });
      for (let t = 0; t <= 7000; t += 250) await w.frame({ throttle: 0.5 }, {}, start + t);
      start += 100000;
      const spy = await w.spy();
      assert.deepEqual(spy.nan, [], `no NaN with span ${span}`);
      const line = (await w.lastPass()).ops.find((o) => o.op === 'stroke' && o.color === '#2ef2a0');
      assert.equal(line.points.length, 6000 / 250 + 1, `span ${span} counts as 6 s`);
      near(line.points[0][0], 10, `the oldest point at the left edge (span ${span})`);
    }
  });

  test('values are clamped to the plot; the clutch line only with showClutch', async () => {
    const w = graph;
    w.settings();
    const t0 = 1000000;
    for (let i = 0; i < 3; i++) await w.frame({ brake: 1.5, throttle: -0.2, throttleRaw: -0.2, clutch: 0.4 }, {}, t0 + 16 * i);
    let pass = await w.lastPass();
    const line = (color) => pass.ops.find((o) => o.op === 'stroke' && o.color === color);
    assert.ok(line('#ff4d5e').points.every((p) => p[1] === 6), 'brake above 1 on the top edge');
    assert.ok(line('#2ef2a0').points.every((p) => p[1] === 90), 'throttle below 0 on the bottom edge');
    assert.equal(line('#4da3ff'), undefined);
    w.settings({ showClutch: true });
    await w.frame({ clutch: 0.4 }, {}, t0 + 100);
    pass = await w.lastPass();
    const clutch = line('#4da3ff');
    near(clutch.width, 1.6, 'clutch line width', 1e-6);
    near(clutch.points[clutch.points.length - 1][1], 6 + 84 * (1 - 0.6), 'clutch input 1 - clutch');
    const order = pass.ops.filter((o) => o.op === 'stroke' && o.points.length > 1 && o.width > 1).map((o) => o.color);
    assert.deepEqual([...new Set(order)], ['#4da3ff', '#2ef2a0', '#ff4d5e'], 'clutch, throttle, then brake on top');
  });
});

describe('inputs bar', () => {
  let w;
  before(async () => { w = await openDriverInputs('inputs'); });
  after(async () => { await w.close(); });

  test('bars, percentages and the steering dot', async () => {
    const cases = [
      { name: 'left 0.5 rad of 9.4', p: { steer: 0.5, steerMax: 9.4 }, dot: 44.68085, angle: '-29°' },
      { name: 'right 0.5 rad', p: { steer: -0.5, steerMax: 9.4 }, dot: 55.31915, angle: '29°' },
      { name: 'no lock given: 9.4', p: { steer: 0.5, steerMax: 0 }, dot: 44.68085, angle: '-29°' },
      { name: 'past full left lock', p: { steer: 6, steerMax: 9.4 }, dot: 0, angle: '-344°' },
      { name: 'full right lock of a 540° wheel', p: { steer: -4.712389, steerMax: 9.424778 }, dot: 100, angle: '270°' },
      { name: 'no steering', p: { steer: null }, dot: 50, angle: '0°' },
    ];
    for (const c of cases) {
      await w.frame(c.p);
      const shown = await w.page.evaluate(readInputs);
      near(parseFloat(shown.dot), c.dot, c.name, 1e-4);
      assert.ok(shown.dot.endsWith('%'));
      assert.equal(shown.pct.str, c.angle, c.name);
    }
    const pedals = [
      { p: { throttle: 0.734, brake: 0.004, clutch: 0.25 }, width: { thr: 73.4, brk: 0.4, clt: 75 }, pct: { thr: '73', brk: '0', clt: '75' } },
      { p: { throttle: 1.2, brake: -0.5, clutch: null }, width: { thr: 100, brk: 0, clt: 0 }, pct: { thr: '100', brk: '0', clt: '0' } },
      { p: { throttle: null, brake: 0.995, clutch: 0 }, width: { thr: 0, brk: 99.5, clt: 100 }, pct: { thr: '0', brk: '100', clt: '100' } },
    ];
    w.settings({ showClutch: true });
    for (const c of pedals) {
      await w.frame(c.p);
      const shown = await w.page.evaluate(readInputs);
      for (const k of ['thr', 'brk', 'clt']) near(parseFloat(shown.width[k]), c.width[k], `${k} of ${JSON.stringify(c.p)}`, 1e-9);
      assert.deepEqual(shown.pct, Object.assign({ str: shown.pct.str }, c.pct));
      assert.equal(shown.fill.clt, 'rgb(77, 163, 255)');
    }
    w.settings();
  });

  test('rows, percentages, bar length and the translated labels follow the settings', async () => {
    const cases = [
      [{}, {}, { clt: false, str: true }, true, 170, ['CLT', 'BRK', 'THR', 'STR']],
      [{ showClutch: true, showSteering: false, showPercent: false, barWidth: 240 }, {}, { clt: true, str: false }, false, 240,
        ['CLT', 'BRK', 'THR', 'STR']],
      [{ showClutch: true }, { language: 'es' }, { clt: true, str: true }, true, 170, ['EMB', 'FRE', 'ACE', 'DIR']],
      [{ barWidth: 0 }, { language: 'pt' }, { clt: false, str: true }, true, 170, ['EMB', 'TRA', 'ACE', 'DIR']],
    ];
    for (const [cfg, general, rows, percent, track, labels] of cases) {
      w.settings(cfg, general);
      await w.frame();
      const shown = await w.page.evaluate(readInputs);
      assert.deepEqual(shown.rows, rows, JSON.stringify(cfg));
      assert.equal(shown.pctShown, percent, JSON.stringify(cfg));
      assert.deepEqual(shown.tracks, Array(4).fill(track + 'px'));
      assert.deepEqual(shown.labels, labels);
    }
    w.settings();
  });

  test('a frame that changes nothing writes nothing; disabled or without data, nothing changes', async () => {
    await w.frame({ throttle: 0.4, steer: 0.1 });
    await w.page.evaluate(() => {
      window.__mutations = 0;
      new MutationObserver((list) => { window.__mutations += list.length; })
        .observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await w.frame({ throttle: 0.4, steer: 0.1 });
    await w.disconnected();
    await w.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await w.page.evaluate(() => window.__mutations), 0);
    w.settings({ enabled: false });
    await w.frame({ throttle: 0.9 });
    const shown = await w.page.evaluate(readInputs);
    assert.deepEqual([shown.display, shown.pct.thr], ['none', '40']);
    w.settings();
  });
});
