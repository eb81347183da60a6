// The overlay manager's previews share one pre-run: a preview page (embed mode, in a frame of
// another page) leaves what its demo race's pre-run produced on its parent window, and the
// next preview there starts from a copy of it. Its races must run exactly as a race that did
// its own pre-run, frame for frame, and a missing, broken or unreachable copy only means a
// pre-run of its own.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('./support/fake_window.js');

const PREVIEW = 'http://127.0.0.1:8000/widgets/relative.html?embed';
const SLOT = '__hcDemoPreRun';

function preview(parent) {
  const page = createPage({ url: PREVIEW });
  page.window.parent = parent;
  return page;
}

// A long run: 100 s at 60 steps a second, then 250 s in steps of 0.1 s (past laps, pit stops
// and the end of the session clock's first half).
const RUN = [[6000, 1 / 60], [2500, 0.1]];

// Two frames alike as plain data, keys in the same order (as their texts would be).
function sameFrame(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  const other = Object.keys(b);
  if (keys.length !== other.length) return false;
  return keys.every((k, i) => k === other[i] && sameFrame(a[k], b[k]));
}

// Races every demo of `races` ([what, demo]) side by side with the race of a top-level page
// (which shares nothing), one step at a time: each frame must equal the reference's frame
// of that step. Each race is run once and no frame is kept.
function assertRaceAsReference(races) {
  const reference = createPage({}).hook.createDemo();
  let n = 0;
  for (const [count, dt] of RUN) {
    for (let i = 0; i < count; i++, n++) {
      const expected = reference.step(dt);
      for (const [what, demo] of races) {
        if (!sameFrame(demo.step(dt), expected)) assert.fail(`${what}: frame ${n} differs from a race with a pre-run of its own`);
      }
    }
  }
}

test('a preview that starts from the shared pre-run races exactly as one that ran its own', () => {
  // The parent is a window of this realm: the copy it keeps must be of its own realm, not
  // the preview's (which would keep the preview's window alive).
  const parent = { structuredClone };
  const first = preview(parent).hook.createDemo();
  assert.ok(parent[SLOT], 'the first preview leaves its pre-run on the parent');
  assert.equal(Object.getPrototypeOf(parent[SLOT].D), Array.prototype, 'the copy belongs to the parent');
  const saved = JSON.stringify(parent[SLOT]);
  const second = preview(parent).hook.createDemo();
  assertRaceAsReference([['the preview that ran the pre-run', first], ['the preview that copied it', second]]);
  assert.equal(JSON.stringify(parent[SLOT]), saved, 'the races leave the shared copy as it was');
  assertRaceAsReference([['a third preview, after the others ran on', preview(parent).hook.createDemo()]]);
});

test('an unusable or unreachable copy means a pre-run of its own', () => {
  const good = {};
  preview(good).hook.createDemo();
  const ownPreRun = JSON.stringify(good[SLOT]);
  const broken = JSON.parse(ownPreRun);
  broken.cars[3] = 'x';
  // A preview that finds an unusable copy runs its own pre-run and leaves that in its place.
  const unusable = [
    ['garbage', 'not a race'],
    ['a car missing', Object.assign({}, good[SLOT], { D: good[SLOT].D.slice(1) })],
    ['a broken car', broken],
  ];
  for (const [what, copy] of unusable) {
    const parent = { [SLOT]: copy };
    preview(parent).hook.createDemo();
    assert.equal(JSON.stringify(parent[SLOT]), ownPreRun, `${what}: replaced by a pre-run of its own`);
  }
  // A parent out of reach keeps nothing; the preview still races as one that ran its own.
  const unreachable = new Proxy({}, { get() { throw new Error('cross-origin'); }, set() { throw new Error('cross-origin'); } });
  assertRaceAsReference([['a parent out of reach', preview(unreachable).hook.createDemo()]]);
  // A page outside a frame (its parent is itself) keeps nothing anywhere.
  const top = createPage({ url: PREVIEW });
  top.window.parent = top.window;
  top.hook.createDemo();
  assert.equal(top.window[SLOT], undefined);
});
