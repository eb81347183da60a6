'use strict';
// The fuel widget in Chromium, in stream mode, fed frame sequences over a test event
// stream: which laps enter the history, the averages and the first-lap estimate, laps left,
// refuel and fuel at the end, the pit window and its states, the level bar, units,
// decimals and language, the gate and the frames that must change nothing.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the panel shows.
function readFuel() {
  const $ = (id) => document.getElementById(id);
  const rows = ['avg', 'max', 'last'].map((key) => {
    const s = $('row-' + key).children;
    return {
      label: s[0].textContent, perLap: s[1].textContent, laps: s[2].textContent, refuel: s[3].textContent,
      atEnd: s[4].textContent, atEndClass: s[4].className.replace('c-v num', '').trim(),
    };
  });
  const mark = $('mark');
  return {
    display: $('root').style.display,
    items: $('items').textContent,
    fuel: $('fuel').textContent, unit: $('unit').textContent, cap: $('cap').textContent,
    window: $('winValue').textContent, windowState: $('win').className,
    rows,
    reserve: $('reserve').textContent,
    fill: $('fill').style.width, fillColour: $('fill').style.backgroundColor,
    mark: mark.style.display === 'block' ? mark.style.left : null,
    striped: document.body.classList.contains('rows-striped'),
  };
}

async function openFuel(fuel = {}, general = {}) {
  const widget = await openWidget(browser, 'fuel', { viewport: { width: 600, height: 500 } });
  widget.settings(fuel, general);
  widget.read = () => widget.page.evaluate(readFuel);
  return widget;
}

// A frame of the player: [lap, lap fraction, litres, on pit road, session type].
const at = ([lap, lapDistPct, fuelLevel, onPitRoad = false, sessionType = 'RACE']) =>
  ({ sessionType, player: { lap, lapDistPct, fuelLevel, onPitRoad } });

// One demo frame fills the empty history with [2, 4, 3]: avg 3 (averageLaps 5), max 4,
// last 3. Lap 14 at the line of a 30-lap race: 17 laps left; reserve 1 lap = 3 L.
const seeded = (player = {}, root = {}) => Object.assign({
  demo: true, sessionLapsTotal: 30,
  player: Object.assign({ lap: 14, lapDistPct: 0, demoFuelHistory: [2, 4, 3] }, player),
}, root);
const row = (label, perLap, laps, refuel, atEnd, atEndClass) => ({ label, perLap, laps, refuel, atEnd, atEndClass });

// The references as [label, avg, max, last] (their PER LAP texts).
const references = (shown) => [shown.rows[0].label, ...shown.rows.map((r) => r.perLap)];

// Cases of the two tables run on pages of their own, a few at a time.
describe('laps that enter the history', { concurrency: 4 }, () => {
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
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await closing(openFuel(Object.assign({ averageLaps: 10 }, c.settings), c.general), async (fuel) => {
        for (const f of c.frames) await fuel.frame(at(f));
        assert.deepEqual(references(await fuel.read()), c.expect);
      });
    });
  }

  test('the 31st recorded lap pushes the oldest out; max then no longer sees it', async () => {
    await closing(openFuel({ averageLaps: 10 }), async (fuel) => {
      // One lap of 5 L, then laps of 2 L.
      let litres = 60;
      await fuel.frame(at([1, 0.5, litres]));
      await fuel.frame(at([2, 0, litres -= 1]));
      await fuel.frame(at([3, 0, litres -= 5]));
      for (let lap = 4; lap <= 32; lap++) await fuel.frame(at([lap, 0, litres -= 2]));
      assert.deepEqual(references(await fuel.read()), ['AVG 10', '2.00', '5.00', '2.00'], 'thirty laps, the 5 L lap among them');
      await fuel.frame(at([33, 0, litres -= 2]));
      assert.deepEqual(references(await fuel.read()), ['AVG 10', '2.00', '2.00', '2.00'], 'the 31st lap dropped it');
    });
  });

  test('frames of the disabled widget are not measured: the lap that spans them is not recorded', async () => {
    await closing(openFuel({ averageLaps: 10 }), async (fuel) => {
      for (const f of [[5, 0.5, 60], [6, 0, 58], [7, 0, 55]]) await fuel.frame(at(f));
      fuel.settings({ averageLaps: 10, enabled: false });
      await fuel.frame(at([7, 0.5, 53.5]));
      fuel.settings({ averageLaps: 10 });
      // Half a lap later: lap 8 is one on, but 1.5 laps of fuel went since lap 7 began.
      for (const f of [[8, 0.5, 50.5], [9, 0, 49], [10, 0, 46]]) await fuel.frame(at(f));
      assert.deepEqual(references(await fuel.read()), ['AVG 2', '3.00', '3.00', '3.00']);
    });
  });

  test('laps of the demo race and of the simulator are kept apart', async () => {
    await closing(openFuel({ averageLaps: 10 }), async (fuel) => {
      for (const f of [[5, 0.5, 60], [6, 0, 58], [7, 0, 55]]) await fuel.frame(at(f));
      await fuel.frame({ demo: true, player: { lap: 3, lapDistPct: 0.5, fuelLevel: 90, demoFuelHistory: [1, 1.5] } });
      assert.deepEqual(references(await fuel.read()), ['AVG 2', '1.25', '1.50', '1.50'], 'the demo seeds its own laps');
      // The lap across the demo's turn was not all seen, nor where the next one began;
      // the lap after that counts.
      for (const f of [[8, 0, 55], [9, 0, 52], [10, 0, 49.5]]) await fuel.frame(at(f));
      assert.deepEqual(references(await fuel.read()), ['AVG 2', '2.75', '3.00', '2.50'], 'the simulator goes on with its own');
    });
  });
});

describe('figures, pit window and level bar', () => {
  // One page for every case: the demo race's history is seeded by the first case's frame
  // and no case moves the lap number on by one, so it stays [2, 4, 3] throughout; the one
  // case without laps uses a simulator frame, whose history is kept apart and empty.
  let fuel;
  before(async () => { fuel = await openFuel(); });
  after(async () => { await fuel.close(); });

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
      expect: { window: 'L14–L18', windowState: '', cap: '', fill: '15.5%', mark: '51%' } },
    { name: 'below the reserve without a capacity: the window is this lap, never reversed',
      frame: seeded({ fuelLevel: 2 }, { car: { fuelMaxL: 0 } }), expect: { window: 'L14–L14', windowState: 'danger' } },
    { name: 'below the reserve with a capacity: the window is this lap, not 2+ STOPS',
      frame: seeded({ fuelLevel: 2 }), expect: { window: 'L14–L14', windowState: 'danger' } },
    { name: 'after the last lap: no laps left, NO STOP, the refuel is the reserve',
      frame: seeded({ fuelLevel: 10, lap: 21, lapDistPct: 0.1 }, { sessionLapsTotal: 20 }),
      expect: { items: 'LAP 21/200.00 LEFT', window: 'NO STOP', windowState: 'ok', mark: '0%',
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
    test(c.name, async () => {
      fuel.settings(Object.assign({ averageLaps: 5 }, c.settings), c.general);
      await fuel.frame(c.frame);
      const shown = await fuel.read();
      const picked = Object.fromEntries(Object.keys(c.expect).map((k) => [k, shown[k]]));
      assert.deepEqual(picked, c.expect);
    });
  }

  test('a safety margin of 2.5 laps is taken into the refuel but not off the fuel at the end', async () => {
    fuel.settings({ averageLaps: 5, safetyLaps: 2.5 });
    await fuel.frame(seeded({ fuelLevel: 50 }));
    const shown = await fuel.read();
    assert.equal(shown.reserve, 'Reserve 7.50 L');
    assert.deepEqual([shown.rows[0].refuel, shown.rows[0].atEnd], ['8.50', '-1.00']);
    assert.equal(shown.window, 'L14–L28');
  });
});

describe('look', () => {
  test('every column label fits its column in every language', async () => {
    await closing(openFuel(), async (fuel) => {
      for (const language of ['en', 'es', 'pt']) {
        fuel.settings({}, { language });
        await fuel.frame(seeded({ fuelLevel: 18.5 }));
        const clipped = await fuel.page.evaluate(() => Array.from(document.querySelectorAll('.hc-cols > span'))
          .filter((el) => el.scrollWidth > el.clientWidth).map((el) => el.textContent));
        assert.deepEqual(clipped, [], `clipped labels in "${language}"`);
      }
    });
  });
});

describe('gate and frames that change nothing', () => {
  test('disabled: the panel hides; enabled again it shows; solid rows drop the stripes', async () => {
    await closing(openFuel(), async (fuel) => {
      await fuel.frame(at([5, 0.5, 40]));
      assert.equal((await fuel.read()).striped, true);
      fuel.settings({ enabled: false });
      await fuel.frame(at([5, 0.6, 39]));
      assert.equal((await fuel.read()).display, 'none');
      fuel.settings({ rowStyle: 'solid' });
      await fuel.frame(at([5, 0.7, 38]));
      const shown = await fuel.read();
      assert.deepEqual([shown.display, shown.striped, shown.fuel], ['', false, '38.00']);
    });
  });

  test('a frame without a fuel level (the disconnected frame) keeps every figure', async () => {
    await closing(openFuel(), async (fuel) => {
      await fuel.frame({ demo: true, player: { lap: 14, lapDistPct: 0, fuelLevel: 18.5, demoFuelHistory: [3] } });
      const before = await fuel.read();
      await fuel.raw(DISCONNECTED_FRAME_TEXT);
      await fuel.raw('{"connected":true,"player":{"fuelLevel":null,"lap":20}}');
      assert.deepEqual(await fuel.read(), before);
    });
  });

  test('laps left moving on rewrites its figure only, not the header items around it', async () => {
    await closing(openFuel(), async (fuel) => {
      await fuel.frame(seeded({ fuelLevel: 18.5 }));
      await fuel.page.evaluate(() => {
        window.__mutations = [];
        new MutationObserver((list) => { for (const m of list) window.__mutations.push(m.type); })
          .observe(document.getElementById('items'), { subtree: true, childList: true, attributes: true, characterData: true });
      });
      await fuel.frame(seeded({ fuelLevel: 18.5, lapDistPct: 0.25 }));
      assert.equal((await fuel.read()).items, 'LAP 14/3016.75 LEFT');
      assert.deepEqual(await fuel.page.evaluate(() => window.__mutations), ['characterData']);
    });
  });
});
