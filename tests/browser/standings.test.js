'use strict';
// The standings tower in Chromium, in stream mode, fed hand-made frames and settings over a
// test event stream: row choice, class blocks, gap texts, overtake flashes, the pit column,
// escaping of frame texts and the disconnected frame.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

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

// n cars of one class, car idx = overall position - 1.
function field(n, fields = () => ({})) {
  return Array.from({ length: n }, (_, i) => makeCar(i, fields(i)));
}
// Cars in a given running order (list of idx, first is P1).
function ordered(order, fields = () => ({})) {
  return order.map((idx, i) => makeCar(idx, Object.assign({ pos: i + 1, classPos: i + 1, f2Time: i }, fields(idx))));
}
const nums = (rows) => rows.map((r) => Number(r.num.slice(1)) + 1);  // overall place the car was built for
const rowOf = (tower, idx) => tower.rows.find((r) => r.num === '#' + idx);

describe('row choice in one block', () => {
  const cases = [
    { name: '30 cars, player in 18th place: leaders and eight either side', n: 30, player: 17, expect: [1, 2, 3, ...range(10, 26)] },
    { name: '30 cars, player in 29th place: the window stops at the last car', n: 30, player: 28, expect: [1, 2, 3, ...range(14, 30)] },
    { name: '30 cars, player in 2nd place: the first 20', n: 30, player: 1, expect: range(1, 20) },
    { name: 'no player car: the window starts after the leaders', n: 30, player: 63, expect: range(1, 20) },
    { name: 'player with position 0 has no row', n: 30, player: 17, playerPos0: true, expect: [...range(1, 17), 19, 20, 21] },
    { name: 'fixedTop above maxRows shows the first maxRows cars', n: 30, player: 17, fixedTop: 25, expect: range(1, 20) },
    { name: 'a field within the budget shows every car', n: 12, player: 11, expect: range(1, 12) },
    { name: 'even room keeps one fewer below the player', n: 30, player: 14, maxRows: 9, expect: [1, 2, 3, ...range(12, 17)] },
    { name: 'odd room keeps as many above as below', n: 30, player: 14, maxRows: 10, expect: [1, 2, 3, ...range(12, 18)] },
  ];
  let tower;
  before(async () => { tower = await openTower(); });
  after(async () => { await tower.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      tower.settings({ maxRows: c.maxRows ?? 20, fixedTop: c.fixedTop ?? 3, classFilter: 'grouped' });
      const cars = field(c.n, (i) => (c.playerPos0 && i === c.player ? { pos: 0, classPos: 0 } : {}));
      const shown = await tower.frame({ playerIdx: c.player, cars });
      assert.deepEqual(nums(shown.rows), c.expect);
      assert.deepEqual(shown.rows.map((r) => Number(r.pos)), c.expect, 'overall positions');
      assert.equal(shown.heads.length, 0, 'a single class has no class header');
      assert.deepEqual(shown.rows.map((r) => r.y), c.expect.map((_, i) => i * 24), 'rows stacked 24 px apart');
      assert.equal(shown.rowsHeight, c.expect.length * 24 + 'px');
      for (const [i, r] of shown.rows.entries()) {
        const place = c.expect[i];
        assert.equal(r.cls.includes('is-player'), place === c.player + 1 && !c.playerPos0, `player mark on P${place}`);
        assert.equal(r.cls.includes('leader'), place === 1, `leader mark on P${place}`);
        assert.equal(r.cls.split(' ').includes('alt'), i % 2 === 1, `alternate mark on row ${i}`);
      }
    });
  }
});

describe('class blocks', () => {
  // 30 cars, classes interleaved in the running order: 20, 10, 30, 20, 10, 30, ...
  const CLASSES = [
    { classId: 20, className: 'LMP2', classColor: '#4DA3FF' },
    { classId: 10, className: 'GTP', classColor: '#FF4D5E' },
    { classId: 30, className: '', classColor: '' },
  ];
  const multiclass = (overrides = () => ({})) => field(30, (i) => Object.assign({}, CLASSES[i % 3], {
    classPos: Math.floor(i / 3) + 1, classStartPos: Math.floor(i / 3) + 1, iRating: 2000,
  }, overrides(i)));
  let tower;
  before(async () => { tower = await openTower(); });
  after(async () => { await tower.close(); });

  test('grouped: one headed block per class in order of first appearance, with their budgets', async () => {
    tower.settings({ classFilter: 'grouped', maxRows: 6, fixedTop: 2, otherClassRows: 3 });
    // Player idx 22: class 10, class position 8; one car of its class gained two places.
    const shown = await tower.frame({ playerIdx: 22, cars: multiclass((i) => (i === 16 ? { classStartPos: 8 } : {})) });
    assert.deepEqual(shown.heads.map((h) => h.name), ['LMP2', 'GTP', 'Class 30']);
    for (const h of shown.heads) assert.match(h.info, /SOF\s*2\.0k/, 'strength of field');
    for (const h of shown.heads) assert.match(h.info, /10/, 'cars of the class');
    const blocks = [];
    for (const item of shown.items) {
      if (item.kind === 'head') blocks.push([]);
      else blocks[blocks.length - 1].push(Number(item.pos));
    }
    // Player's class: leaders 1-2, then a window of four around class position 8.
    assert.deepEqual(blocks, [[1, 2, 3], [1, 2, 6, 7, 8, 9], [1, 2, 3]]);
    assert.deepEqual(shown.items.map((i) => i.y), [0, 22, 46, 70, 94, 116, 140, 164, 188, 212, 236, 260, 282, 306, 330]);
    assert.equal(shown.rowsHeight, '354px');
    const gainer = rowOf(shown, 16);
    assert.equal(gainer.chg, '▲2', 'change against the class start position');
    assert.ok(rowOf(shown, 22).cls.includes('is-player'));
    assert.ok(rowOf(shown, 1).cls.includes('leader'), 'the class leader carries the leader mark');
  });

  test('grouped without a player car: every block shows its first otherClassRows cars', async () => {
    tower.settings({ classFilter: 'grouped', maxRows: 6, fixedTop: 2, otherClassRows: 3 });
    const shown = await tower.frame({ playerIdx: 63, cars: multiclass() });
    assert.deepEqual(shown.heads.length, 3);
    assert.deepEqual(shown.rows.map((r) => Number(r.pos)), [1, 2, 3, 1, 2, 3, 1, 2, 3]);
  });

  test('mine: only the player\'s class, in class order, without header', async () => {
    tower.settings({ classFilter: 'mine', maxRows: 6, fixedTop: 2 });
    const shown = await tower.frame({ playerIdx: 22, cars: multiclass() });
    assert.equal(shown.heads.length, 0);
    assert.deepEqual(shown.rows.map((r) => r.num), ['#1', '#4', '#16', '#19', '#22', '#25']);
    assert.deepEqual(shown.rows.map((r) => Number(r.pos)), [1, 2, 6, 7, 8, 9]);
  });

  test('mine with the player at position 0 stays on the player\'s class (the class id decides)', async () => {
    tower.settings({ classFilter: 'mine', maxRows: 6, fixedTop: 2 });
    const shown = await tower.frame({ playerIdx: 22, cars: multiclass((i) => (i === 22 ? { pos: 0, classPos: 0 } : {})) });
    assert.equal(shown.heads.length, 0);
    assert.deepEqual(shown.rows.map((r) => r.num), ['#1', '#4', '#7', '#10', '#13', '#16']);
  });

  test('mine without a player car falls back to the whole field', async () => {
    tower.settings({ classFilter: 'mine', maxRows: 6, fixedTop: 2 });
    const shown = await tower.frame({ playerIdx: 63, cars: multiclass() });
    assert.equal(shown.heads.length, 0);
    assert.deepEqual(shown.rows.map((r) => Number(r.pos)), range(1, 6), 'overall positions');
  });

  test('a class that leaves the field loses its header', async () => {
    tower.settings({ classFilter: 'grouped', maxRows: 6, fixedTop: 2, otherClassRows: 3 });
    await tower.frame({ playerIdx: 22, cars: multiclass() });
    const shown = await tower.frame({ playerIdx: 22, cars: multiclass().filter((c) => c.classId !== 30) });
    assert.deepEqual(shown.heads.map((h) => h.name), ['LMP2', 'GTP']);
  });
});

describe('gap column', () => {
  // Running order with f2Time, lap and lap fraction chosen for each rule.
  const raceCars = () => [
    { f2Time: 10 }, { f2Time: 8 }, { f2Time: 12.25 }, { f2Time: 90 }, { f2Time: null },
    { f2Time: 100, lap: 3, lapDistPct: 0.6 }, { f2Time: 101, lap: 4, lapDistPct: 0.4 },
    { f2Time: 102, lap: 4, lapDistPct: 0.6 },
  ].map((f, i) => makeCar(i, Object.assign({ lap: 5, lapDistPct: 0.5 }, f)));
  let tower;
  before(async () => { tower = await openTower(); });
  after(async () => { await tower.close(); });

  const modes = [
    { mode: 'interval', head: 'INTERVAL', gaps: ['LEADER', '-2.000', '+4.250', '+1:17.750', '-1:30.000', '+1:40.000', '+1.000', '+1.000'] },
    { mode: 'gap', head: 'GAP', gaps: ['LEADER', '-2.000', '+2.250', '+1:20.000', '-10.000', '+1L', '+1L', '+1:32.000'] },
  ];
  for (const m of modes) {
    test(`race, ${m.mode} mode`, async () => {
      tower.settings({ gapMode: m.mode });
      const shown = await tower.frame({ playerIdx: 3, cars: raceCars() });
      assert.equal(shown.gapHead, m.head);
      assert.deepEqual(shown.rows.map((r) => r.gap), m.gaps);
      assert.deepEqual(shown.rows.map((r) => r.gapLeader), [true, false, false, false, false, false, false, false]);
    });
  }

  test('interval of the first car below the leaders is to the car ahead even when its row is cut', async () => {
    tower.settings({ gapMode: 'interval', maxRows: 4, fixedTop: 1 });
    const shown = await tower.frame({ playerIdx: 4, cars: raceCars() });
    assert.deepEqual(nums(shown.rows), [1, 4, 5, 6]);
    assert.deepEqual(shown.rows.map((r) => r.gap), ['LEADER', '+1:17.750', '-1:30.000', '+1:40.000']);
  });

  test('qualifying: best laps against the fastest, no arrows, TO POLE', async () => {
    tower.settings({ gapMode: 'gap' });
    const best = [91.2, 90.8, null, 92.5, 0];
    const cars = best.map((b, i) => makeCar(i, { bestLap: b, startPos: 5 - i }));
    const shown = await tower.frame({ sessionType: 'QUALIFY', playerIdx: 0, cars });
    assert.equal(shown.title, 'QUALIFYING');
    assert.equal(shown.gapHead, 'TO POLE');
    assert.deepEqual(shown.rows.map((r) => r.gap), ['1:31.200', '+0.000', '', '+1.700', '']);
    assert.deepEqual(shown.rows.map((r) => r.chg), ['', '', '', '', '']);
    assert.equal(shown.rows[0].gapLeader, false);
  });

  test('practice without laps: the leader shows the empty lap time', async () => {
    const shown = await tower.frame({ sessionType: 'PRACTICE', playerIdx: 0, cars: field(3) });
    assert.equal(shown.title, 'PRACTICE');
    assert.deepEqual(shown.rows.map((r) => r.gap), ['--:--.---', '', '']);
  });

  test('auto mode: interval for the first 8 s after load, then gap', async () => {
    await closing(openTower(), async (fresh) => {
      fresh.settings({ gapMode: 'auto' });
      const first = await fresh.frame({ playerIdx: 0, cars: raceCars() });
      const elapsed = await fresh.page.evaluate(() => performance.now());
      if (elapsed < 8000) {
        assert.equal(first.gapHead, 'INTERVAL');
        assert.equal(first.rows[2].gap, '+4.250');
      }
      await fresh.page.waitForFunction(() => performance.now() >= 8000, null, { timeout: 15000 });
      const later = await fresh.frame({ playerIdx: 0, cars: raceCars() });
      assert.equal(later.gapHead, 'GAP');
      assert.equal(later.rows[2].gap, '+2.250');
    });
  });
});

describe('header title', () => {
  const cases = [
    { session: 'RACE', title: 'RACE', gapHead: 'INTERVAL' },
    { session: 'QUALIFY', title: 'QUALIFYING', gapHead: 'TO POLE' },
    { session: 'PRACTICE', title: 'PRACTICE', gapHead: 'TO POLE' },
    { session: 'WARMUP', title: 'WARMUP', gapHead: 'TO POLE' },
    { session: null, title: 'RACE', gapHead: 'TO POLE' },
    { session: 'toString', title: 'RACE', gapHead: 'TO POLE' },
    { session: '__proto__', title: 'RACE', gapHead: 'TO POLE' },
  ];
  let tower;
  before(async () => { tower = await openTower(); tower.settings({ gapMode: 'interval' }); });
  after(async () => { await tower.close(); });
  for (const c of cases) {
    test(`session type ${JSON.stringify(c.session)}`, async () => {
      const shown = await tower.frame({ sessionType: c.session, cars: field(2) });
      assert.equal(shown.title, c.title);
      assert.equal(shown.gapHead, c.gapHead);
    });
  }
});

describe('overtake flashes', () => {
  const START = [0, 1, 2, 3, 4, 5];
  const flashes = (shown) => Object.fromEntries(shown.rows
    .map((r) => [r.num, r.cls.split(' ').find((c) => c === 'gain' || c === 'loss')])
    .filter(([, f]) => f));
  const cases = [
    { name: 'a swap of one place', next: [0, 1, 2, 4, 3, 5], expect: { '#4': 'gain', '#3': 'loss' } },
    { name: 'a move of two places', next: [0, 1, 3, 4, 2, 5], expect: { '#2': 'loss', '#3': 'gain', '#4': 'gain' } },
    { name: 'a move of three places slides without a flash', next: [0, 1, 3, 4, 5, 2], expect: { '#3': 'gain', '#4': 'gain', '#5': 'gain' } },
    { name: 'qualifying never flashes', session: 'QUALIFY', next: [0, 1, 2, 4, 3, 5], expect: {} },
    { name: 'no flash with the animation off', settings: { overtakeAnimation: false }, next: [0, 1, 2, 4, 3, 5], expect: {} },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await closing(openTower(), async (tower) => {
        tower.settings(c.settings || {});
        const session = { sessionType: c.session || 'RACE', playerIdx: 0 };
        await tower.frame(Object.assign({ cars: ordered(START) }, session));
        const shown = await tower.frame(Object.assign({ cars: ordered(c.next) }, session));
        assert.deepEqual(flashes(shown), c.expect);
        if (c.settings && c.settings.overtakeAnimation === false) {
          for (const r of shown.rows) assert.equal(r.transition, 'none', 'rows jump');
        } else {
          for (const r of shown.rows) assert.equal(r.transition, '', 'rows slide');
        }
      });
    });
  }

  test('a flashed row keeps its own background under the tint', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: ordered(START) });
      await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) });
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

  test('a flash ends after 2.2 s', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: ordered(START) });
      assert.deepEqual(flashes(await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) })), { '#4': 'gain', '#3': 'loss' });
      await new Promise((r) => setTimeout(r, 2300));
      assert.deepEqual(flashes(await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) })), {});
    });
  });

  test('a rebuild of the rows drops running flashes', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: ordered(START) });
      assert.deepEqual(flashes(await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) })), { '#4': 'gain', '#3': 'loss' });
      tower.settings({ showIRating: false });
      const rebuilt = await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) });
      assert.ok(!rebuilt.colHeads.some((h) => h.startsWith('c-ir:')), 'layout rebuilt');
      for (const r of rebuilt.rows) assert.equal(r.transition, 'none', 'rebuilt rows do not slide');
      assert.deepEqual(flashes(rebuilt), {});
      assert.deepEqual(flashes(await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) })), {});
    });
  });

  test('a car that leaves and comes back returns without its old flash', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: ordered(START) });
      assert.deepEqual(flashes(await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) })), { '#4': 'gain', '#3': 'loss' });
      const away = ordered([0, 1, 2, 4, 3, 5], (idx) => (idx === 4 ? { pos: 0 } : {}));
      const gone = await tower.frame({ cars: away });
      assert.equal(rowOf(gone, 4), undefined, 'no row without a position');
      const back = await tower.frame({ cars: ordered([0, 1, 2, 4, 3, 5]) });
      assert.equal(rowOf(back, 4).transition, 'none', 'a new row, placed without a slide');
      assert.equal(flashes(back)['#4'], undefined);
    });
  });
});

describe('pit column', () => {
  test('appears once a car has stopped, and shows the lap of its last stop', async () => {
    await closing(openTower(), async (tower) => {
      const before = await tower.frame({ cars: field(4) });
      assert.ok(!before.colHeads.some((h) => h.startsWith('c-pits')), 'no pit column before a stop');
      const inPit = await tower.frame({ cars: field(4, (i) => (i === 2 ? { onPit: true, lap: 12 } : {})) });
      assert.ok(inPit.colHeads.includes('c-pits:PIT'));
      assert.equal(rowOf(inPit, 2).pits, 'L12');
      assert.equal(rowOf(inPit, 2).tags, 'PIT');
      assert.equal(rowOf(inPit, 1).pits, '');
      const out = await tower.frame({ cars: field(4, (i) => (i === 2 ? { lap: 13 } : {})) });
      assert.equal(rowOf(out, 2).pits, 'L12');
      assert.equal(rowOf(out, 2).tags, '');
      tower.settings({}, { language: 'es' });
      const es = await tower.frame({ sessionType: 'PRACTICE', cars: field(4) });
      assert.equal(es.title, 'LIBRES');
      assert.equal(es.gapHead, 'A POLE');
      assert.ok(es.colHeads.includes('c-pits:BOX'), 'labels in the chosen language');
      assert.equal(rowOf(es, 2).pits, 'V12');
      for (const r of es.rows) assert.equal(r.transition, 'none', 'a language change rebuilds the rows');
      tower.settings({ showPitStops: false });
      const off = await tower.frame({ cars: field(4) });
      assert.ok(!off.colHeads.some((h) => h.startsWith('c-pits')), 'switched off');
    });
  });
});

describe('lap time, rating and fastest-lap cells', () => {
  const cells = () => Array.from(document.querySelectorAll('#rows > .hc-row'))
    .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
    .map((row) => {
      const c = (k) => row.querySelector('.c-' + k);
      return {
        last: c('last').className + ':' + c('last').textContent, best: c('best').className + ':' + c('best').textContent,
        irc: c('irc').className + ':' + c('irc').textContent, fl: c('fl') ? c('fl').querySelectorAll('.hc-fl').length : null,
        nameBadge: row.querySelectorAll('.tags .hc-fl').length,
      };
    });
  const cars = () => [
    makeCar(0, { iRating: 1500, bestLap: 90, lastLap: 90 }),
    makeCar(1, { iRating: 1500, bestLap: 91, lastLap: 91 }),
    makeCar(2, { iRating: 0, bestLap: 92, lastLap: 93 }),
    makeCar(3, { iRating: 1500, bestLap: null, lastLap: 0 }),
  ];
  test('race: session best, personal best, rating changes and the badge at the end', async () => {
    await closing(openTower(), async (tower) => {
      tower.settings({ showLastLap: true, showBestLap: true, showIRChange: true, fastestLap: 'end' });
      await tower.frame({ cars: cars() });
      const shown = await tower.page.evaluate(cells);
      assert.deepEqual(shown.map((r) => r.last), ['c-last num sb:1:30.000', 'c-last num pb:1:31.000', 'c-last num:1:33.000', 'c-last num:']);
      assert.deepEqual(shown.map((r) => r.best), ['c-best num sb:1:30.000', 'c-best num:1:31.000', 'c-best num:1:32.000', 'c-best num:']);
      // Three rated cars at places 1, 2 and 4: (n - P - expected - (n/2 - P)/100) x 200 / n.
      assert.deepEqual(shown.map((r) => r.irc), ['c-irc num up:+66', 'c-irc num dim:0', 'c-irc num dim:', 'c-irc num down:-132']);
      assert.deepEqual(shown.map((r) => [r.fl, r.nameBadge]), [[1, 0], [0, 0], [0, 0], [0, 0]]);
      tower.settings({ showLastLap: true, showBestLap: true, showIRChange: true, fastestLap: 'name' });
      await tower.frame({ sessionType: 'QUALIFY', cars: cars() });
      const quali = await tower.page.evaluate(cells);
      assert.deepEqual(quali.map((r) => r.irc), ['c-irc num dim:', 'c-irc num dim:', 'c-irc num dim:', 'c-irc num dim:'], 'no rating changes outside a race');
      assert.deepEqual(quali.map((r) => [r.fl, r.nameBadge]), [[null, 1], [null, 0], [null, 0], [null, 0]]);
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
      const shown = await tower.frame({ cars: field(3) });
      assert.equal(shown.width, c.width + 'px');
    });
  }

  test('header items wider than the table widen the root and keep their end padding', async () => {
    tower.settings({ showCarLogo: false, showTyre: false, showLicense: false, showIRating: false,
      showCarNumber: false, showPosChange: false, headerItems: ALL_ITEMS });
    const shown = await tower.frame({ cars: field(3) });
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
      await tower.frame({ playerIdx: 0, cars: field(6, (i) => ({ classId: i % 2 ? 1 : 2, className: 'C' + (i % 2) })) });
      await tower.disconnected();
      const empty = await tower.read();
      assert.deepEqual(empty.items, []);
      assert.equal(empty.rowsHeight, '0px');
      assert.equal(empty.title, 'RACE');
      const again = await tower.frame({ playerIdx: 0, cars: field(3) });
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
      const good = await tower.frame({ cars: field(2) });
      assert.deepEqual(nums(good.rows), [1, 2]);
    });
  });

  test('a disabled widget hides its root and keeps its rows', async () => {
    await closing(openTower(), async (tower) => {
      await tower.frame({ cars: field(3) });
      tower.settings({ enabled: false });
      const hidden = await tower.frame({ cars: field(5) });
      assert.equal(hidden.display, 'none');
      assert.deepEqual(nums(hidden.rows), [1, 2, 3]);
    });
  });
});
