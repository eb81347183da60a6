// What the standings tower shows (its page's standingsView), without a browser: row choice,
// class blocks, gap texts, titles, overtake flashes and the lap, rating and fastest-lap
// cells, frame after frame with the page's memory carried between them and a clock of the
// test's own.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { openWidgetPage } = require('./support/widget_page.js');
const { makeCar, makeField, makeRunningOrder, makeFrame } = require('../browser/support/stream_stage.js');

const page = openWidgetPage('standings');
const { standingsView } = page.view;

const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const textOf = (html) => html.replace(/<[^>]*>/g, '');

// The view as the browser tests read the tower: class headers and rows top to bottom (as
// plain values of this realm).
function shownOf(pageView) {
  const view = page.json(Object.assign({}, pageView, { memory: null }));
  const items = view.places.map((p) => (p.kind === 'head'
    ? { kind: 'head', y: p.y, name: p.name, info: textOf(p.info) }
    : {
      kind: 'row', y: p.y, cls: p.cls, slide: p.slide, cells: p.cells, pos: p.cells.pos, num: p.cells.num.text,
      tags: textOf(p.cells.driver.tags), gap: p.cells.gap && p.cells.gap.text,
      gapLeader: p.cells.gap && p.cells.gap.cls.split(' ').includes('leader'), chg: p.cells.chg && p.cells.chg.text,
    }));
  return { items, rows: items.filter((i) => i.kind === 'row'), heads: items.filter((i) => i.kind === 'head'),
    title: view.title, gapHead: view.gapHead, columns: view.columns, height: view.height };
}

// A tower fed one frame after another at the test's clock (ms), as the page feeds its view.
function openTower() {
  let settings = null;
  let memory = { stops: new Map(), layoutKey: null, slots: new Map(), flashes: new Map() };
  const tower = {
    settings(standings = {}, general = {}) {
      settings = page.hook.deepMerge(page.HC.DEFAULTS, { general: Object.assign({ language: 'en' }, general), standings });
    },
    frame(opts, now = 0) {
      const view = standingsView(makeFrame(opts), settings, now, memory);
      memory = view.memory;
      return shownOf(view);
    },
  };
  tower.settings();
  return tower;
}

const nums = (rows) => rows.map((r) => Number(r.num.slice(1)) + 1);  // overall place the car was built for
const rowOf = (shown, idx) => shown.rows.find((r) => r.num === '#' + idx);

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
  const tower = openTower();
  for (const c of cases) {
    test(c.name, () => {
      tower.settings({ maxRows: c.maxRows ?? 20, fixedTop: c.fixedTop ?? 3, classFilter: 'grouped' });
      const cars = makeField(c.n, (i) => (c.playerPos0 && i === c.player ? { pos: 0, classPos: 0 } : {}));
      const shown = tower.frame({ playerIdx: c.player, cars });
      assert.deepEqual(nums(shown.rows), c.expect);
      assert.deepEqual(shown.rows.map((r) => Number(r.pos)), c.expect, 'overall positions');
      assert.equal(shown.heads.length, 0, 'a single class has no class header');
      assert.deepEqual(shown.rows.map((r) => r.y), c.expect.map((_, i) => i * 24), 'rows stacked 24 px apart');
      assert.equal(shown.height, c.expect.length * 24);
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
  const multiclass = (overrides = () => ({})) => makeField(30, (i) => Object.assign({}, CLASSES[i % 3], {
    classPos: Math.floor(i / 3) + 1, classStartPos: Math.floor(i / 3) + 1, iRating: 2000,
  }, overrides(i)));
  const tower = openTower();

  test('grouped: one headed block per class in order of first appearance, with their budgets', () => {
    tower.settings({ classFilter: 'grouped', maxRows: 6, fixedTop: 2, otherClassRows: 3 });
    // Player idx 22: class 10, class position 8; one car of its class gained two places.
    const shown = tower.frame({ playerIdx: 22, cars: multiclass((i) => (i === 16 ? { classStartPos: 8 } : {})) });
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
    assert.equal(shown.height, 354);
    const gainer = rowOf(shown, 16);
    assert.equal(gainer.chg, '▲2', 'change against the class start position');
    assert.ok(rowOf(shown, 22).cls.includes('is-player'));
    assert.ok(rowOf(shown, 1).cls.includes('leader'), 'the class leader carries the leader mark');
  });

  test('grouped without a player car: every block shows its first otherClassRows cars', () => {
    tower.settings({ classFilter: 'grouped', maxRows: 6, fixedTop: 2, otherClassRows: 3 });
    const shown = tower.frame({ playerIdx: 63, cars: multiclass() });
    assert.deepEqual(shown.heads.length, 3);
    assert.deepEqual(shown.rows.map((r) => Number(r.pos)), [1, 2, 3, 1, 2, 3, 1, 2, 3]);
  });

  test('mine: only the player\'s class, in class order, without header', () => {
    tower.settings({ classFilter: 'mine', maxRows: 6, fixedTop: 2 });
    const shown = tower.frame({ playerIdx: 22, cars: multiclass() });
    assert.equal(shown.heads.length, 0);
    assert.deepEqual(shown.rows.map((r) => r.num), ['#1', '#4', '#16', '#19', '#22', '#25']);
    assert.deepEqual(shown.rows.map((r) => Number(r.pos)), [1, 2, 6, 7, 8, 9]);
  });

  test('mine with the player at position 0 stays on the player\'s class (the class id decides)', () => {
    tower.settings({ classFilter: 'mine', maxRows: 6, fixedTop: 2 });
    const shown = tower.frame({ playerIdx: 22, cars: multiclass((i) => (i === 22 ? { pos: 0, classPos: 0 } : {})) });
    assert.equal(shown.heads.length, 0);
    assert.deepEqual(shown.rows.map((r) => r.num), ['#1', '#4', '#7', '#10', '#13', '#16']);
  });

  test('mine without a player car falls back to the whole field', () => {
    tower.settings({ classFilter: 'mine', maxRows: 6, fixedTop: 2 });
    const shown = tower.frame({ playerIdx: 63, cars: multiclass() });
    assert.equal(shown.heads.length, 0);
    assert.deepEqual(shown.rows.map((r) => Number(r.pos)), range(1, 6), 'overall positions');
  });

  test('a class that leaves the field loses its header', () => {
    tower.settings({ classFilter: 'grouped', maxRows: 6, fixedTop: 2, otherClassRows: 3 });
    tower.frame({ playerIdx: 22, cars: multiclass() });
    const shown = tower.frame({ playerIdx: 22, cars: multiclass().filter((c) => c.classId !== 30) });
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
  const tower = openTower();

  const modes = [
    { mode: 'interval', head: 'INTERVAL', gaps: ['LEADER', '-2.000', '+4.250', '+1:17.750', '-1:30.000', '+1:40.000', '+1.000', '+1.000'] },
    { mode: 'gap', head: 'GAP', gaps: ['LEADER', '-2.000', '+2.250', '+1:20.000', '-10.000', '+1L', '+1L', '+1:32.000'] },
  ];
  for (const m of modes) {
    test(`race, ${m.mode} mode`, () => {
      tower.settings({ gapMode: m.mode });
      const shown = tower.frame({ playerIdx: 3, cars: raceCars() });
      assert.equal(shown.gapHead, m.head);
      assert.deepEqual(shown.rows.map((r) => r.gap), m.gaps);
      assert.deepEqual(shown.rows.map((r) => r.gapLeader), [true, false, false, false, false, false, false, false]);
    });
  }

  test('interval of the first car below the leaders is to the car ahead even when its row is cut', () => {
    tower.settings({ gapMode: 'interval', maxRows: 4, fixedTop: 1 });
    const shown = tower.frame({ playerIdx: 4, cars: raceCars() });
    assert.deepEqual(nums(shown.rows), [1, 4, 5, 6]);
    assert.deepEqual(shown.rows.map((r) => r.gap), ['LEADER', '+1:17.750', '-1:30.000', '+1:40.000']);
  });

  test('qualifying: best laps against the fastest, no arrows, TO POLE', () => {
    tower.settings({ gapMode: 'gap' });
    const best = [91.2, 90.8, null, 92.5, 0];
    const cars = best.map((b, i) => makeCar(i, { bestLap: b, startPos: 5 - i }));
    const shown = tower.frame({ sessionType: 'QUALIFY', playerIdx: 0, cars });
    assert.equal(shown.title, 'QUALIFYING');
    assert.equal(shown.gapHead, 'TO POLE');
    assert.deepEqual(shown.rows.map((r) => r.gap), ['1:31.200', '+0.000', '', '+1.700', '']);
    assert.deepEqual(shown.rows.map((r) => r.chg), ['', '', '', '', '']);
    assert.equal(shown.rows[0].gapLeader, false);
  });

  test('practice without laps: the leader shows the empty lap time', () => {
    const shown = tower.frame({ sessionType: 'PRACTICE', playerIdx: 0, cars: makeField(3) });
    assert.equal(shown.title, 'PRACTICE');
    assert.deepEqual(shown.rows.map((r) => r.gap), ['--:--.---', '', '']);
  });

  test('auto mode: interval and gap take turns every 8 s of the page clock', () => {
    tower.settings({ gapMode: 'auto' });
    const cases = [[0, 'INTERVAL', '+4.250'], [7999, 'INTERVAL', '+4.250'], [8000, 'GAP', '+2.250'],
      [15999, 'GAP', '+2.250'], [16000, 'INTERVAL', '+4.250']];
    for (const [now, head, gap] of cases) {
      const shown = tower.frame({ playerIdx: 0, cars: raceCars() }, now);
      assert.equal(shown.gapHead, head, `at ${now} ms`);
      assert.equal(shown.rows[2].gap, gap, `at ${now} ms`);
    }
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
  const tower = openTower();
  tower.settings({ gapMode: 'interval' });
  for (const c of cases) {
    test(`session type ${JSON.stringify(c.session)}`, () => {
      const shown = tower.frame({ sessionType: c.session, cars: makeField(2) });
      assert.equal(shown.title, c.title);
      assert.equal(shown.gapHead, c.gapHead);
    });
  }
});

describe('overtake flashes', () => {
  const START = [0, 1, 2, 3, 4, 5];
  const SWAP = [0, 1, 2, 4, 3, 5];
  const flashes = (shown) => Object.fromEntries(shown.rows
    .map((r) => [r.num, r.cls.split(' ').find((c) => c === 'gain' || c === 'loss')])
    .filter(([, f]) => f));
  const cases = [
    { name: 'a swap of one place', next: SWAP, expect: { '#4': 'gain', '#3': 'loss' } },
    { name: 'a move of two places', next: [0, 1, 3, 4, 2, 5], expect: { '#2': 'loss', '#3': 'gain', '#4': 'gain' } },
    { name: 'a move of three places slides without a flash', next: [0, 1, 3, 4, 5, 2], expect: { '#3': 'gain', '#4': 'gain', '#5': 'gain' } },
    { name: 'qualifying never flashes', session: 'QUALIFY', next: SWAP, expect: {} },
    { name: 'no flash with the animation off', settings: { overtakeAnimation: false }, next: SWAP, expect: {} },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const tower = openTower();
      tower.settings(c.settings || {});
      const session = { sessionType: c.session || 'RACE', playerIdx: 0 };
      const first = tower.frame(Object.assign({ cars: makeRunningOrder(START) }, session));
      for (const r of first.rows) assert.equal(r.slide, false, 'new rows are placed at once');
      const shown = tower.frame(Object.assign({ cars: makeRunningOrder(c.next) }, session));
      assert.deepEqual(flashes(shown), c.expect);
      const slides = !(c.settings && c.settings.overtakeAnimation === false);
      for (const r of shown.rows) assert.equal(r.slide, slides, slides ? 'rows slide' : 'rows jump');
    });
  }

  test('a flash lasts 2.2 s of the page clock', () => {
    const tower = openTower();
    tower.frame({ cars: makeRunningOrder(START) }, 1000);
    assert.deepEqual(flashes(tower.frame({ cars: makeRunningOrder(SWAP) }, 1000)), { '#4': 'gain', '#3': 'loss' });
    assert.deepEqual(flashes(tower.frame({ cars: makeRunningOrder(SWAP) }, 3199)), { '#4': 'gain', '#3': 'loss' });
    assert.deepEqual(flashes(tower.frame({ cars: makeRunningOrder(SWAP) }, 3200)), {});
  });

  test('a rebuild of the rows drops running flashes', () => {
    const tower = openTower();
    tower.frame({ cars: makeRunningOrder(START) });
    assert.deepEqual(flashes(tower.frame({ cars: makeRunningOrder(SWAP) })), { '#4': 'gain', '#3': 'loss' });
    tower.settings({ showIRating: false });
    const rebuilt = tower.frame({ cars: makeRunningOrder(SWAP) });
    assert.ok(!rebuilt.columns.includes('ir'), 'layout rebuilt');
    for (const r of rebuilt.rows) assert.equal(r.slide, false, 'rebuilt rows do not slide');
    assert.deepEqual(flashes(rebuilt), {});
    assert.deepEqual(flashes(tower.frame({ cars: makeRunningOrder(SWAP) })), {});
  });

  test('a car that leaves and comes back returns without its old flash', () => {
    const tower = openTower();
    tower.frame({ cars: makeRunningOrder(START) });
    assert.deepEqual(flashes(tower.frame({ cars: makeRunningOrder(SWAP) })), { '#4': 'gain', '#3': 'loss' });
    const gone = tower.frame({ cars: makeRunningOrder(SWAP, (idx) => (idx === 4 ? { pos: 0 } : {})) });
    assert.equal(rowOf(gone, 4), undefined, 'no row without a position');
    const back = tower.frame({ cars: makeRunningOrder(SWAP) });
    assert.equal(rowOf(back, 4).slide, false, 'a new row, placed without a slide');
    assert.equal(flashes(back)['#4'], undefined);
  });
});

describe('lap time, rating and fastest-lap cells', () => {
  const cars = () => [
    makeCar(0, { iRating: 1500, bestLap: 90, lastLap: 90 }),
    makeCar(1, { iRating: 1500, bestLap: 91, lastLap: 91 }),
    makeCar(2, { iRating: 0, bestLap: 92, lastLap: 93 }),
    makeCar(3, { iRating: 1500, bestLap: null, lastLap: 0 }),
  ];
  const cell = (c) => c.cls + ':' + c.text;
  const badges = (html) => (html.match(/class="hc-fl"/g) || []).length;
  test('race: session best, personal best, rating changes and the badge at the end', () => {
    const tower = openTower();
    tower.settings({ showLastLap: true, showBestLap: true, showIRChange: true, fastestLap: 'end' });
    const shown = tower.frame({ cars: cars() }).rows.map((r) => r.cells);
    assert.deepEqual(shown.map((c) => cell(c.last)), ['c-last num sb:1:30.000', 'c-last num pb:1:31.000', 'c-last num:1:33.000', 'c-last num:']);
    assert.deepEqual(shown.map((c) => cell(c.best)), ['c-best num sb:1:30.000', 'c-best num:1:31.000', 'c-best num:1:32.000', 'c-best num:']);
    // Three rated cars at places 1, 2 and 4: (n - P - expected - (n/2 - P)/100) x 200 / n.
    assert.deepEqual(shown.map((c) => cell(c.irc)), ['c-irc num up:+66', 'c-irc num dim:0', 'c-irc num dim:', 'c-irc num down:-132']);
    assert.deepEqual(shown.map((c) => [badges(c.fl), badges(c.driver.tags)]), [[1, 0], [0, 0], [0, 0], [0, 0]]);
    tower.settings({ showLastLap: true, showBestLap: true, showIRChange: true, fastestLap: 'name' });
    const quali = tower.frame({ sessionType: 'QUALIFY', cars: cars() }).rows.map((r) => r.cells);
    assert.deepEqual(quali.map((c) => cell(c.irc)), ['c-irc num dim:', 'c-irc num dim:', 'c-irc num dim:', 'c-irc num dim:'], 'no rating changes outside a race');
    assert.deepEqual(quali.map((c) => [c.fl, badges(c.driver.tags)]), [[undefined, 1], [undefined, 0], [undefined, 0], [undefined, 0]]);
  });
});
