'use strict';
// The standings tower in Chromium, in stream mode, fed hand-made frames and settings over a
// test event stream: the overtake tint, the pit column, widths, escaping of frame texts and
// the disconnected frame. What the tower shows for a frame (row choice, class blocks, gap
// texts, titles, flashes, cells) is tested without a browser in tests/js/standings_view.test.js.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar, makeField, makeRunningOrder } = require('./support/stream_stage');
const { openWidget, closing, writtenDuring } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the tower shows, top to bottom (class headers and rows by their vertical place).
function readTower() {
  const text = (el, sel) => { const c = el.querySelector(sel); return c ? c.textContent : undefined; };
  const items = [];
  for (const el of document.getElementById('rows').children) {
    const m = /translateY\((-?[\d.]+)px\)/.exec(el.style.transform);
    const y = m ? Number(m[1]) : NaN;
    if (el.classList.contains('hc-classhead')) {
      items.push({ kind: 'head', y, name: text(el, '.cn'), info: text(el, '.ci') });
    } else {
      const gapCell = el.querySelector('.c-gap');
      items.push({
        kind: 'row', y, cls: el.className, transition: el.style.transition,
        num: text(el, '.c-num'), pos: text(el, '.hc-pos'), name: text(el, '.name'), tags: text(el, '.tags'),
        gap: text(el, '.c-gap'), gapLeader: gapCell ? gapCell.classList.contains('leader') : undefined,
        chg: text(el, '.c-chg'), pits: text(el, '.c-pits'),
      });
    }
  }
  items.sort((a, b) => a.y - b.y);
  const root = document.getElementById('root');
  return {
    items,
    rows: items.filter((i) => i.kind === 'row'),
    heads: items.filter((i) => i.kind === 'head'),
    title: document.getElementById('title').textContent,
    colHeads: Array.from(document.getElementById('cols').children, (s) => s.className + ':' + s.textContent),
    gapHead: document.getElementById('gapLabel') ? document.getElementById('gapLabel').textContent : null,
    rowsHeight: document.getElementById('rows').style.height,
    display: root.style.display,
    width: root.style.width,
  };
}

// One page in stream mode with its own event stream and browser storage.
const openTower = () => openWidget(browser, 'standings', { read: readTower, viewport: { width: 1000, height: 1100 }, deviceScaleFactor: 1 });

const nums = (rows) => rows.map((r) => Number(r.num.slice(1)) + 1);  // overall place the car was built for
const rowOf = (tower, idx) => tower.rows.find((r) => r.num === '#' + idx);

describe('overtake flashes', () => {
  const START = [0, 1, 2, 3, 4, 5];
  test('a flashed row keeps its own background under the tint', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: makeRunningOrder(START) });
      await tower.frame({ cars: makeRunningOrder([0, 1, 2, 4, 3, 5]) });
      const looks = await tower.page.evaluate(() => [...document.querySelectorAll('#rows > .hc-row')]
        .filter((row) => row.classList.contains('gain') || row.classList.contains('loss'))
        .map((row) => { const s = getComputedStyle(row); return [s.backgroundColor, s.backgroundImage]; }));
      assert.equal(looks.length, 2);
      for (const [colour, image] of looks) {
        assert.notEqual(colour, 'rgba(0, 0, 0, 0)', 'the row stays opaque');
        assert.match(image, /rgba\((46, 242, 160|255, 77, 94), 0\.22\)/);
      }
    });
  });
});

describe('pit column', () => {
  test('appears once a car has stopped, and shows the lap of its last stop', async () => {
    await closing(openTower(), async (tower) => {
      const before = await tower.frame({ cars: makeField(4) });
      assert.ok(!before.colHeads.some((h) => h.startsWith('c-pits')), 'no pit column before a stop');
      const inPit = await tower.frame({ cars: makeField(4, (i) => (i === 2 ? { onPit: true, lap: 12 } : {})) });
      assert.ok(inPit.colHeads.includes('c-pits:PIT'));
      assert.equal(rowOf(inPit, 2).pits, 'L12');
      assert.equal(rowOf(inPit, 2).tags, 'PIT');
      assert.equal(rowOf(inPit, 1).pits, '');
      const out = await tower.frame({ cars: makeField(4, (i) => (i === 2 ? { lap: 13 } : {})) });
      assert.equal(rowOf(out, 2).pits, 'L12');
      assert.equal(rowOf(out, 2).tags, '');
      tower.settings({}, { language: 'es' });
      const es = await tower.frame({ sessionType: 'PRACTICE', cars: makeField(4) });
      assert.equal(es.title, 'LIBRES');
      assert.equal(es.gapHead, 'A POLE');
      assert.ok(es.colHeads.includes('c-pits:BOX'), 'labels in the chosen language');
      assert.equal(rowOf(es, 2).pits, 'V12');
      for (const r of es.rows) assert.equal(r.transition, 'none', 'a language change rebuilds the rows');
      tower.settings({ showPitStops: false });
      const off = await tower.frame({ cars: makeField(4) });
      assert.ok(!off.colHeads.some((h) => h.startsWith('c-pits')), 'switched off');
    });
  });
});

describe('widths', () => {
  const ALL_ITEMS = ['laps', 'time', 'sof', 'delta', 'cars', 'trackTemp', 'airTemp', 'humidity', 'wetness', 'incidents', 'clock'];
  const cases = [
    // 20 px padding + pos 30, chg 30, num 38, brand 34, driver, tyre 26, lic 50, ir 42, gap 78
    { name: 'default columns', settings: {}, width: 498 },
    { name: 'full names widen the driver column', settings: { nameFormat: 'full' }, width: 538 },
    { name: 'the fastest-lap column at the end', settings: { fastestLap: 'end', showIRChange: true }, width: 562 },
    { name: 'few columns', settings: { showCarLogo: false, showTyre: false, showLicense: false, showIRating: false,
      showCarNumber: false, showPosChange: false, headerItems: [] }, width: 278 },
  ];
  let tower;
  before(async () => { tower = await openTower(); });
  after(async () => { await tower.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      tower.settings(c.settings);
      const shown = await tower.frame({ cars: makeField(3) });
      assert.equal(shown.width, c.width + 'px');
    });
  }

  test('header items wider than the table widen the root and keep their end padding', async () => {
    tower.settings({ showCarLogo: false, showTyre: false, showLicense: false, showIRating: false,
      showCarNumber: false, showPosChange: false, headerItems: ALL_ITEMS });
    const shown = await tower.frame({ cars: makeField(3) });
    const m = await tower.page.evaluate(() => {
      const head = document.getElementById('head');
      const items = document.getElementById('items');
      return { root: document.getElementById('root').offsetWidth, head: head.offsetWidth,
        gap: head.offsetWidth - (items.offsetLeft + items.offsetWidth), overflow: head.scrollWidth > head.clientWidth };
    });
    assert.ok(parseFloat(shown.width) > 278, `widened (${shown.width})`);
    assert.equal(m.overflow, false);
    assert.ok(m.gap >= 9 && m.gap <= 11, `end padding kept (${m.gap})`);
  });
});

describe('header items', () => {
  test('a frame that changes nothing writes nothing; a new time left rewrites its own item only', async () => {
    await closing(openTower(), async (tower) => {
      tower.settings({ headerItems: ['laps', 'time', 'cars'] });
      const frame = { sessionLapsTotal: 30, sessionTimeRemain: 1200, cars: makeField(3) };
      await tower.frame(frame);
      assert.deepEqual(await writtenDuring(tower.page, () => tower.frame(frame), 'head'), []);
      const ticked = Object.assign({}, frame, { sessionTimeRemain: 1199 });
      assert.deepEqual(await writtenDuring(tower.page, () => tower.frame(ticked), 'head'), ['childList hc-slot']);
    });
  });
});

describe('frame texts', () => {
  test('names, numbers, class and car names with markup are shown as text', async () => {
    await closing(openTower(), async (tower) => {
      tower.settings({ nameFormat: 'full' });
      const cars = [
        makeCar(0, { name: 'Ann <img src=x onerror="window.__pwned=1">', classId: 1, className: '<i onmouseover=x>GT3</i>' }),
        makeCar(1, { name: 'Bob "quoted" & <b>bold</b>', number: '"><img src=x onerror="window.__pwned=2">', classId: 1,
          carName: '"><img src=x onerror="window.__pwned=3">' }),
        makeCar(2, { classId: 2, className: '<script>window.__pwned=4</script>', classColor: '"><b>x</b>' }),
        makeCar(3, { classId: 2, className: '<script>window.__pwned=4</script>' }),
      ];
      const shown = await tower.frame({ playerIdx: 0, cars });
      assert.equal(shown.rows[0].name, 'ANN <IMG SRC=X ONERROR="WINDOW.__PWNED=1">');
      assert.equal(shown.rows[1].name, 'BOB "QUOTED" & <B>BOLD</B>');
      assert.equal(shown.rows[1].num, '#"><img src=x onerror="window.__pwned=2">');
      assert.deepEqual(shown.heads.map((h) => h.name), ['<i onmouseover=x>GT3</i>', '<script>window.__pwned=4</script>']);
      const injected = await tower.page.evaluate(() => ({
        pwned: window.__pwned,
        foreign: Array.from(document.querySelectorAll('#rows img, #rows b, #rows i, #rows script'))
          .filter((el) => !el.closest('.hc-logo, .hc-fl, .hc-tyre, .hc-info, .lic-cell') && !el.classList.contains('hc-tyre'))
          .map((el) => el.outerHTML),
      }));
      assert.deepEqual(injected, { pwned: undefined, foreign: [] });
    });
  });
});

describe('disconnected and odd frames', () => {
  test('removes every row and header; the next connected frame builds rows anew', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ playerIdx: 0, cars: makeField(6, (i) => ({ classId: i % 2 ? 1 : 2, className: 'C' + (i % 2) })) });
      await tower.disconnected();
      const empty = await tower.read();
      assert.deepEqual(empty.items, []);
      assert.equal(empty.rowsHeight, '0px');
      assert.equal(empty.title, 'RACE');
      const again = await tower.frame({ playerIdx: 0, cars: makeField(3) });
      assert.deepEqual(nums(again.rows), [1, 2, 3]);
      for (const r of again.rows) assert.equal(r.transition, 'none');
    });
  });

  test('frames with missing or odd parts draw what they can', async () => {
    await closing(openTower(), async (tower) => {
      await tower.raw('{"connected":true,"sessionType":"RACE","cars":[null,7,{"idx":3,"pos":1}],"player":{}}');
      const odd = await tower.read();
      assert.deepEqual(odd.rows.map((r) => [r.pos, r.num, r.name, r.gap]), [['1', '#', '', 'LEADER']]);
      await tower.raw('{"connected":true,"cars":{},"player":null}');
      assert.deepEqual((await tower.read()).items, []);
      const good = await tower.frame({ cars: makeField(2) });
      assert.deepEqual(nums(good.rows), [1, 2]);
    });
  });

  test('a disabled widget hides its root and keeps its rows', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: makeField(3) });
      tower.settings({ enabled: false });
      const hidden = await tower.frame({ cars: makeField(5) });
      assert.equal(hidden.display, 'none');
      assert.deepEqual(nums(hidden.rows), [1, 2, 3]);
    });
  });
});
