// What the relative shows (its page's relativeView), without a browser: which cars fill the
// rows and in what order (the half-lap rule), blank padding and the reference lap of the
// relative times.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { openWidgetPage } = require('./support/widget_page.js');
const { makeCar, makeFrame } = require('../browser/support/stream_stage.js');

const page = openWidgetPage('relative');
const { carsOf, relativeView } = page.view;
const settings = page.hook.deepMerge(page.HC.DEFAULTS, { general: { language: 'en' }, relative: { carsAhead: 2, carsBehind: 2 } });

// The rows for a frame (makeFrame's options, and `player`: fields laid over its player).
function rowsOf({ player = {}, ...opts }) {
  const frame = makeFrame(opts);
  Object.assign(frame.player, player);
  const view = relativeView(frame, settings, carsOf(frame), { stops: new Map(), stint: 0 });
  return page.json(view.rows);
}
// Rows: '-' for a blank row, else the car's number without "#" and its relative time.
const shape = (rows) => rows.map((r) => (r.cells ? `${r.cells.num.text.slice(1)} ${r.cells.rel.text}` : '-'));

// The player is car 0; the others are [idx, lap fraction, more fields].
function onTrack(playerPct, others, playerFields = {}) {
  return [makeCar(0, Object.assign({ lapDistPct: playerPct }, playerFields)),
    ...others.map(([idx, pct, more]) => makeCar(idx, Object.assign({ lapDistPct: pct }, more)))];
}

describe('rows and their order along the lap', () => {
  // Two rows each way, reference lap 100 s: a tenth of a lap is 10 s.
  const cases = [
    { name: 'a car 0.6 of a lap ahead on track is listed 0.4 behind', player: 0.2, others: [[1, 0.8]],
      expect: ['-', '-', '0 0.0', '1 -40.0', '-'] },
    { name: 'a car 0.6 of a lap behind on track is listed 0.4 ahead', player: 0.8, others: [[1, 0.2]],
      expect: ['-', '1 +40.0', '0 0.0', '-', '-'] },
    { name: 'a car exactly half a lap ahead stays ahead', player: 0.25, others: [[1, 0.75]],
      expect: ['-', '1 +50.0', '0 0.0', '-', '-'] },
    { name: 'a car exactly half a lap behind stays behind', player: 0.75, others: [[1, 0.25]],
      expect: ['-', '-', '0 0.0', '1 -50.0', '-'] },
    { name: 'across the line: 0.95 with the player at 0.05 is 0.1 behind', player: 0.05, others: [[1, 0.95], [2, 0.15]],
      expect: ['-', '2 +10.0', '0 0.0', '1 -10.0', '-'] },
    { name: 'the nearest cars fill the rows, the farthest ahead on top', player: 0.5,
      others: [[1, 0.9], [2, 0.55], [3, 0.7], [4, 0.45], [5, 0.1], [6, 0.3]],
      expect: ['3 +20.0', '2 +5.0', '0 0.0', '4 -5.0', '6 -20.0'] },
    // Equal times keep field order: the first two of each side are kept, and the kept cars
    // ahead are drawn the other way round (the nearest directly above the player).
    { name: 'a car level with the player counts as behind; equal times keep field order', player: 0.5,
      others: [[3, 0.5], [1, 0.6], [2, 0.6], [4, 0.5], [5, 0.6], [6, 0.5]],
      expect: ['2 +10.0', '1 +10.0', '0 0.0', '3 0.0', '4 0.0'] },
    { name: 'cars without a place on track are never listed', player: 0.5,
      others: [[1, -1], [2, null], [3, 0.6], [4, undefined]],
      expect: ['-', '3 +10.0', '0 0.0', '-', '-'] },
    { name: 'a car without a position is listed', player: 0.5, others: [[1, 0.4, { pos: 0, classPos: 0 }]],
      expect: ['-', '-', '0 0.0', '1 -10.0', '-'] },
    { name: 'a pace car is never listed', player: 0.5, others: [[1, 0.4, { isPaceCar: true }], [2, 0.45]],
      expect: ['-', '-', '0 0.0', '2 -5.0', '-'] },
    // The player's own lap fraction is -1 in the garage and before the first frame of a
    // stint: the other cars on track are listed all the same, without gaps.
    { name: 'with the player\'s lap fraction unknown the cars are listed without gaps', player: -1,
      others: [[1, 0.4], [2, 0.6], [3, 0], [4, -1]], expect: ['2 ', '1 ', '0 0.0', '3 ', '-'] },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const rows = rowsOf({ playerIdx: 0, cars: onTrack(c.player, c.others), player: { lapDistPct: c.player } });
      assert.deepEqual(shape(rows), c.expect);
      assert.deepEqual(rows.map((r) => r.cls.includes('is-player')), [false, false, true, false, false]);
      assert.deepEqual(rows.map((r) => r.cls.split(' ').includes('alt')), [false, true, false, true, false]);
    });
  }

  const references = [
    { name: 'the reference lap', player: { refLap: 90, lapBest: 80, lapLast: 70 }, expect: '+9.0' },
    { name: 'the best lap without a reference lap', player: { refLap: null, lapBest: 80, lapLast: 70 }, expect: '+8.0' },
    { name: 'the last lap without reference and best lap', player: { refLap: null, lapBest: null, lapLast: 70 }, expect: '+7.0' },
    { name: '100 s without any lap time', player: { refLap: null, lapBest: null, lapLast: null }, expect: '+10.0' },
  ];
  for (const c of references) {
    test(`relative times use ${c.name}`, () => {
      const rows = rowsOf({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]), player: c.player });
      assert.equal(rows[1].cells.rel.text, c.expect);
    });
  }
});
