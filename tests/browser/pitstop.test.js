'use strict';
// The pit stop widget in Chromium, in stream mode, fed hand-made frames: the speed against
// the limit at speeds whose km/h value lands exactly on a threshold, the bar, the service
// rows from the bit fields, when the panel shows, and an unchanged frame writing nothing.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, closing, writesDuring, rgb } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

function readPit() {
  const el = (id) => document.getElementById(id);
  return {
    display: el('root').style.display,
    limit: el('limit').textContent,
    figure: el('fig').textContent,
    figureColour: getComputedStyle(el('fig')).color,
    unit: el('unit').textContent,
    fill: el('fill').style.width,
    fillColour: getComputedStyle(el('fill')).backgroundColor,
    mark: el('mark').style.left,
    rows: Array.from(el('rows').children, (row) => ({
      label: row.querySelector('.lbl').textContent,
      value: row.querySelector('.val').textContent,
      chips: Array.from(row.querySelectorAll('.chip'), (c) => (c.className.replace('chip', '').trim() || 'plain') + ':' + c.textContent),
      alt: row.classList.contains('alt'),
    })),
  };
}
const rowOf = (shown, label) => shown.rows.find((r) => r.label === label);

// The double next to x, above or below.
function nextDouble(x, up) {
  const b = new Float64Array([x]);
  const u = new BigInt64Array(b.buffer);
  u[0] += up ? 1n : -1n;
  return b[0];
}
// A speed in m/s whose km/h value (x 3.6) is exactly `kmh`.
function exactMs(kmh) {
  const s = kmh / 3.6;
  const found = [s, nextDouble(s, true), nextDouble(s, false)].find((v) => v * 3.6 === kmh);
  assert.ok(found !== undefined, `no speed gives exactly ${kmh} km/h`);
  return found;
}
const justAbove = (ms) => nextDouble(ms, true);

const RED = rgb('#FF4D5E');
const AMBER = rgb('#FFB547');
const GREEN = rgb('#2EF2A0');
const WHITE = rgb('#FFFFFF');

describe('speed against the limit', () => {
  // Limit 40 km/h: over above 40.5 km/h, close above 37 km/h, both reachable exactly.
  const cases = [
    { name: '40.5 km/h exactly is not over', ms: exactMs(40.5), figure: '41', fill: AMBER, figureColour: WHITE },
    { name: 'just above 40.5 km/h is over', ms: justAbove(exactMs(40.5)), figure: '41', fill: RED, figureColour: RED },
    { name: '37 km/h exactly is not close', ms: exactMs(37), figure: '37', fill: GREEN, figureColour: WHITE },
    { name: 'just above 37 km/h is close', ms: justAbove(exactMs(37)), figure: '37', fill: AMBER, figureColour: WHITE },
    { name: 'standing still', ms: 0, figure: '0', fill: GREEN, figureColour: WHITE, width: '0%' },
    { name: 'a missing speed counts as 0', ms: null, figure: '0', fill: GREEN, figureColour: WHITE, width: '0%' },
    // In mph the thresholds stay those of km/h: 40.6 km/h is over although it is within
    // half a mile an hour of the limit, 36 km/h is not close although within 3 mph.
    { name: 'mph: 40.6 km/h is over', unit: 'mph', ms: 40.6 / 3.6, figure: '25', fill: RED, figureColour: RED },
    { name: 'mph: 36 km/h is not close', unit: 'mph', ms: exactMs(36), figure: '22', fill: GREEN, figureColour: WHITE },
    { name: 'mph: just above 37 km/h is close', unit: 'mph', ms: justAbove(exactMs(37)), figure: '23', fill: AMBER, figureColour: WHITE },
  ];
  let pit;
  before(async () => { pit = await openWidget(browser, 'pitstop'); });
  after(async () => { await pit.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      pit.settings({ enabled: true, onlyInPits: false }, { speedUnit: c.unit || 'kmh' });
      await pit.frame({ root: { pitSpeedKmh: 40 }, player: { speed: c.ms } });
      const shown = await pit.page.evaluate(readPit);
      assert.equal(shown.figure, c.figure);
      assert.equal(shown.fillColour, c.fill);
      assert.equal(shown.figureColour, c.figureColour);
      assert.equal(shown.unit, c.unit === 'mph' ? 'MPH' : 'KM/H');
      assert.equal(shown.limit, c.unit === 'mph' ? 'LIMIT 25 MPH' : 'LIMIT 40 KM/H');
      if (c.width) assert.equal(shown.fill, c.width);
    });
  }

  test('the bar spans 1.4 x the limit, or 100 km/h without one', async () => {
    pit.settings({ enabled: true, onlyInPits: false });
    const bars = [
      { limit: 60, ms: exactMs(42), fill: '50%', mark: '71.4286%' },
      { limit: 60, ms: exactMs(100), fill: '100%', mark: '71.4286%' },
      { limit: null, ms: exactMs(42), fill: '42%', mark: '-10px', header: '', colour: GREEN },
      { limit: 0, ms: exactMs(42), fill: '42%', mark: '-10px', header: '', colour: GREEN },
    ];
    for (const b of bars) {
      await pit.frame({ root: { pitSpeedKmh: b.limit }, player: { speed: b.ms } });
      const shown = await pit.page.evaluate(readPit);
      const pct = (s) => (s.endsWith('%') ? Number(parseFloat(s).toFixed(4)) + '%' : s);
      assert.equal(pct(shown.fill), b.fill, `fill at limit ${b.limit}`);
      assert.equal(pct(shown.mark), b.mark, `mark at limit ${b.limit}`);
      if ('header' in b) assert.equal(shown.limit, b.header);
      if (b.colour) assert.equal(shown.fillColour, b.colour, 'no limit: never close or over');
    }
  });
});

describe('service rows', () => {
  const LABELS = ['Pit limiter', 'Fuel to add', 'Tyres', 'Windscreen', 'Fast repair', 'Repairs'];
  const cases = [
    { name: 'all four tyres and 45 L of fuel', player: { pitSvFlags: 0x1F, pitSvFuel: 45 },
      expect: { 'Fuel to add': { value: '45.0 L', chips: [] }, Tyres: { chips: ['on:FL', 'on:FR', 'on:RL', 'on:RR'] } } },
    { name: '45 L in gallons', general: { units: 'imperial' }, player: { pitSvFlags: 0x10, pitSvFuel: 45 },
      expect: { 'Fuel to add': { value: '11.9 GAL', chips: [] } } },
    { name: 'fuel without an amount', player: { pitSvFlags: 0x10, pitSvFuel: null },
      expect: { 'Fuel to add': { value: '– L', chips: [] } } },
    { name: 'left tyres only, no fuel', player: { pitSvFlags: 0x05, pitSvFuel: 30 },
      expect: { 'Fuel to add': { chips: ['plain:NO'] }, Tyres: { chips: ['on:FL', 'plain:FR', 'on:RL', 'plain:RR'] } } },
    { name: 'windscreen and fast repair, the last fast repair used', root: { fastRepairsLimit: 1 },
      player: { pitSvFlags: 0x60, fastRepairsUsed: 1 },
      expect: { Windscreen: { chips: ['on:YES'] }, 'Fast repair': { chips: ['on:YES', 'warn:0 LEFT'] } } },
    { name: 'no fast repair limit: no count', root: { fastRepairsLimit: null }, player: { pitSvFlags: 0 },
      expect: { Windscreen: { chips: ['plain:NO'] }, 'Fast repair': { chips: ['plain:NO'] } } },
    { name: 'fast repairs without a count used', root: { fastRepairsLimit: 2 }, player: { fastRepairsUsed: null },
      expect: { 'Fast repair': { chips: ['plain:NO', 'plain:2 LEFT'] } } },
    { name: 'repair time of both kinds', player: { pitRepairLeft: 30, pitOptRepairLeft: 45.5 },
      expect: { Repairs: { value: '1:15', chips: [] } } },
    { name: 'no repairs', player: { pitRepairLeft: 0, pitOptRepairLeft: null }, expect: { Repairs: { chips: ['on:NONE'] } } },
    { name: 'limiter on', player: { engineWarnings: 0x10, onPitRoad: true }, expect: { 'Pit limiter': { chips: ['on:ON'] } } },
    { name: 'on pit road without the limiter', player: { engineWarnings: 0x20, onPitRoad: true },
      expect: { 'Pit limiter': { chips: ['bad:OFF'] } } },
    { name: 'limiter off on track', player: { engineWarnings: 0, onPitRoad: false }, expect: { 'Pit limiter': { chips: ['plain:OFF'] } } },
  ];
  let pit;
  before(async () => { pit = await openWidget(browser, 'pitstop'); });
  after(async () => { await pit.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      pit.settings({ enabled: true, onlyInPits: false }, c.general || {});
      await pit.frame({ root: c.root || {}, player: c.player });
      const shown = await pit.page.evaluate(readPit);
      assert.deepEqual(shown.rows.map((r) => r.label), LABELS);
      assert.deepEqual(shown.rows.map((r) => r.alt), [false, true, false, true, false, true]);
      for (const [label, want] of Object.entries(c.expect)) {
        const r = rowOf(shown, label);
        if ('value' in want) assert.equal(r.value, want.value, label);
        assert.deepEqual(r.chips, want.chips, label);
      }
    });
  }

  test('in Portuguese', async () => {
    pit.settings({ enabled: true, onlyInPits: false }, { language: 'pt' });
    await pit.frame({ root: { fastRepairsLimit: 3 }, player: { pitSvFlags: 0x20, fastRepairsUsed: 1, engineWarnings: 0x10 } });
    const shown = await pit.page.evaluate(readPit);
    assert.deepEqual(shown.rows.map((r) => r.label),
      ['Limitador', 'Combustível a adicionar', 'Pneus', 'Para-brisas', 'Reparação rápida', 'Reparações']);
    assert.deepEqual(shown.rows.map((r) => r.chips.join(' ')),
      ['on:LIGADO', 'plain:NÃO', 'plain:FL plain:FR plain:RL plain:RR', 'on:SIM', 'plain:NÃO plain:2 RESTAM', 'on:NENHUMA']);
    assert.equal(shown.limit, 'LIMITE 60 KM/H');
  });

  test('the panel is 290 px wide in every language, its header whole beside a three-digit limit', async () => {
    for (const language of ['en', 'es', 'pt']) {
      for (const [pitSpeedKmh, speedUnit] of [[60, 'kmh'], [100, 'kmh'], [120, 'mph']]) {
        pit.settings({ enabled: true, onlyInPits: false }, { language, speedUnit });
        await pit.frame({ root: { pitSpeedKmh } });
        const head = await pit.page.evaluate(() => {
          const h = document.querySelector('.hc-head');
          const title = h.querySelector('.title');
          return { fits: h.scrollWidth <= h.clientWidth, titleWhole: title.scrollWidth <= title.clientWidth,
            width: document.getElementById('root').getBoundingClientRect().width };
        });
        assert.deepEqual(head, { fits: true, titleWhole: true, width: 290 }, `${language}, limit ${pitSpeedKmh} km/h in ${speedUnit}`);
      }
    }
  });
});

describe('when the panel shows', () => {
  const cases = [
    { name: 'only in pits, on track: hidden', cfg: {}, player: { onPitRoad: false }, shown: false },
    { name: 'only in pits, on pit road: shown', cfg: {}, player: { onPitRoad: true }, shown: true },
    { name: 'everywhere, on track: shown', cfg: { onlyInPits: false }, player: { onPitRoad: false }, shown: true },
    { name: 'disabled, on pit road: hidden', cfg: { enabled: false, onlyInPits: false }, player: { onPitRoad: true }, shown: false },
  ];
  let pit;
  before(async () => { pit = await openWidget(browser, 'pitstop'); });
  after(async () => { await pit.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      pit.settings(Object.assign({ enabled: true }, c.cfg));
      await pit.frame({ player: c.player });
      assert.equal((await pit.page.evaluate(readPit)).display, c.shown ? '' : 'none');
    });
  }

  test('the disconnected frame: hidden with only in pits, else the idle state', async () => {
    pit.settings({ enabled: true }, { hideWhenDisconnected: false });
    await pit.frame({ player: { onPitRoad: true, pitSvFlags: 0x7F, engineWarnings: 0x10 } });
    await pit.raw(DISCONNECTED_FRAME_TEXT);
    assert.equal((await pit.page.evaluate(readPit)).display, 'none');
    pit.settings({ enabled: true, onlyInPits: false }, { hideWhenDisconnected: false });
    await pit.raw(DISCONNECTED_FRAME_TEXT);
    const idle = await pit.page.evaluate(readPit);
    assert.deepEqual(idle.rows.map((r) => r.chips.join(' ')),
      ['plain:OFF', 'plain:NO', 'plain:FL plain:FR plain:RL plain:RR', 'plain:NO', 'plain:NO', 'on:NONE']);
    assert.equal(idle.limit, '');
    assert.equal(idle.figure, '0');
  });

  test('edit mode shows it off pit road; so does the manager preview, even when disabled', async () => {
    await closing(openWidget(browser, 'pitstop', { query: '?stream&edit' }), async (editing) => {
      editing.settings({ enabled: true });
      await editing.frame({ player: { onPitRoad: false } });
      assert.equal((await editing.page.evaluate(readPit)).display, '');
    });
    await closing(openWidget(browser, 'pitstop', { query: '?embed' }), async (preview) => {
      await preview.page.waitForFunction(() => HC.frame && HC.frame.demo === true && document.getElementById('rows').children.length === 6);
      const shown = await preview.page.evaluate(readPit);
      assert.equal(shown.display, '');
      assert.equal(rowOf(shown, 'Fuel to add').value, '45.0 L', 'the demo race asks for 45 L');
    });
  });
});

test('a moved speed is written', async () => {
  await closing(openWidget(browser, 'pitstop'), async (pit) => {
    pit.settings({ enabled: true, onlyInPits: false });
    const frame = { root: { fastRepairsLimit: 1 }, player: { speed: 15, pitSvFlags: 0x1F, pitSvFuel: 20, engineWarnings: 0x10 } };
    await pit.frame(frame);
    assert.ok(await writesDuring(pit.page, () => pit.frame({ root: frame.root, player: Object.assign({}, frame.player, { speed: 16 }) })) > 0);
  });
});
