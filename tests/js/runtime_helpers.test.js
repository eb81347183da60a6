// Race helpers of the page runtime: formats, iRating change, strength of field, relative
// distance and the two trackers.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('./support/fake_window.js');

const page = createPage({});
const HC = page.HC;

test('HC.fmt formats', async (t) => {
  const cases = [
    ['lap', [90.5], '1:30.500'], ['lap', [5.2], '0:05.200'], ['lap', [754.321], '12:34.321'],
    ['lap', [0], '--:--.---'], ['lap', [null], '--:--.---'], ['lap', [-3], '--:--.---'],
    ['lap', [undefined], '--:--.---'], ['lap', [NaN], '--:--.---'], ['lap', [Infinity], '--:--.---'],
    // a rounding that reaches a whole minute carries
    ['lap', [59.9996], '1:00.000'], ['lap', [119.9996], '2:00.000'], ['lap', [59.9994], '0:59.999'],
    ['gap', [75.25], '+1:15.250'], ['gap', [1.5], '+1.500'], ['gap', [0], '+0.000'],
    ['gap', [59.9996], '+1:00.000'], ['gap', [null], ''], ['gap', [NaN], ''], ['gap', [Infinity], ''],
    // below 0: the difference with its own sign, never "+-"
    ['gap', [-1.5], '-1.500'], ['gap', [-75.25], '-1:15.250'], ['gap', [-0.0001], '+0.000'],
    ['rel', [-2.04], '-2.0'], ['rel', [0.04], '+0.0'], ['rel', [0], '0.0'], ['rel', [null], ''],
    ['rel', [NaN], ''], ['rel', [1.25], '+1.3'], ['rel', [1.45], '+1.4'],
    ['clock', [754], '12:34'], ['clock', [0], '0:00'], ['clock', [3723], '1:02:03'], ['clock', [-1], '--:--'],
    ['clock', [null], '--:--'], ['clock', [59.99], '0:59'],
    ['name', ['Lucas  Moreau', 'initial'], 'L. MOREAU'], ['name', ['Lucas  Moreau', 'last'], 'MOREAU'],
    ['name', ['Lucas  Moreau', 'full'], 'LUCAS MOREAU'], ['name', [' Ana Maria  de Souza ', 'initial'], 'A. MARIA DE SOUZA'],
    ['name', ['Prost', 'initial'], 'PROST'], ['name', ['Prost', 'last'], 'PROST'], ['name', ['Prost', 'full'], 'PROST'],
    ['name', ['', 'full'], ''], ['name', [null, 'initial'], ''], ['name', [undefined], ''],
    ['dur', [2700], '45m'], ['dur', [7500], '2h05m'], ['dur', [7200], '2h'], ['dur', [29], '0m'],
    ['dur', [0], ''], ['dur', [null], ''], ['dur', [-60], ''],
    ['temp', [31.6], '32°C'], ['temp', [null], ''], ['temp', [-2.5], '-2°C'],
    ['irating', [2345], '2.3k'], ['irating', [1000], '1.0k'], ['irating', [999], '999'],
    ['irating', [0], ''], ['irating', [null], ''],
  ];
  for (const [fn, args, want] of cases) {
    await t.test(`${fn}(${args.map(String).join(', ')})`, () => assert.equal(HC.fmt[fn](...args), want));
  }
});

test('HC.fmt.temp follows the units setting', () => {
  const p = createPage({ storage: { 'halcyra.settings.v1': '{"general":{"units":"imperial"}}' } });
  assert.equal(p.HC.fmt.temp(31.6), '89°F');
  assert.equal(p.HC.fmt.temp(undefined), '');
});

const car = (idx, iRating, pos, extra) => Object.assign({ idx, iRating, pos, classPos: pos, classId: 1 }, extra);

test('HC.irChanges', async (t) => {
  const cases = [
    ['equal ratings', [car(0, 1500, 1), car(1, 1500, 2)], { 0: 50, 1: -49 }],
    ['stronger leads', [car(0, 2000, 1), car(1, 1000, 2)], { 0: 28, 1: -27 }],
    ['weaker leads', [car(0, 1000, 1), car(1, 2000, 2)], { 0: 72, 1: -71 }],
    ['three equal', [car(0, 1500, 1), car(1, 1500, 2), car(2, 1500, 3)], { 0: 66, 1: 0, 2: -66 }],
    ['single rated car in its class', [car(0, 1500, 1), car(1, 1500, 2, { classId: 2, classPos: 1 }), car(2, 1500, 3, { classId: 2, classPos: 2 })],
      { 1: 50, 2: -49 }],
    ['unrated, unplaced and pace cars take no part',
      [car(0, 1500, 1), car(1, 0, 2), car(2, 1500, 0, { classPos: 0 }), car(3, 1500, 3, { isPaceCar: true }), car(4, 1500, 4, { classPos: 2 })],
      { 0: 50, 4: -49 }],
    ['class position first, pos when it is 0', [car(0, 1500, 5, { classPos: 2 }), car(1, 1500, 1, { classPos: 0 })],
      { 0: -49, 1: 50 }],
    ['missing class id counts as 0', [car(0, 1500, 1, { classId: undefined }), car(1, 1500, 2, { classId: 0 })],
      { 0: 50, 1: -49 }],
    ['no list', null, {}],
  ];
  for (const [name, cars, want] of cases) {
    await t.test(name, () => assert.deepEqual(page.json(HC.irChanges(cars)), want));
  }
});

test('HC.sof and HC.isMulticlass', () => {
  assert.equal(HC.sof([car(0, 1500, 1)]), 1500);
  assert.equal(HC.sof([car(0, 2000, 1), car(1, 1000, 2)]), 1446);
  assert.equal(HC.sof([car(0, 3000, 1), car(1, 1000, 2), car(2, 1000, 0)]), 1496);
  assert.equal(HC.sof([]), 0);
  assert.equal(HC.sof([car(0, 0, 1), car(1, 4000, 0, { isPaceCar: true })]), 0);
  assert.equal(HC.sof(undefined), 0);

  assert.equal(HC.isMulticlass([car(0, 1, 1), car(1, 1, 2)]), false);
  assert.equal(HC.isMulticlass([car(0, 1, 1), car(1, 1, 2, { classId: 2 })]), true);
  assert.equal(HC.isMulticlass([car(0, 1, 1), car(1, 1, 2, { classId: 2, isPaceCar: true })]), false);
  assert.equal(HC.isMulticlass([car(0, 1, 1), car(1, 1, 2, { classId: null })]), false);
});

test('HC.playerCar', () => {
  const cars = [{ idx: 3 }, { idx: 6, name: 'me' }, { name: 'no index' }];
  assert.equal(HC.playerCar({ player: { carIdx: 6 }, cars }).name, 'me');
  assert.equal(HC.playerCar({ player: { carIdx: 9 }, cars }), null);
  // the disconnected frame: an empty player matches no car, not even one without an index
  assert.equal(HC.playerCar({ connected: false, demo: false, cars, player: {} }), null);
  assert.equal(HC.playerCar(null), null);
});

test('HC.toNumber reads a stored number or numeric text, and gives NaN for anything else', () => {
  for (const [v, n] of [[3, 3], [-0.5, -0.5], ['12', 12], [' 2.5 ', 2.5], ['1e3', 1000], [Infinity, Infinity]]) {
    assert.equal(HC.toNumber(v), n, String(v));
  }
  for (const v of ['', '  ', 'abc', '12px', null, undefined, true, [], {}]) assert.ok(Number.isNaN(HC.toNumber(v)), String(v));
});

test('HC.positive keeps a positive finite number and gives the fallback for anything else', () => {
  for (const v of [0, -3, NaN, Infinity, '12', null, undefined, {}]) assert.equal(HC.positive(v, 7), 7, String(v));
  assert.equal(HC.positive(0.5, 7), 0.5);
  assert.equal(HC.positive(300, 7), 300);
});

test('relative seconds and metres', async (t) => {
  const frame = (player, trackLengthM) => ({ player: Object.assign({ lapDistPct: 0.05 }, player), trackLengthM });
  const behind = { lapDistPct: 0.95 };
  const cases = [
    ['reference lap', frame({ refLap: 100 }, 5200), behind, -10, -520],
    ['best lap when the reference is null', frame({ refLap: null, lapBest: 90 }, 5200), behind, -9, -520],
    ['last lap when best is 0', frame({ refLap: 0, lapBest: 0, lapLast: 80 }, 5200), behind, -8, -520],
    ['no lap at all: 100 s, no length: 4000 m', frame({}, 0), behind, -10, -400],
    ['track length null', frame({}, null), behind, -10, -400],
    ['ahead', frame({ refLap: 100 }, 5200), { lapDistPct: 0.3 }, 25, 1300],
    ['exactly half a lap stays', { player: { lapDistPct: 0 }, trackLengthM: 1000 }, { lapDistPct: 0.5 }, 50, 500],
  ];
  for (const [name, f, c, secs, metres] of cases) {
    await t.test(name, () => {
      assert.ok(Math.abs(HC.relativeSeconds(f, c) - secs) < 1e-9, `${HC.relativeSeconds(f, c)}`);
      assert.ok(Math.abs(HC.relativeMetres(f, c) - metres) < 1e-9, `${HC.relativeMetres(f, c)}`);
    });
  }
  await t.test('empty player gives no number', () => {
    assert.ok(Number.isNaN(HC.relativeSeconds({ player: {} }, behind)));
    assert.equal(HC.fmt.rel(HC.relativeSeconds({ player: {} }, behind)), '');
  });
});

test('pit tracker', async (t) => {
  await t.test('one stop over many frames on the pit road', () => {
    const track = HC.pitTracker();
    track({ idx: 4, lap: 11, onPit: false });
    for (let i = 0; i < 50; i++) track({ idx: 4, lap: 12, onPit: true });
    const rec = track({ idx: 4, lap: 12, onPit: false });
    assert.deepEqual(page.json(rec), { onPit: false, stops: 1, lap: 12 });
    assert.equal(track({ idx: 4, lap: 20, onPit: true }).stops, 2);
    assert.equal(track({ idx: 4, lap: 20, onPit: true }), rec, 'the same record is kept');
  });
  await t.test('on the pit road at first sight counts one stop', () => {
    const track = HC.pitTracker();
    assert.deepEqual(page.json(track({ idx: 1, lap: 3, onPit: true })), { onPit: true, stops: 1, lap: 3 });
  });
  await t.test('lastPitLap of demo frames; absent and null alike', () => {
    const track = HC.pitTracker();
    assert.deepEqual(page.json(track({ idx: 1, lap: 6, onPit: false, lastPitLap: 4 })), { onPit: false, stops: 1, lap: 4 });
    assert.deepEqual(page.json(track({ idx: 2, lap: 6, onPit: false, lastPitLap: null })), { onPit: false, stops: 0, lap: null });
    assert.deepEqual(page.json(track({ idx: 3, lap: 6, onPit: false })), { onPit: false, stops: 0, lap: null });
  });
});

test('stint timer runs on page time and restarts at each pit exit', () => {
  const p = createPage({});
  const stint = p.HC.stintTimer();
  const frame = (onPitRoad) => ({ player: { onPitRoad } });
  p.advanceClock(5000);
  assert.equal(stint(frame(false)), 5);
  assert.equal(stint(frame(true)), 0);
  p.advanceClock(3000);
  assert.equal(stint(frame(true)), 0);
  assert.equal(stint(frame(false)), 0);
  p.advanceClock(1500);
  assert.equal(stint(frame(false)), 1.5);
  assert.equal(stint({ player: {} }), 1.5);
});

test('HC.changeWriter writes an element only when its value changes, each kind of write apart', () => {
  const w = HC.changeWriter();
  const writes = [];
  const el = {
    set data(v) { writes.push(['data', v]); },
    set innerHTML(v) { writes.push(['html', v]); },
    set className(v) { writes.push(['class', v]); },
    style: { set color(v) { writes.push(['color', v]); } },
  };
  const frame = (text, cls) => {
    w.text('lic', el, text);
    w.html('lic', el, text);
    w.cls('lic', el, cls);
    w.style('lic', el, 'color', cls);
  };
  frame('A', 'x');
  frame('A', 'x');
  assert.deepEqual(writes, [['data', 'A'], ['html', 'A'], ['class', 'x'], ['color', 'x']], 'the same frame again writes nothing');
  writes.length = 0;
  frame('B', 'x');
  assert.deepEqual(writes, [['data', 'B'], ['html', 'B']]);
  assert.equal(w.changed('k', 1), true);
  assert.equal(w.changed('k', 1), false);
  assert.equal(w.changed('k', 2), true);
});
