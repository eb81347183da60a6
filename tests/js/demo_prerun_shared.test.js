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

// The frames of a long run, as text: 100 s at 60 steps a second, then 250 s in steps of
// 0.1 s (past laps, pit stops and the end of the session clock's first half).
function frames(demo) {
  const out = [];
  for (let i = 0; i < 6000; i++) out.push(JSON.stringify(demo.step(1 / 60)));
  for (let i = 0; i < 2500; i++) out.push(JSON.stringify(demo.step(0.1)));
  return out;
}
const reference = frames(createPage({}).hook.createDemo());  // a top-level page: no sharing

function assertSameRun(a, b, what) {
  assert.equal(a.length, b.length);
  const first = a.findIndex((f, i) => f !== b[i]);
  assert.equal(first, -1, `${what}: frame ${first} differs`);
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
  assertSameRun(frames(first), reference, 'the preview that ran the pre-run');
  assertSameRun(frames(second), reference, 'the preview that copied it');
  assert.equal(JSON.stringify(parent[SLOT]), saved, 'the races leave the shared copy as it was');
  assertSameRun(frames(preview(parent).hook.createDemo()), reference, 'a third preview, after the others ran on');
});

test('an unusable or unreachable copy means a pre-run of its own', () => {
  const good = {};
  preview(good).hook.createDemo();
  const broken = JSON.parse(JSON.stringify(good[SLOT]));
  broken.cars[3] = 'x';
  const unreachable = new Proxy({}, { get() { throw new Error('cross-origin'); }, set() { throw new Error('cross-origin'); } });
  const cases = [
    ['garbage', { [SLOT]: 'not a race' }],
    ['a car missing', { [SLOT]: Object.assign({}, good[SLOT], { D: good[SLOT].D.slice(1) }) }],
    ['a broken car', { [SLOT]: broken }],
    ['a parent out of reach', unreachable],
  ];
  for (const [what, parent] of cases) {
    assertSameRun(frames(preview(parent).hook.createDemo()), reference, what);
  }
  // A page outside a frame (its parent is itself) keeps nothing anywhere.
  const top = createPage({ url: PREVIEW });
  top.window.parent = top.window;
  top.hook.createDemo();
  assert.equal(top.window[SLOT], undefined);
});
