'use strict';
// The fuel widget in Chromium, in stream mode, fed frame sequences over a test event
// stream: the panel's elements, the frames of a disabled widget, a disconnection and a pause
// in the frames, the column labels in every
// language, the gate and the frames that must change nothing. Which laps enter the history
// and every figure shown for a frame are tested without a browser in tests/js/fuel_view.test.js.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');
const { at, seeded, row, references } = require('../js/support/fuel_frames.js');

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

async function openFuel(fuel = {}, general = {}, { clock = false } = {}) {
  const widget = await openWidget(browser, 'fuel', { viewport: { width: 600, height: 500 }, clock });
  widget.settings(fuel, general);
  widget.read = () => widget.page.evaluate(readFuel);
  return widget;
}


describe('laps that enter the history', () => {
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

  test('a lap the simulator went away in, or in which frames paused for over 2 s, is not recorded', async () => {
    await closing(openFuel({ averageLaps: 10 }, {}, { clock: true }), async (fuel) => {
      let t = 0;
      const next = (f, after = 16) => fuel.frame(at(f), { at: t += after });
      for (const f of [[5, 0.5, 60], [6, 0, 58], [7, 0, 55], [7, 0.3, 54.2]]) await next(f);
      await fuel.disconnected(t += 1000);
      // Back a lap's worth of fuel later, still on lap 7: lap 7 is not recorded, lap 8 is.
      for (const f of [[7, 0.4, 49], [8, 0, 48], [9, 0, 45.5]]) await next(f);
      assert.deepEqual(references(await fuel.read()), ['AVG 2', '2.75', '3.00', '2.50']);
      // Frames 2.5 s apart in lap 9: not recorded either; lap 10 is.
      await next([9, 0.3, 44.7]);
      await next([9, 0.6, 40], 2500);
      for (const f of [[10, 0, 39], [11, 0, 36]]) await next(f);
      assert.deepEqual(references(await fuel.read()), ['AVG 3', '2.83', '3.00', '3.00']);
    });
  });
});

describe('figures, pit window and level bar', () => {
  // Every element of the panel shows its figure (the cases of what is shown for a frame are
  // tested without a browser in tests/js/fuel_view.test.js).
  test('a window L14-L19 with every column filled', async () => {
    await closing(openFuel({ averageLaps: 5 }), async (fuel) => {
      await fuel.frame(seeded({ fuelLevel: 18.5 }));
      const shown = await fuel.read();
      const expect = {
        items: 'LAP 14/3017.00 LEFT', fuel: '18.50', unit: 'L', cap: '/ 120.0', window: 'L14–L19', windowState: '',
        rows: [row('AVG 3', '3.00', '6.17', '35.50', '-32.50', 'neg'), row('MAX', '4.00', '4.63', '52.50', '-49.50', 'neg'),
          row('LAST', '3.00', '6.17', '35.50', '-32.50', 'neg')],
        reserve: 'Reserve 3.00 L', fill: '15.4%', fillColour: 'var(--accent)', mark: '42.5%',
      };
      assert.deepEqual(Object.fromEntries(Object.keys(expect).map((k) => [k, shown[k]])), expect);
    });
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
