// What the fuel panel shows (its page's measureFrame and fuelView), without a browser: which
// laps enter the history (also across a disconnection or a gap in the frames), the averages
// and the first-lap estimate, laps left, refuel and fuel at the end, the pit window and its
// states, the level bar, units, decimals and language.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { openWidgetPage } = require('./support/widget_page.js');
const { widgetFrame } = require('../browser/support/widget_page.js');
const { at, seeded, row, references } = require('./support/fuel_frames.js');

// One page per language (the page's translations follow its stored settings).
const pages = new Map();
function pageIn(language = 'en') {
  if (!pages.has(language)) {
    const stored = JSON.stringify({ general: { language } });
    pages.set(language, openWidgetPage('fuel', { storage: { 'halcyra.settings.v1': stored } }));
  }
  return pages.get(language);
}

const textOf = (html) => html.replace(/<[^>]*>/g, '');
// The disconnected frame: the simulator went away.
const AWAY = { connected: false, demo: false, cars: [], player: {} };

// A panel fed frames from page load: the page's measurements, and what it shows after each
// frame, read as the browser tests read the document (null: the frame changes nothing). Each
// frame comes 16 ms after the one before, or `after` ms.
const FRAME_MS = 16;
function openFuel(fuel = {}, general = {}) {
  const page = pageIn(general.language);
  const { newMeasurements, measureFrame, decimalsOf, fuelView } = page.view;
  const settings = page.hook.deepMerge(page.HC.DEFAULTS, { fuel, general });
  const measurements = newMeasurements();
  let now = 0;
  return {
    frame(fields, after = FRAME_MS) {
      const frame = fields.connected === false ? fields : widgetFrame(fields);
      const m = measureFrame(measurements, frame, now += after);
      if (m === null) return null;
      const v = page.json(fuelView(frame, settings.fuel, settings.general, m, decimalsOf(settings.fuel.decimals)));
      return {
        items: textOf(v.lapsItem) + (v.lapsLeft === null ? '' : v.lapsLeft + v.leftWord),
        fuel: v.fuel, unit: v.unit, cap: v.cap, window: v.win.text, windowState: v.win.state,
        rows: v.rows.map((r) => ({ label: r.label, perLap: r.cells[0], laps: r.cells[1], refuel: r.cells[2],
          atEnd: r.cells[3], atEndClass: r.atEnd })),
        reserve: v.reserve, fill: v.fill, fillColour: v.fillColour, mark: v.mark,
      };
    },
  };
}


describe('laps that enter the history', () => {
  // Each case is driven from page load; averageLaps 10, so the average is the mean of
  // everything recorded (up to ten laps). The lap in progress at the first frame started
  // mid-lap and is never recorded.
  const cases = [
    { name: 'full laps after the first line crossing are recorded, the lap the page started in is not',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [8, 0, 52.5]], expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'a line crossing on pit road records nothing and measures the next lap from there',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [8, 0, 52, true], [9, 0, 49.5]], expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'a lap in which fuel was added records nothing',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [7, 0.5, 80, true], [7, 0.6, 80], [8, 0, 78], [9, 0, 75]],
      expect: ['AVG 2', '3.00', '3.00', '3.00'] },
    { name: 'a lap number that jumps by 2 records nothing',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [9, 0, 50], [10, 0, 47.5]], expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    // A new session starts the measuring afresh, as the page's first frame does: the lap the
    // car is in when the session changes is not recorded, the full laps after it are.
    { name: 'a lap number that goes down (a new session) records nothing, nor the lap it falls back into',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [1, 0.6, 40], [2, 0, 39.2], [3, 0, 36.7]],
      expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'a lap number that falls back at the line also begins afresh',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [2, 0, 50], [3, 0, 47.5], [4, 0, 45]],
      expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'a new session type with the lap number moving on records nothing, nor the lap it began in',
      frames: [[5, 0.5, 60, false, 'PRACTICE'], [6, 0, 58, false, 'PRACTICE'], [7, 0, 55, false, 'PRACTICE'],
        [8, 0.6, 40, false, 'QUALIFY'], [9, 0, 39.2, false, 'QUALIFY'], [10, 0, 36.7, false, 'QUALIFY']],
      expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'after a new session the first-lap estimate counts from where the car was',
      frames: [[5, 0.5, 60], [6, 0, 58], [2, 0.5, 50], [2, 0.7, 49.4]], expect: ['AVG 1', '3.00', '3.00', '3.00'] },
    { name: 'a lap of 0.06 L is recorded, one of 0.04 L is not',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 57.94], [8, 0, 57.9]], expect: ['AVG 1', '0.06', '0.06', '0.06'] },
    { name: 'imperial: a lap of 0.06 L (0.016 GAL) is recorded, the 0.05 L bound is in litres',
      general: { units: 'imperial' }, frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 57.94]], expect: ['AVG 1', '0.02', '0.02', '0.02'] },
    { name: 'averageLaps 5 with 3 recorded laps averages the 3: AVG 3',
      settings: { averageLaps: 5 }, frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [8, 0, 52.6], [9, 0, 50]],
      expect: ['AVG 3', '2.67', '3.00', '2.60'] },
    { name: 'averageLaps 2 averages the two newest laps; max covers them all',
      settings: { averageLaps: 2 }, frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 54], [8, 0, 51.6], [9, 0, 49]],
      expect: ['AVG 2', '2.50', '4.00', '2.60'] },
    { name: 'before 15 % of a lap is covered nothing is estimated',
      frames: [[5, 0.1, 60], [5, 0.24, 59.5]], expect: ['AVG 1', '--', '--', '--'] },
    { name: 'past 15 % of a lap the estimate is the average, the highest and the last lap',
      frames: [[5, 0.1, 60], [5, 0.3, 59.4]], expect: ['AVG 1', '3.00', '3.00', '3.00'] },
    { name: 'after a line crossing the estimate counts from the line',
      frames: [[5, 0.9, 60], [6, 0.01, 59.7], [6, 0.2, 59.1]], expect: ['AVG 1', '3.00', '3.00', '3.00'] },
    { name: 'no estimate while the fuel has not gone down',
      frames: [[5, 0.1, 60], [5, 0.4, 61]], expect: ['AVG 1', '--', '--', '--'] },
    // Frames that stopped coming: the lap they stopped in is not recorded, nor the lap they
    // come back in when the lap number moved on meanwhile; the laps after count again.
    { name: 'the simulator away for a lap\'s worth of fuel: that lap is not recorded (was 6.50 L, MAX 6.50, AVG 3.38)',
      settings: { averageLaps: 5 },
      frames: [[1, 0.5, 80], [2, 0, 79], [3, 0, 76.4], [4, 0, 73.8], [5, 0, 71.2], [6, 0, 68.6], [6, 0.3, 67.82], AWAY, AWAY,
        [6, 0.4, 63.14], [7, 0, 62.1]],
      expect: ['AVG 4', '2.60', '2.60', '2.60'] },
    { name: 'frames back on the next lap: the lap they stopped in and the lap they come back in are not recorded',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [7, 0.3, 54.2], AWAY, [8, 0.4, 47], [9, 0, 45], [10, 0, 42.5]],
      expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'frames more than 2 s apart: the lap of the gap is not recorded',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [7, 0.3, 54.2], { after: 2001, frame: [7, 0.5, 49] }, [8, 0, 48], [9, 0, 45.5]],
      expect: ['AVG 2', '2.75', '3.00', '2.50'] },
    { name: 'frames 2 s apart are no gap',
      frames: [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [7, 0.3, 54.2], { after: 2000, frame: [7, 0.6, 53.3] }, [8, 0, 52], [9, 0, 49.5]],
      expect: ['AVG 3', '2.83', '3.00', '2.50'] },
  ];
  // A frame entry: [lap, lap fraction, litres…] (see `at`), AWAY (the disconnected frame) or
  // { after: ms since the frame before, frame: [lap…] }.
  const feed = (fuel, f) => (f === AWAY ? fuel.frame(AWAY) : Array.isArray(f) ? fuel.frame(at(f)) : fuel.frame(at(f.frame), f.after));
  for (const c of cases) {
    test(c.name, () => {
      const fuel = openFuel(Object.assign({ averageLaps: 10 }, c.settings), c.general);
      let shown;
      for (const f of c.frames) shown = feed(fuel, f);
      assert.deepEqual(references(shown), c.expect);
    });
  }

  test('the 31st recorded lap pushes the oldest out; max then no longer sees it', () => {
    const fuel = openFuel({ averageLaps: 10 });
    // One lap of 5 L, then laps of 2 L.
    let litres = 60;
    fuel.frame(at([1, 0.5, litres]));
    fuel.frame(at([2, 0, litres -= 1]));
    let shown = fuel.frame(at([3, 0, litres -= 5]));
    for (let lap = 4; lap <= 32; lap++) shown = fuel.frame(at([lap, 0, litres -= 2]));
    assert.deepEqual(references(shown), ['AVG 10', '2.00', '5.00', '2.00'], 'thirty laps, the 5 L lap among them');
    shown = fuel.frame(at([33, 0, litres -= 2]));
    assert.deepEqual(references(shown), ['AVG 10', '2.00', '2.00', '2.00'], 'the 31st lap dropped it');
  });

  test('laps of the demo race and of the simulator are kept apart', () => {
    const fuel = openFuel({ averageLaps: 10 });
    for (const f of [[5, 0.5, 60], [6, 0, 58], [7, 0, 55]]) fuel.frame(at(f));
    let shown = fuel.frame({ demo: true, player: { lap: 3, lapDistPct: 0.5, fuelLevel: 90, demoFuelHistory: [1, 1.5] } });
    assert.deepEqual(references(shown), ['AVG 2', '1.25', '1.50', '1.50'], 'the demo seeds its own laps');
    // The lap across the demo's turn was not all seen, nor where the next one began;
    // the lap after that counts.
    for (const f of [[8, 0, 55], [9, 0, 52], [10, 0, 49.5]]) shown = fuel.frame(at(f));
    assert.deepEqual(references(shown), ['AVG 2', '2.75', '3.00', '2.50'], 'the simulator goes on with its own');
  });
});

describe('figures, pit window and level bar', () => {
  // Each case on a fresh panel: its first frame seeds the demo race's history with [2, 4, 3];
  // the one case without laps uses a simulator frame, whose history is kept apart and empty.
  const cases = [
    { name: 'a window L14-L19 with every column filled', frame: seeded({ fuelLevel: 18.5 }),
      expect: {
        items: 'LAP 14/3017.00 LEFT', fuel: '18.50', unit: 'L', cap: '/ 120.0', window: 'L14–L19', windowState: '',
        rows: [row('AVG 3', '3.00', '6.17', '35.50', '-32.50', 'neg'), row('MAX', '4.00', '4.63', '52.50', '-49.50', 'neg'),
          row('LAST', '3.00', '6.17', '35.50', '-32.50', 'neg')],
        reserve: 'Reserve 3.00 L', fill: '15.4%', fillColour: 'var(--accent)', mark: '42.5%',
      } },
    { name: 'three laps left before the latest stop: warn', frame: seeded({ fuelLevel: 13 }),
      expect: { window: 'L14–L17', windowState: 'warn', fillColour: 'var(--accent)' } },
    { name: 'one lap left before the latest stop: danger; two laps of fuel: amber bar', frame: seeded({ fuelLevel: 6 }),
      expect: { window: 'L14–L15', windowState: 'danger', fillColour: 'var(--amber)' } },
    { name: 'under two laps of fuel: danger bar, the stop is due on this lap', frame: seeded({ fuelLevel: 5.9 }),
      expect: { window: 'L14–L14', windowState: 'danger', fillColour: 'var(--danger)' } },
    { name: 'enough fuel above the reserve: NO STOP', frame: seeded({ fuelLevel: 60 }),
      expect: { window: 'NO STOP', windowState: 'ok', rows: [row('AVG 3', '3.00', '20.00', '0.00', '+9.00', 'pos'),
        row('MAX', '4.00', '15.00', '11.00', '-8.00', 'neg'), row('LAST', '3.00', '20.00', '0.00', '+9.00', 'pos')] } },
    { name: 'fuel at the end exactly 0 has no sign and counts as enough', frame: seeded({ fuelLevel: 51 }),
      expect: { rows: [row('AVG 3', '3.00', '17.00', '3.00', '0.00', 'pos'), row('MAX', '4.00', '12.75', '20.00', '-17.00', 'neg'),
        row('LAST', '3.00', '17.00', '3.00', '0.00', 'pos')], window: 'L14–L30' } },
    { name: 'a full tank at the stop does not reach the flag: 2+ STOPS', frame: seeded({ fuelLevel: 15.5 }, { car: { fuelMaxL: 40 } }),
      expect: { window: '2+ STOPS', windowState: 'danger', cap: '/ 40.0', fill: '38.8%', mark: null } },
    { name: 'without a tank capacity: no capacity text, the window opens now, the bar scales to 100 L',
      frame: seeded({ fuelLevel: 15.5 }, { car: { fuelMaxL: 0 } }),
      expect: { window: 'L14–L18', windowState: '', cap: '', fill: '15.5%', mark: '51.0%' } },
    { name: 'below the reserve without a capacity: the window is this lap, never reversed',
      frame: seeded({ fuelLevel: 2 }, { car: { fuelMaxL: 0 } }), expect: { window: 'L14–L14', windowState: 'danger' } },
    { name: 'below the reserve with a capacity: the window is this lap, not 2+ STOPS',
      frame: seeded({ fuelLevel: 2 }), expect: { window: 'L14–L14', windowState: 'danger' } },
    { name: 'after the last lap: no laps left, NO STOP, the refuel is the reserve',
      frame: seeded({ fuelLevel: 10, lap: 21, lapDistPct: 0.1 }, { sessionLapsTotal: 20 }),
      expect: { items: 'LAP 21/200.00 LEFT', window: 'NO STOP', windowState: 'ok', mark: '0.0%',
        rows: [row('AVG 3', '3.00', '3.33', '0.00', '+10.00', 'pos'), row('MAX', '4.00', '2.50', '0.00', '+10.00', 'pos'),
          row('LAST', '3.00', '3.33', '0.00', '+10.00', 'pos')] } },
    { name: 'after the last lap with the fuel below the reserve: still NO STOP',
      frame: seeded({ fuelLevel: 2, lap: 21, lapDistPct: 0.1 }, { sessionLapsTotal: 20 }),
      expect: { window: 'NO STOP', windowState: 'ok', rows: [row('AVG 3', '3.00', '0.67', '1.00', '+2.00', 'pos'),
        row('MAX', '4.00', '0.50', '1.00', '+2.00', 'pos'), row('LAST', '3.00', '0.67', '1.00', '+2.00', 'pos')] } },
    { name: 'a timed session with no lap time: no laps left, so no refuel, end or window',
      frame: seeded({ fuelLevel: 30, refLap: null, lapBest: null, lapLast: null }, { sessionLapsTotal: null, sessionTimeRemain: 600 }),
      expect: { items: 'LAP 14', window: '--', windowState: '', mark: null,
        rows: [row('AVG 3', '3.00', '10.00', '--', '--', ''), row('MAX', '4.00', '7.50', '--', '--', ''),
          row('LAST', '3.00', '10.00', '--', '--', '')] } },
    { name: 'a timed session: the lap the time runs out on is completed and one more counted',
      frame: seeded({ fuelLevel: 20, lapDistPct: 0.5, refLap: 100 }, { sessionLapsTotal: null, sessionTimeRemain: 600 }),
      expect: { items: 'LAP 14/≈20.57.50 LEFT', window: 'L14–L19', windowState: '' } },
    { name: 'no lap of use yet: every figure and the window read "--", the reserve 0',
      frame: { player: { lap: 3, lapDistPct: 0.05, fuelLevel: 40 } },
      expect: { window: '--', windowState: '', reserve: 'Reserve 0.00 L', fillColour: 'var(--accent)', mark: null,
        rows: [row('AVG 1', '--', '--', '--', '--', ''), row('MAX', '--', '--', '--', '--', ''), row('LAST', '--', '--', '--', '--', '')] } },
    { name: 'imperial: 10 L is 2.64 GAL, the laps column and the states do not change',
      general: { units: 'imperial' }, frame: seeded({ fuelLevel: 10 }, { sessionLapsTotal: 16 }),
      expect: { fuel: '2.64', unit: 'GAL', cap: '/ 31.7', reserve: 'Reserve 0.79 GAL', window: 'L14–L16', windowState: 'warn',
        fillColour: 'var(--amber)', rows: [row('AVG 3', '0.79', '3.33', '0.53', '+0.26', 'pos'),
          row('MAX', '1.06', '2.50', '1.32', '-0.53', 'neg'), row('LAST', '0.79', '3.33', '0.53', '+0.26', 'pos')] } },
    { name: 'decimals "1" given as text acts as 1', settings: { decimals: '1' }, frame: seeded({ fuelLevel: 18.5 }),
      expect: { items: 'LAP 14/3017.0 LEFT', fuel: '18.5', cap: '/ 120.0', reserve: 'Reserve 3.0 L',
        rows: [row('AVG 3', '3.0', '6.2', '35.5', '-32.5', 'neg'), row('MAX', '4.0', '4.6', '52.5', '-49.5', 'neg'),
          row('LAST', '3.0', '6.2', '35.5', '-32.5', 'neg')] } },
    { name: 'decimals 3 acts as 2', settings: { decimals: 3 }, frame: seeded({ fuelLevel: 18.5 }),
      expect: { fuel: '18.50', cap: '/ 120.0' } },
    { name: 'decimals 0: the capacity too is written without decimals', settings: { decimals: 0 }, frame: seeded({ fuelLevel: 18.5 }),
      expect: { fuel: '19', cap: '/ 120', reserve: 'Reserve 3 L' } },
    { name: 'Portuguese: V14-V19 and the translated labels', general: { language: 'pt' }, frame: seeded({ fuelLevel: 18.5 }),
      expect: { window: 'V14–V19', items: 'VOLTA 14/3017.00 RESTAM', reserve: 'Reserva 3.00 L' } },
    { name: 'Spanish: 2+ PARADAS', general: { language: 'es' }, frame: seeded({ fuelLevel: 15.5 }, { car: { fuelMaxL: 40 } }),
      expect: { window: '2+ PARADAS' } },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const shown = openFuel(Object.assign({ averageLaps: 5 }, c.settings), c.general).frame(c.frame);
      const picked = Object.fromEntries(Object.keys(c.expect).map((k) => [k, shown[k]]));
      assert.deepEqual(picked, c.expect);
    });
  }

  test('a safety margin of 2.5 laps is taken into the refuel but not off the fuel at the end', () => {
    const shown = openFuel({ averageLaps: 5, safetyLaps: 2.5 }).frame(seeded({ fuelLevel: 50 }));
    assert.equal(shown.reserve, 'Reserve 7.50 L');
    assert.deepEqual([shown.rows[0].refuel, shown.rows[0].atEnd], ['8.50', '-1.00']);
    assert.equal(shown.window, 'L14–L28');
  });
});
