'use strict';
// The wind gauge in Chromium, in stream mode, fed hand-made frames over a test event stream,
// with every canvas call recorded and the page clock in the test's hands: where the ring's
// opening and the chevron point for each reference and arrow setting, the smoothing the
// short way round, the speed text and its units, colours, glow and opacity, and the page in
// its other run modes.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeFrame } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');
const { CANVAS_SPY } = require('./support/canvas_spy');

const DEG = Math.PI / 180;
const SETTLE_MS = 100;     // a frame this long after the previous one takes the target at once

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the last drawing pass drew: the ring's screen angle (from its arc), the chevron's
// three points and the strokes; and the texts as the last pass that drew them did (the gauge
// draws its texts again only when they change, and copies them otherwise).
function readPass() {
  const pass = window.__draws[window.__draws.length - 1];
  if (!pass) return null;
  const drewTexts = window.__draws.filter((p) => p.some((e) => e.op === 'fillText')).pop() || [];
  const arc = pass.find((e) => e.op === 'arc');
  const lines = pass.filter((e) => e.op === 'moveTo' || e.op === 'lineTo').map((e) => e.args);
  return {
    passes: window.__draws.length,
    arc: arc && arc.args,
    angle: arc ? arc.args[3] - 38 * Math.PI / 180 : null,
    chevron: lines,
    strokes: pass.filter((e) => e.op === 'stroke').map((e) => ({ colour: e.strokeStyle, width: e.lineWidth,
      alpha: e.globalAlpha, blur: e.shadowBlur, glow: e.shadowColor, cap: e.lineCap, join: e.lineJoin })),
    texts: drewTexts.filter((e) => e.op === 'fillText').map((e) => ({ text: e.args[0], x: e.args[1], y: e.args[2],
      font: e.font, colour: e.fillStyle, alpha: e.globalAlpha, blur: e.shadowBlur, shadow: e.shadowColor,
      align: e.textAlign, baseline: e.textBaseline })),
  };
}

// One wind page in stream mode on its own event stream; each frame is sent `dt` ms of page
// clock after the previous one.
async function openWind({ deviceScaleFactor = 1 } = {}) {
  const widget = await openWidget(browser, 'wind', { read: readPass, init: [CANVAS_SPY], clock: true,
    viewport: { width: 300, height: 300 }, deviceScaleFactor });
  let clock = 0;
  return {
    page: widget.page,
    settings: (wind, general) => widget.settings(wind, general),
    // player: values of the frame's player object; undefined ones are left out.
    frame(player = {}, dt = SETTLE_MS) {
      clock += dt;
      const frame = makeFrame();
      Object.assign(frame.player, player);
      for (const key of Object.keys(player)) if (player[key] === undefined) delete frame.player[key];
      return widget.send(frame, clock);
    },
    disconnected(dt = SETTLE_MS) { clock += dt; return widget.disconnected(clock); },
    close: () => widget.close(),
  };
}

// The same angle, whatever the whole turns between them.
function sameAngle(actual, expected, what, tolerance = 2e-4) {
  const diff = Math.abs(((actual - expected) % (2 * Math.PI) + 3 * Math.PI) % (2 * Math.PI) - Math.PI);
  assert.ok(diff < tolerance, `${what}: ${(actual / DEG).toFixed(3)}° is not ${(expected / DEG).toFixed(3)}°`);
}
const point = (r, a) => [50 + r * Math.cos(a), 50 + r * Math.sin(a)];

describe('where the gauge points', () => {
  // Screen angles: 0 right, clockwise, so down is +90°.
  const cases = [
    { name: 'car, to: wind from north, heading north: opening down', reference: 'car', arrow: 'to', windDir: 0, yaw: 0, screen: 90 },
    { name: 'car, to: heading east: opening right (south lies to the car\'s right)', reference: 'car', arrow: 'to', windDir: 0, yaw: 90, screen: 0 },
    { name: 'north, to: opening down whatever the heading', reference: 'north', arrow: 'to', windDir: 0, yaw: 90, screen: 90 },
    { name: 'car, from: wind from north, heading north: up', reference: 'car', arrow: 'from', windDir: 0, yaw: 0, screen: -90 },
    { name: 'car, from: wind from east, heading east: up', reference: 'car', arrow: 'from', windDir: 90, yaw: 90, screen: -90 },
    { name: 'car, to: wind from east, heading south: opening to the car\'s right', reference: 'car', arrow: 'to', windDir: 90, yaw: 180, screen: 0 },
    { name: 'north, from: wind from east: right', reference: 'north', arrow: 'from', windDir: 90, yaw: 10, screen: 0 },
    { name: 'north, to: a negative direction keeps its sign (from west, blowing east)', reference: 'north', arrow: 'to', windDir: -90, yaw: 0, screen: 0 },
    { name: 'north, from: more than a turn (1260° is from south)', reference: 'north', arrow: 'from', windDir: 1260, yaw: 0, screen: 90 },
    { name: 'car, to: heading absent counts as north', reference: 'car', arrow: 'to', windDir: 45, yaw: undefined, screen: 135 },
    { name: 'an unknown reference is north up, an unknown arrow is "from"', reference: 'compass', arrow: 'toward', windDir: 180, yaw: 45, screen: 90 },
  ];
  let gauge;
  before(async () => { gauge = await openWind(); });
  after(async () => { await gauge.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      gauge.settings({ reference: c.reference, arrow: c.arrow });
      const player = { windDir: c.windDir * DEG, yawNorth: c.yaw === undefined ? undefined : c.yaw * DEG };
      const pass = await gauge.frame(player);
      const a = c.screen * DEG;
      sameAngle(pass.angle, a, 'opening');
      sameAngle(pass.arc[4] - pass.arc[3], 2 * Math.PI - 76 * DEG, 'ring length');
      assert.deepEqual(pass.arc.slice(0, 3), [50, 50, 32]);
      assert.equal(pass.arc[5], false, 'clockwise');
      const expected = [point(31.5, a - 23 * DEG), point(42, a), point(31.5, a + 23 * DEG)];
      pass.chevron.slice(0, 3).forEach((p, i) => {
        assert.ok(Math.hypot(p[0] - expected[i][0], p[1] - expected[i][1]) < 0.01, `chevron point ${i}: ${p} not ${expected[i]}`);
      });
    });
  }
});

describe('smoothing', () => {
  // One gauge for both tests: each starts from a frame that settles it.
  let gauge;
  before(async () => { gauge = await openWind(); });
  after(async () => { await gauge.close(); });

  test('from 350° to 10° the gauge turns the short way through 0°, and back', async () => {
    gauge.settings({ reference: 'north', arrow: 'from' });
    const k = 14 / 60;   // one frame at 60 a second
    sameAngle((await gauge.frame({ windDir: 350 * DEG })).angle, 260 * DEG, 'settled at 350°');
    sameAngle((await gauge.frame({ windDir: 10 * DEG }, 1000 / 60)).angle, (260 + 20 * k) * DEG, 'one frame on');
    const settled = await gauge.frame({ windDir: 10 * DEG });
    sameAngle(settled.angle, -80 * DEG, 'settled at 10°');
    sameAngle((await gauge.frame({ windDir: 350 * DEG }, 1000 / 60)).angle, (-80 - 20 * k) * DEG, 'back one frame');
  });

  test('the share of the way each frame: 14 per second of frame time, at least 1 %, at most all', async () => {
    gauge.settings({ reference: 'north', arrow: 'from' });
    // From a settled 0° (screen -90°) to 90° (screen 0°), and the speed from 0 to 36 km/h.
    const steps = [
      { dt: 0, share: 0.01 },
      { dt: 1000 / 60, share: 14 / 60 },
      { dt: 50, share: 0.7 },
      { dt: 5000, share: 1 },      // a long pause counts as 0.1 s
    ];
    for (const { dt, share } of steps) {
      await gauge.frame({ windDir: 0, windVel: 0 });
      await gauge.frame({ windDir: 0, windVel: 0 });
      const pass = await gauge.frame({ windDir: 90 * DEG, windVel: 10 }, dt);
      sameAngle(pass.angle, (-90 + 90 * share) * DEG, `angle after ${dt} ms`);
      assert.equal(pass.texts[0].text, (36 * share).toFixed(1).replace(/\.0$/, ''), `speed after ${dt} ms`);
    }
  });
});

describe('speed text', () => {
  const cases = [
    { name: 'one decimal (four characters: long, smaller)', wind: { decimals: true }, vel: 3.96, text: '14.3', font: '800 17px', y: 51 },
    { name: 'whole number', wind: { decimals: false }, vel: 3.96, text: '14', font: '800 21px', y: 51 },
    { name: 'a trailing .0 is dropped', wind: { decimals: true }, vel: 1.11, text: '4', font: '800 21px', y: 51 },
    { name: 'mph', wind: {}, general: { speedUnit: 'mph' }, vel: 3.96, text: '8.9', font: '800 21px', y: 51 },
    { name: 'three characters are not long', wind: { decimals: false }, vel: 31, text: '112', font: '800 21px', y: 51 },
    { name: 'with the unit', wind: { showUnit: true }, vel: 1.11, text: '4', font: '800 18px', y: 45, unit: 'km/h', unitFont: '700 9px' },
    { name: 'with the unit, mph', wind: { showUnit: true, decimals: false }, general: { speedUnit: 'mph' }, vel: 3.96,
      text: '9', font: '800 18px', y: 45, unit: 'mph', unitFont: '700 9px' },
    { name: 'with the unit, long', wind: { showUnit: true }, vel: 31, text: '111.6', font: '800 15px', y: 45, unit: 'km/h', unitFont: '700 8px' },
    { name: 'a negative wind speed is calm', wind: {}, vel: -3, text: '0', font: '800 21px', y: 51 },
    { name: 'no wind speed is calm', wind: {}, vel: undefined, text: '0', font: '800 21px', y: 51 },
    { name: 'the modern overlay font', wind: {}, general: { font: 'modern' }, vel: 2, text: '7.2', font: '800 21px', y: 51,
      family: "'Big Shoulders', 'Archivo', 'Segoe UI', sans-serif" },
  ];
  let gauge;
  before(async () => { gauge = await openWind(); });
  after(async () => { await gauge.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      gauge.settings(c.wind, c.general);
      await gauge.frame({ windDir: 0, windVel: c.vel });
      const { texts } = await gauge.frame({ windDir: 0, windVel: c.vel });
      const family = c.family || "'Archivo', 'Segoe UI', sans-serif";
      const common = { x: 50, alpha: 0.95, blur: 3, shadow: 'rgba(0, 0, 0, 0.8)', align: 'center', baseline: 'middle' };
      const expected = [Object.assign({ text: c.text, y: c.y, font: `${c.font} ${family}`, colour: '#FAF8F2' }, common)];
      if (c.unit) {
        expected.push(Object.assign({ text: c.unit, y: 61, font: `${c.unitFont} ${family}`, colour: 'rgba(235, 238, 245, 0.95)' }, common));
      }
      assert.deepEqual(texts, expected);
    });
  }
});

describe('colour, glow and opacity', () => {
  const cases = [
    { name: 'the default colour with glow', wind: {}, colour: '#2EF2A0', glow: true, alpha: 0.95 },
    { name: 'an older colour name', wind: { color: 'amber' }, colour: '#F2A626', glow: true, alpha: 0.95 },
    { name: 'lower-case hex digits', wind: { color: '#abcdef' }, colour: '#abcdef', glow: true, alpha: 0.95 },
    { name: 'an unknown name falls back', wind: { color: 'purple' }, colour: '#2EF2A0', glow: true, alpha: 0.95 },
    { name: 'a name of the object prototype falls back', wind: { color: 'toString' }, colour: '#2EF2A0', glow: true, alpha: 0.95 },
    { name: 'a short hex colour falls back', wind: { color: '#fff' }, colour: '#2EF2A0', glow: true, alpha: 0.95 },
    { name: 'no glow', wind: { glow: false, color: 'red' }, colour: '#FF3B3B', glow: false, alpha: 0.95 },
    { name: 'half opacity', wind: { opacity: 50, color: 'blue' }, colour: '#3EA2FF', glow: true, alpha: 0.5 },
    { name: 'opacity 0: nothing shows, the number included', wind: { opacity: 0 }, colour: '#2EF2A0', glow: true, alpha: 0 },
  ];
  let gauge;
  before(async () => { gauge = await openWind(); });
  after(async () => { await gauge.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      gauge.settings(c.wind);
      const pass = await gauge.frame({ windDir: 1, windVel: 2 });
      const shadow = { colour: `rgba(5, 10, 20, ${0.55 * c.alpha})`, width: 6.9, alpha: c.alpha, blur: 0,
        glow: 'rgba(0, 0, 0, 0)', cap: 'round', join: 'round' };
      const colour = { colour: c.colour, width: 4.4, alpha: c.alpha, blur: c.glow ? 9 : 0,
        glow: c.glow ? c.colour : 'rgba(0, 0, 0, 0)', cap: 'round', join: 'round' };
      // Ring, then chevron, each a shadow stroke and a colour stroke.
      assert.deepEqual(pass.strokes, [shadow, colour, shadow, colour]);
      for (const t of pass.texts) assert.equal(t.alpha, c.alpha, `alpha of "${t.text}"`);
    });
  }
});

describe('glow and text shadow in CSS pixels', () => {
  // [device pixel ratio, widget scale]: the blurs, in backing pixels, over the backing
  // pixels per CSS pixel, are the same everywhere: the glow 4.5 CSS px, the text's 1.5.
  // One gauge per pixel ratio, its scales one after the other, each case a new direction so
  // that its frame draws.
  const cases = [[1, 1], [2, 1], [3, 1], [2, 2], [1, 2.5], [3, 0.5]];
  const gauges = new Map();
  after(async () => { for (const gauge of gauges.values()) await gauge.close(); });
  cases.forEach(([dpr, scale], i) => {
    test(`pixel ratio ${dpr}, scale ${scale}`, async () => {
      if (!gauges.has(dpr)) gauges.set(dpr, await openWind({ deviceScaleFactor: dpr }));
      const gauge = gauges.get(dpr);
      gauge.settings({ scale });
      const pass = await gauge.frame({ windDir: 1 + i / 10, windVel: 2 });
      const ratio = await gauge.page.evaluate(() => document.getElementById('cv').width / 100);
      assert.equal(ratio, Math.max(2, dpr) * scale, 'backing pixels per CSS pixel');
      assert.deepEqual(pass.strokes.map((s) => s.blur / ratio), [0, 4.5, 0, 4.5], 'glow of the ring and the chevron');
      assert.deepEqual(pass.texts.map((t) => t.blur / ratio), [1.5], 'shadow of the number');
    });
  });
});

describe('frames that change nothing', () => {
  test('an unchanged picture, no wind direction (the disconnected frame) or a disabled gauge: nothing is drawn', async () => {
    const gauge = await openWind();
    const first = await gauge.frame({ windDir: 1, windVel: 2 });
    assert.ok(first, 'the first frame draws');
    assert.equal((await gauge.frame({ windDir: 1, windVel: 2 })).passes, first.passes, 'a settled gauge is not drawn again');
    assert.equal((await gauge.frame({ windDir: undefined, windVel: 9 })).passes, first.passes, 'no wind direction');
    assert.equal((await gauge.disconnected()).passes, first.passes, 'the disconnected frame');
    const moved = await gauge.frame({ windDir: 1.2, windVel: 2 });
    assert.equal(moved.passes, first.passes + 1, 'a new direction draws');
    gauge.settings({ enabled: false });
    assert.equal((await gauge.frame({ windDir: 2, windVel: 5 })).passes, moved.passes, 'disabled');
    assert.equal(await gauge.page.evaluate(() => document.getElementById('root').style.display), 'none');
    gauge.settings({ enabled: true });
    const back = await gauge.frame({ windDir: 2, windVel: 5 });
    assert.equal(back.passes, moved.passes + 1);
    assert.equal(await gauge.page.evaluate(() => document.getElementById('root').style.display), '');
    await gauge.close();
  });
});

describe('canvas and run modes', () => {
  const size = () => {
    const cv = document.getElementById('cv');
    const root = document.getElementById('root');
    return [cv.width, cv.height, cv.style.width, cv.style.height, root.style.width, root.style.height].join(' ');
  };

  test('browser mode: demo frames draw the gauge; the canvas is twice its size at pixel ratio 1, three times at 3', async () => {
    for (const [scale, expected] of [[1, '200 200 100px 100px 100px 100px'], [3, '300 300 100px 100px 100px 100px']]) {
      await closing(openWidget(browser, 'wind', { query: '', init: [CANVAS_SPY], deviceScaleFactor: scale }), async ({ page }) => {
        await page.waitForFunction(() => HC.frame && HC.frame.demo === true && window.__draws.length > 0);
        assert.equal(await page.evaluate(size), expected);
      });
    }
  });

  test('embed mode: shown and drawn while disabled', async () => {
    await closing(openWidget(browser, 'wind', { query: '?embed', init: [CANVAS_SPY], record: { wind: { enabled: false } } }), async ({ page }) => {
      await page.waitForFunction(() => HC.frame && HC.frame.demo === true && window.__draws.length > 0);
      assert.equal(await page.evaluate(() => document.getElementById('root').style.display), '');
    });
  });

  test('desktop mode: a frame from the native side is drawn, and the window asks for the gauge\'s size', async () => {
    const opening = openWidget(browser, 'wind', { desktop: true, clock: true, init: [CANVAS_SPY], read: readPass, deviceScaleFactor: 1 });
    await closing(opening, async (wind) => {
      const frame = makeFrame();
      Object.assign(frame.player, { windDir: 0, yawNorth: 0 });
      sameAngle((await wind.native(frame, 1000)).angle, 90 * DEG, 'opening down');
      await wind.page.waitForFunction(() => window.__sent.some((m) => m.kind === 'setSize' && m.width === 108 && m.height === 108));
    });
  });

});
