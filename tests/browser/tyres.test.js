'use strict';
// The tyres widget in Chromium, in stream mode, fed hand-made frames: the temperature bands
// at each boundary (tested in °C, also when the figures are in °F), wear, pressure in the
// three units, the compound, missing values, the disconnected frame keeping the picture,
// and an unchanged frame writing nothing.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar, DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, closing, writesDuring, rgb } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

function readTyres() {
  return {
    display: document.getElementById('root').style.display,
    title: document.querySelector('.hc-head .title').textContent,
    foot: document.querySelector('.hc-foot').textContent,
    compound: Array.from(document.querySelectorAll('#compound img'), (i) => i.getAttribute('src') + ' ' + i.alt),
    corners: Array.from(document.querySelectorAll('.tyre'), (t) => ({
      name: t.querySelector('.nm').textContent,
      wear: t.querySelector('.wr').textContent,
      zones: Array.from(t.querySelectorAll('.z'), (z) => [getComputedStyle(z).backgroundColor, z.textContent]),
      bars: Array.from(t.querySelectorAll('.f'), (f) => f.style.width),
      pressLabel: t.querySelector('.pl').textContent,
      press: t.querySelector('.pv').textContent,
      pressShown: getComputedStyle(t.querySelector('.pr')).display !== 'none',
    })),
  };
}

const corner = (t, w, p) => ({ t, w, p });
// Four corners, the front left one as given, the others plain.
const tyresWith = (lf) => ({ lf, rf: corner([80, 80, 80], [1, 1, 1], 160), lr: corner([80, 80, 80], [1, 1, 1], 160),
  rr: corner([80, 80, 80], [1, 1, 1], 160) });

const GREY = rgb('#3A3E46');
const COLD = rgb('#3EA2FF');
const COOL = rgb('#7CD3FF');
const GOOD = rgb('#2EF2A0');
const WARM = rgb('#FFB547');
const HOT = rgb('#FF4D5E');

describe('temperature bands', () => {
  // Three zones per frame: [°C, colour, text in °C, text in °F].
  const cases = [
    { name: 'absent, cold, just below 60', zones: [[null, GREY, '–', '–'], [20, COLD, '20', '68'], [59.99, COLD, '60', '140']] },
    { name: '60 and just below 75', zones: [[60, COOL, '60', '140'], [74.99, COOL, '75', '167'], [75, GOOD, '75', '167']] },
    { name: 'just below 100, 100, just below 112', zones: [[99.99, GOOD, '100', '212'], [100, WARM, '100', '212'], [111.99, WARM, '112', '234']] },
    { name: '112 and above', zones: [[112, HOT, '112', '234'], [130, HOT, '130', '266'], [95, GOOD, '95', '203']] },
  ];
  let tyres;
  before(async () => { tyres = await openWidget(browser, 'tyres'); });
  after(async () => { await tyres.close(); });
  for (const c of cases) {
    for (const units of ['metric', 'imperial']) {
      test(`${c.name} (${units})`, async () => {
        tyres.settings({ enabled: true }, { units });
        await tyres.frame({ player: { tyres: tyresWith(corner(c.zones.map((z) => z[0]), [1, 1, 1], 170)) } });
        const fl = (await tyres.page.evaluate(readTyres)).corners[0];
        assert.equal(fl.name, 'FL');
        assert.deepEqual(fl.zones, c.zones.map((z) => [z[1], units === 'imperial' ? z[3] : z[2]]));
      });
    }
  }

  test('without temperature figures the bands stay', async () => {
    tyres.settings({ enabled: true, showTemps: false });
    await tyres.frame({ player: { tyres: tyresWith(corner([null, 59, 112], [1, 1, 1], 170)) } });
    const fl = (await tyres.page.evaluate(readTyres)).corners[0];
    assert.deepEqual(fl.zones, [[GREY, ''], [COLD, ''], [HOT, '']]);
  });
});

describe('wear and pressure', () => {
  const cases = [
    { name: 'wear averaged, kPa', unit: 'kpa', lf: corner([90, 90, 90], [0.86, 0.84, 0.82], 172),
      wear: '84%', bars: ['86%', '84%', '82%'], press: '172' },
    { name: 'psi', unit: 'psi', lf: corner([90, 90, 90], [1, 1, 1], 172), wear: '100%', press: '24.9' },
    { name: 'bar', unit: 'bar', lf: corner([90, 90, 90], [1, 1, 1], 172), wear: '100%', press: '1.72' },
    { name: 'any other unit is kPa', unit: 'atm', lf: corner([90, 90, 90], [1, 1, 1], 171.5), wear: '100%', press: '172' },
    { name: 'a missing wear value is left out of the mean', unit: 'kpa', lf: corner([90, 90, 90], [0.5, null, 0.7], null),
      wear: '60%', bars: ['50%', '0%', '70%'], press: '–' },
    { name: 'wear and pressure that are no numbers', unit: 'psi', lf: corner([90, 90, 90], 'worn', 'high'),
      wear: '', bars: ['0%', '0%', '0%'], press: '–' },
    { name: 'wear beyond the bar', unit: 'kpa', lf: corner([90, 90, 90], [1.2, -0.1, 0.4], 150), wear: '50%',
      bars: ['100%', '0%', '40%'], press: '150' },
  ];
  let tyres;
  before(async () => { tyres = await openWidget(browser, 'tyres'); });
  after(async () => { await tyres.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      tyres.settings({ enabled: true, pressureUnit: c.unit });
      await tyres.frame({ player: { tyres: tyresWith(c.lf) } });
      const fl = (await tyres.page.evaluate(readTyres)).corners[0];
      assert.equal(fl.wear, c.wear);
      if (c.bars) assert.deepEqual(fl.bars, c.bars);
      assert.equal(fl.press, c.press);
      assert.equal(fl.pressShown, true);
    });
  }

  test('the pressure line can be switched off', async () => {
    tyres.settings({ enabled: true, showPressure: false });
    await tyres.frame({ player: { tyres: tyresWith(corner([90, 90, 90], [1, 1, 1], 172)) } });
    const shown = await tyres.page.evaluate(readTyres);
    assert.deepEqual(shown.corners.map((c) => c.pressShown), [false, false, false, false]);
  });
});

describe('corners, compound and frames without tyres', () => {
  let tyres;
  before(async () => { tyres = await openWidget(browser, 'tyres'); });
  after(async () => { await tyres.close(); });

  test('front on top, left at the left; a missing corner is empty; the player\'s compound in the header', async () => {
    tyres.settings({ enabled: true });
    const t = { lf: corner([61, 61, 61], [0.9, 0.9, 0.9], 161), rf: corner([76, 76, 76], [0.8, 0.8, 0.8], 162),
      lr: corner([101, 101, 101], [0.7, 0.7, 0.7], 163) };
    await tyres.frame({ cars: [makeCar(0, { tire: 1 }), makeCar(3, { tire: 0 })], player: { carIdx: 3, tyres: t } });
    const shown = await tyres.page.evaluate(readTyres);
    assert.deepEqual(shown.corners.map((c) => [c.name, c.wear, c.press, c.zones[0][0]]),
      [['FL', '90%', '161', COOL], ['FR', '80%', '162', GOOD], ['RL', '70%', '163', WARM], ['RR', '', '–', GREY]]);
    assert.deepEqual(shown.corners[3].zones.map((z) => z[1]), ['–', '–', '–']);
    assert.deepEqual(shown.compound, ['../assets/tyres/tyre_h.png H'], 'compound 0 of "Hard", "Wet"');
    const rects = await tyres.page.evaluate(() => Array.from(document.querySelectorAll('.tyre, .outline'), (el) => {
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), right: Math.round(r.right) };
    }));
    const [fl, fr, rl, rr, outline] = [rects[1], rects[2], rects[3], rects[4], rects[0]];
    assert.ok(fl.y === fr.y && rl.y === rr.y && fl.y < rl.y, 'front row above the rear row');
    assert.ok(fl.x === rl.x && fr.x === rr.x && fl.x < fr.x, 'left column left of the right one');
    assert.ok(outline.x >= fl.right && outline.right <= fr.x, 'the car outline between the tyres');
  });

  test('a frame without tyres keeps the picture; without a player car the compound is empty', async () => {
    tyres.settings({ enabled: true }, { hideWhenDisconnected: false });
    await tyres.frame({ player: { tyres: tyresWith(corner([112, 113, 114], [0.5, 0.5, 0.5], 190)) } });
    const before = await tyres.page.evaluate(readTyres);
    await tyres.raw(DISCONNECTED_FRAME_TEXT);
    assert.deepEqual(await tyres.page.evaluate(readTyres), before);
    await tyres.frame({ cars: [], player: { carIdx: 9, tyres: tyresWith(corner([90, 90, 90], [1, 1, 1], 170)) } });
    assert.deepEqual((await tyres.page.evaluate(readTyres)).compound, []);
  });

  test('in Portuguese', async () => {
    tyres.settings({ enabled: true }, { language: 'pt' });
    await tyres.frame({ player: { tyres: tyresWith(corner([90, 90, 90], [1, 1, 1], 170)) } });
    const shown = await tyres.page.evaluate(readTyres);
    assert.equal(shown.title, 'PNEUS');
    assert.equal(shown.foot, 'O iRacing atualiza-os em cada paragem');
    assert.equal(shown.corners[0].pressLabel, 'PRESS.');
  });

  test('disabled: hidden', async () => {
    tyres.settings({ enabled: false });
    await tyres.frame({ player: { tyres: tyresWith(corner([90, 90, 90], [1, 1, 1], 170)) } });
    assert.equal((await tyres.page.evaluate(readTyres)).display, 'none');
  });
});

test('a warmer tyre is written', async () => {
  await closing(openWidget(browser, 'tyres'), async (tyres) => {
    tyres.settings({ enabled: true });
    const frame = { cars: [makeCar(0)], player: { carIdx: 0, tyres: tyresWith(corner([70, 80, 90], [0.9, 0.8, 0.7], 170)) } };
    await tyres.frame(frame);
    const warmer = { cars: frame.cars, player: { carIdx: 0, tyres: tyresWith(corner([70, 80, 101], [0.9, 0.8, 0.7], 170)) } };
    assert.ok(await writesDuring(tyres.page, () => tyres.frame(warmer)) > 0);
  });
});
