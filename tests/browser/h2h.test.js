'use strict';
// Head to head in Chromium, in stream mode on a test event stream (and once in the
// manager's preview on the demo race): the lap table from recorded laps with and without
// shared laps, the rival the target setting picks (the auto target's ties among them), a
// lap time that arrives frames after the lap counter moved, names holding markup, and a
// frame that changes nothing.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the widget shows: the header, then each row as "P2 SURNAME 31" and its cells
// ("*" in front of a cell of the faster car), or the message; its width and how many lap
// heads and cells are too narrow for their text.
function readH2h() {
  const root = document.getElementById('root');
  const title = root.querySelector('#hd .t');
  const empty = document.querySelector('#rows .empty');
  return {
    display: root.style.display,
    title: title ? title.textContent : null,
    heads: Array.from(document.querySelectorAll('#hd .lap'), (h) => h.textContent),
    rows: Array.from(document.querySelectorAll('#rows .row'), (r) => ({
      car: [r.querySelector('.p').textContent, r.querySelector('.n').textContent, r.querySelector('.no').textContent].join(' '),
      me: r.classList.contains('me'),
      cells: Array.from(r.querySelectorAll('.c'), (c) => (c.classList.contains('fast') ? '*' : '') + c.textContent),
    })),
    empty: empty ? empty.textContent : null,
    width: root.getBoundingClientRect().width,
    cut: Array.from(document.querySelectorAll('#hd .lap, #rows .c')).filter((el) => el.scrollWidth > el.clientWidth).length,
  };
}

const open = () => openWidget(browser, 'h2h', { read: readH2h, viewport: { width: 1000, height: 700 }, deviceScaleFactor: 1 });

const NAMES = ['Ana Ruiz', 'Ben Ode', 'Cy Lane', 'Dora  de la Vega', 'Eli Park', 'Finn'];

// Cars in running order (first is P1) with a name each; fields(idx) adds or replaces keys.
function ordered(order, fields = () => ({})) {
  return order.map((idx, i) => makeCar(idx, Object.assign({ name: NAMES[idx], number: String(10 + idx), pos: i + 1,
    classPos: i + 1, f2Time: i }, fields(idx))));
}

// Drives every car over the laps of `times` (car idx -> {lap: seconds}), the player being
// idx 0: one frame per lap number, on which each car's counter stands at that lap + 1 and
// its last lap time is that lap's (none where the car has no time for it).
async function driveLaps(widget, order, times, opts = {}) {
  const numbers = Object.values(times).flatMap((t) => Object.keys(t).map(Number));
  for (let lap = Math.min(...numbers); lap <= Math.max(...numbers); lap++) {
    const cars = ordered(order, (idx) => Object.assign({ lap: lap + 1, lastLap: (times[idx] || {})[lap] ?? null },
      opts.fields ? opts.fields(idx) : {}));
    await widget.frame({ playerIdx: 0, cars });
  }
}

describe('lap table', () => {
  // Player (idx 0) second, idx 1 ahead by 2 s, idx 2 behind by 1 s. The player and the car
  // behind share laps 4 to 7; the car ahead has timed laps the player never drove.
  const ORDER = [1, 0, 2];
  const GAPS = { 1: 8, 0: 10, 2: 11 };
  const TIMES = {
    0: { 3: 91.0, 4: 90.5, 5: 90.25, 6: 92.0, 7: 90.9 },
    2: { 4: 90.7, 5: 90.25, 6: 91.5, 7: 91.0 },
    1: { 8: 88.1, 9: 88.3 },
  };
  const cases = [
    { name: 'auto: the closer car behind, the last four shared laps; equal times show both lap times',
      settings: {}, heads: ['LAP 4', 'LAP 5', 'LAP 6', 'LAP 7'],
      rows: [
        ['P2 RUIZ 10', ['*−0.200', '1:30.250', '1:32.000', '*−0.100']],
        ['P3 LANE 12', ['1:30.700', '1:30.250', '*−0.500', '1:31.000']],
      ] },
    { name: 'behind: the same rival', settings: { target: 'behind' }, heads: ['LAP 4', 'LAP 5', 'LAP 6', 'LAP 7'],
      rows: [
        ['P2 RUIZ 10', ['*−0.200', '1:30.250', '1:32.000', '*−0.100']],
        ['P3 LANE 12', ['1:30.700', '1:30.250', '*−0.500', '1:31.000']],
      ] },
    { name: 'more columns than shared laps: the missing heads and cells are empty; six columns keep the widget 620 px wide',
      settings: { laps: 6 }, heads: ['LAP 4', 'LAP 5', 'LAP 6', 'LAP 7', '', ''], title: 'LAST 6 LAPS',
      rows: [
        ['P2 RUIZ 10', ['*−0.200', '1:30.250', '1:32.000', '*−0.100', '', '']],
        ['P3 LANE 12', ['1:30.700', '1:30.250', '*−0.500', '1:31.000', '', '']],
      ] },
    { name: 'fewer columns: the newest shared laps', settings: { laps: 2 }, heads: ['LAP 6', 'LAP 7'], title: 'LAST 2 LAPS',
      rows: [
        ['P2 RUIZ 10', ['1:32.000', '*−0.100']],
        ['P3 LANE 12', ['*−0.500', '1:31.000']],
      ] },
    { name: 'ahead, no shared lap: the player\'s own last laps, the rival\'s row above and empty',
      settings: { target: 'ahead' }, heads: ['LAP 4', 'LAP 5', 'LAP 6', 'LAP 7'],
      rows: [
        ['P1 ODE 11', ['', '', '', '']],
        ['P2 RUIZ 10', ['1:30.500', '1:30.250', '1:32.000', '1:30.900']],
      ] },
    { name: 'an unknown target: no rival, the player\'s own laps and the message',
      settings: { target: 'nearest' }, heads: ['LAP 4', 'LAP 5', 'LAP 6', 'LAP 7'], empty: 'No rival close to you',
      rows: [['P2 RUIZ 10', ['1:30.500', '1:30.250', '1:32.000', '1:30.900']]] },
    { name: 'in Spanish', general: { language: 'es' }, settings: { target: 'nearest' }, title: 'ÚLTIMAS 4 VUELTAS',
      heads: ['VUELTA 4', 'VUELTA 5', 'VUELTA 6', 'VUELTA 7'], empty: 'Ningún rival cerca de ti',
      rows: [['P2 RUIZ 10', ['1:30.500', '1:30.250', '1:32.000', '1:30.900']]] },
  ];
  let widget;
  let lastFrame;
  before(async () => {
    widget = await open();
    widget.settings({ enabled: true });
    await driveLaps(widget, ORDER, TIMES, { fields: (idx) => ({ f2Time: GAPS[idx] }) });
    lastFrame = { playerIdx: 0, cars: ordered(ORDER, (idx) => ({ f2Time: GAPS[idx], lap: 10, lastLap: TIMES[idx][9] ?? null })) };
  });
  after(async () => { await widget.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      widget.settings(Object.assign({ enabled: true }, c.settings), c.general);
      const shown = await widget.frame(lastFrame);
      assert.equal(shown.title, c.title || 'LAST 4 LAPS');
      assert.deepEqual(shown.heads, c.heads);
      assert.deepEqual(shown.rows.map((r) => [r.car, r.cells]), c.rows);
      assert.deepEqual(shown.rows.map((r) => r.me), c.rows.map((r) => r[0].includes('RUIZ')), 'the player\'s row is marked');
      assert.equal(shown.empty, c.empty || null);
      assert.equal(shown.width, c.width || 620);
      assert.equal(shown.cut, 0, 'no lap head or cell is cut');
    });
  }
});

describe('rival', () => {
  const cases = [
    { name: 'auto with both neighbours equally far: the car ahead', order: [1, 0, 2], gaps: { 1: 9, 0: 10, 2: 11 },
      rows: ['P1 ODE 11', 'P2 RUIZ 10'] },
    { name: 'auto with every gap missing (0): the car ahead', order: [1, 0, 2], gaps: { 1: null, 0: null, 2: null },
      rows: ['P1 ODE 11', 'P2 RUIZ 10'] },
    { name: 'auto: the closer car behind', order: [1, 0, 2], gaps: { 1: 8, 0: 10, 2: 10.5 },
      rows: ['P2 RUIZ 10', 'P3 LANE 12'] },
    { name: 'auto in the lead: the car behind', order: [0, 1, 2], rows: ['P1 RUIZ 10', 'P2 ODE 11'] },
    { name: 'auto in last place: the car ahead', order: [1, 2, 0], rows: ['P2 LANE 12', 'P3 RUIZ 10'] },
    { name: 'ahead in the lead: no rival', target: 'ahead', order: [0, 1, 2], rows: ['P1 RUIZ 10'], empty: true },
    { name: 'behind in last place: no rival', target: 'behind', order: [1, 2, 0], rows: ['P3 RUIZ 10'], empty: true },
    { name: 'the player outside the running order (position 0): no rival', order: [1, 0, 2],
      fields: (idx) => (idx === 0 ? { pos: 0, classPos: 0 } : {}), rows: ['P– RUIZ 10'], empty: true },
    { name: 'a pace car is never a rival', target: 'ahead', order: [4, 0, 2],
      fields: (idx) => (idx === 4 ? { isPaceCar: true } : {}), rows: ['P2 RUIZ 10'], empty: true },
    { name: 'a one-word name is its own surname', order: [3, 0, 5], gaps: { 3: 8, 0: 10, 5: 10.5 },
      rows: ['P2 RUIZ 10', 'P3 FINN 15'] },
    { name: 'multiclass: only the player\'s class, by class position, with class positions; a surname of words',
      order: [1, 3, 0, 4, 2],
      fields: (idx) => ({ classId: [1, 2, 4].includes(idx) ? 7 : 9, classPos: { 1: 1, 2: 3, 4: 2, 3: 1, 0: 2 }[idx] }),
      gaps: { 1: 0, 3: 4, 0: 6, 4: 7, 2: 9 }, rows: ['P1 DE LA VEGA 13', 'P2 RUIZ 10'] },
  ];
  let widget;
  before(async () => { widget = await open(); });
  after(async () => { await widget.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      widget.settings({ enabled: true, target: c.target || 'auto' });
      const cars = ordered(c.order, (idx) => Object.assign(c.gaps ? { f2Time: c.gaps[idx] } : {}, c.fields ? c.fields(idx) : {}));
      const shown = await widget.frame({ playerIdx: 0, cars });
      assert.deepEqual(shown.rows.map((r) => r.car), c.rows);
      assert.equal(shown.empty, c.empty ? 'No rival close to you' : null);
    });
  }

  test('without a player car the table stays as last drawn', async () => {
    widget.settings({ enabled: true, target: 'auto' });
    const drawn = await widget.frame({ playerIdx: 0, cars: ordered([1, 0, 2]) });
    assert.deepEqual(await widget.frame({ playerIdx: 63, cars: ordered([1, 0, 2]) }), drawn);
    assert.deepEqual(await widget.frame({ playerIdx: 0, cars: [] }), drawn);
  });
});

describe('look', () => {
  // Six columns (the most the manager offers) of two-digit laps, with a lap over ten
  // minutes, in every language: the widget stays 620 px wide and no head or cell is cut.
  test('six columns keep 620 px and every lap time whole', async () => {
    await closing(open(), async (widget) => {
      const times = { 0: {}, 2: {} };
      for (let lap = 10; lap <= 15; lap++) {
        times[0][lap] = lap === 12 ? 612.345 : 91 + lap / 10;
        times[2][lap] = 91.5 - lap / 20;
      }
      widget.settings({ enabled: true, laps: 6 });
      await driveLaps(widget, [0, 2], times);
      for (const language of ['en', 'es', 'pt']) {
        widget.settings({ enabled: true, laps: 6 }, { language });
        const shown = await widget.frame({ playerIdx: 0, cars: ordered([0, 2], (idx) => ({ lap: 16, lastLap: times[idx][15] })) });
        assert.equal(shown.heads.length, 6, language);
        assert.ok(shown.rows[0].cells.includes('10:12.345'), language);
        assert.deepEqual([shown.width, shown.cut], [620, 0], language);
      }
    });
  });
});

describe('a lap time that arrives after the lap counter moved', () => {
  // The simulator moves the lap counter at the line and publishes the lap's time a few
  // frames later: until then the frames still carry the lap before's time (or none).
  test('each lap time is filed under the lap it belongs to', async () => {
    await closing(open(), async (widget) => {
      widget.settings({ enabled: true, target: 'behind' });
      const frame = (me, rival) => widget.frame({ playerIdx: 0, cars: [
        makeCar(0, { name: NAMES[0], number: '10', pos: 1, f2Time: 0, lap: me[0], lastLap: me[1] }),
        makeCar(1, { name: NAMES[1], number: '11', pos: 2, f2Time: 0.8, lap: rival[0], lastLap: rival[1] }),
      ] });
      await frame([7, 91.2], [7, 91.5]);
      // The player crosses the line; its last lap time follows four frames later.
      for (let i = 0; i < 4; i++) {
        const waiting = await frame([8, 91.2], [7, 91.5]);
        assert.deepEqual(waiting.rows.map((r) => r.cells), [['*−0.300', '', '', ''], ['1:31.500', '', '', '']]);
      }
      await frame([8, 90.8], [7, 91.5]);
      // The rival crosses; its time is missing on one frame, then the lap before's shows
      // again, then its own arrives.
      for (const stale of [91.5, 91.5, null, 91.5]) {
        const waiting = await frame([8, 90.8], [8, stale]);
        assert.deepEqual(waiting.heads, ['LAP 6', '', '', ''], 'the rival\'s lap 6 time is not filed again under lap 7');
        assert.deepEqual(waiting.rows.map((r) => r.cells), [['*−0.300', '', '', ''], ['1:31.500', '', '', '']]);
      }
      const shown = await frame([8, 90.8], [8, 90.6]);
      assert.deepEqual(shown.heads, ['LAP 6', 'LAP 7', '', '']);
      assert.deepEqual(shown.rows.map((r) => [r.car, r.cells]), [
        ['P1 RUIZ 10', ['*−0.300', '1:30.800', '', '']],
        ['P2 ODE 11', ['1:31.500', '*−0.200', '', '']],
      ]);
    });
  });
});

describe('a new session', () => {
  // Laps of one session, then laps of the next: the table holds only the new session's.
  const cases = [
    { name: 'another session type (its lap counters higher than the old ones)', next: { sessionType: 'QUALIFY' },
      old: { 0: { 1: 91.0, 2: 90.5 }, 1: { 1: 91.1, 2: 90.6 } },
      new: { 0: { 3: 95.0, 4: 94.0 }, 1: { 3: 95.5, 4: 93.5 } }, heads: ['LAP 3', 'LAP 4', '', ''] },
    { name: 'the same session type, lap counters falling back', next: {},
      old: { 0: { 3: 91.0, 4: 90.5, 5: 90.25, 6: 92.0, 7: 90.9 }, 1: { 3: 91.1, 4: 90.6, 5: 90.35, 6: 92.1, 7: 91.0 } },
      new: { 0: { 1: 95.0, 2: 94.0 }, 1: { 1: 95.5, 2: 93.5 } }, heads: ['LAP 1', 'LAP 2', '', ''] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await closing(open(), async (widget) => {
        widget.settings({ enabled: true, target: 'behind' });
        const drive = async (times, extra) => {
          for (const lap of [...new Set(Object.values(times).flatMap((t) => Object.keys(t).map(Number)))].sort()) {
            await widget.frame(Object.assign({ playerIdx: 0, cars: ordered([0, 1], (idx) => ({ lap: lap + 1, lastLap: times[idx][lap] })) }, extra));
          }
        };
        await drive(c.old, {});
        const old = await widget.read();
        assert.equal(old.heads.filter((h) => h !== '').length, Object.keys(c.old[0]).slice(-4).length);
        // A disconnected frame between two live ones (the widget hidden meanwhile) leaves the
        // laps alone.
        const table = ({ heads, rows, empty }) => ({ heads, rows, empty });
        assert.deepEqual(table(await widget.disconnected()), table(old));
        await drive(c.new, c.next);
        const shown = await widget.read();
        assert.deepEqual(shown.heads, c.heads);
        assert.deepEqual(shown.rows.map((r) => r.cells), [['*−0.500', '1:34.000', '', ''], ['1:35.500', '*−0.500', '', '']]);
      });
    });
  }
});

describe('page', () => {
  test('names and numbers holding markup are shown as text', async () => {
    await closing(open(), async (widget) => {
      widget.settings({ enabled: true });
      const cars = [
        makeCar(0, { name: 'Ann <img src=x onerror="window.__hit=1">', number: '<b>7</b>', pos: 1, lap: 3, lastLap: 90 }),
        makeCar(1, { name: '<i>Bo</i> <script>window.__hit=2</script>&amp;', number: '"8\'', pos: 2, lap: 3, lastLap: 91 }),
      ];
      const shown = await widget.frame({ playerIdx: 0, cars });
      assert.deepEqual(shown.rows.map((r) => r.car), [
        'P1 <IMG SRC=X ONERROR="WINDOW.__HIT=1"> <b>7</b>',
        'P2 <SCRIPT>WINDOW.__HIT=2</SCRIPT>&AMP; "8\'',
      ]);
    });
  });

  test('a disabled widget is hidden', async () => {
    await closing(open(), async (widget) => {
      widget.settings({ enabled: true });
      const opts = { playerIdx: 0, cars: ordered([1, 0, 2], (idx) => ({ lap: 4, lastLap: 90 + idx })) };
      await widget.frame(opts);
      widget.settings({ enabled: false });
      assert.equal((await widget.frame(opts)).display, 'none');
      widget.settings({ enabled: true });
      assert.equal((await widget.frame(opts)).display, '');
    });
  });

  test('the manager\'s preview: shown while disabled, on the demo race\'s lap histories', async () => {
    await closing(openWidget(browser, 'h2h', { query: '?embed', read: readH2h, viewport: { width: 700, height: 200 }, deviceScaleFactor: 1 }), async (preview) => {
      await preview.page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 2);
      const { shown, frame } = await preview.readWithFrame();
      assert.equal(shown.display, '');
      const me = frame.cars.find((c) => c.idx === frame.player.carIdx);
      const mine = shown.rows.find((r) => r.me);
      assert.equal(mine.car, `P${me.pos} LEFEVRE ${me.number}`);
      // Every lap of a column is one both cars hold in their histories, newest last.
      const rival = frame.cars.find((c) => shown.rows.some((r) => !r.me && r.car.endsWith(' ' + c.number)) && c !== me);
      const held = (car) => car.lapHistory.map((p) => p[0]);
      const expected = held(me).filter((lap) => held(rival).includes(lap)).slice(-4).map((lap) => 'LAP ' + lap);
      assert.deepEqual(shown.heads, expected);
      for (let k = 0; k < 4; k++) {
        const fast = shown.rows.filter((r) => r.cells[k].startsWith('*'));
        assert.ok(fast.length <= 1, `one faster car on ${shown.heads[k]}`);
        for (const r of shown.rows) assert.match(r.cells[k], /^(\*−\d\.\d{3}|\d:\d\d\.\d{3})$/);
      }
    });
  });
});
