// The relative and the rival check as browser sources: the real program under Xvfb, its
// telemetry loop reading a generated 22-car race in two classes from halcyra-sim, and
// Debian's Chromium on "/widgets/relative.html?stream" and "/widgets/rivals.html?stream" of
// the livestream server. What each page shows is what the widget's rules give for the frame
// the page handled last: the stand-in's cars around the player, in a race and in qualifying.
// The rival check is off by default; its browser holds a stored record that switches it on,
// as it would after a settings message.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun, sleep } = require('./support/processes');
const { expectedRelative, expectedRivals, frameOf, readRelative, readRivals } = require('./support/around_player');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { storeDesktopSettings } = require('./support/desktop_storage');
const { saveShot } = require('./support/screens');

const run = createRun('around-player');
let sim;
let browser;
let relative;
let rivals;

const RIVALS_ON = JSON.stringify({ rivals: { enabled: true } });

// What a page drew, with the frame it handled last (read in one go, between two frames).
const snapshot = (page, reader) => page.evaluate(`({ drawn: (${reader})(), frame: (${frameOf})(HC.frame) })`);

before(async () => {
  await run.isolate();
  await run.display();
  sim = await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
  storeDesktopSettings(run, JSON.parse(RIVALS_ON));   // what the overlay manager pushes at start
  await run.program(PROGRAM);
  browser = await launch();
  const viewport = { width: 1000, height: 500 };
  relative = await openStreamPage(browser, run, 'relative', { viewport });
  rivals = await openStreamPage(browser, run, 'rivals',
    { viewport, init: [`localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(RIVALS_ON)})`] });
  await relative.waitForFunction(() => document.querySelectorAll('#rows > .hc-row').length === 9, null, { timeout: 20000 });
  await rivals.waitForFunction(() => document.querySelectorAll('#root > .card').length === 4, null, { timeout: 20000 });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

// Several snapshots a little apart: each drawn as its frame says.
async function checkRelative(times = 5) {
  let last;
  for (let i = 0; i < times; i++) {
    last = await snapshot(relative, readRelative);
    assert.deepStrictEqual(last.drawn.rows, expectedRelative(last.frame));
    assert.strictEqual(last.drawn.player, 4, 'the player\'s row is the fifth');
    await sleep(200);
  }
  return last;
}
// While the player is not in the running order (no position yet in qualifying) the cards
// stay as they were.
async function checkRivals(times = 5) {
  let last;
  for (let i = 0; i < times; i++) {
    const before = last;
    last = await snapshot(rivals, readRivals);
    const expected = expectedRivals(last.frame);
    if (expected) assert.deepStrictEqual(last.drawn.cards, expected);
    else if (before) assert.deepStrictEqual(last.drawn.cards, before.drawn.cards, 'cards kept while the player has no place');
    assert.strictEqual(last.drawn.me, 2, 'the player\'s card is the third');
    await sleep(200);
  }
  return last;
}

test('the relative shows the stand-in\'s cars nearest the player on track, with their times', async () => {
  const last = await checkRelative();
  const rows = last.drawn.rows;
  assert.ok(rows.slice(0, 4).some(Boolean) && rows.slice(5).some(Boolean), 'cars ahead and behind the player');
  const me = last.frame.cars.find((c) => c.idx === last.frame.player.carIdx);
  assert.ok(me.lapDistPct >= 0, 'the player is on track');
  await saveShot(relative, 'relative-race');
  assert.deepStrictEqual(relative.errors, []);
});

test('the rival check shows the cars around the player in the running order, with their gaps', async () => {
  const last = await checkRivals();
  assert.ok(expectedRivals(last.frame), 'the player has a place in the race');
  const cards = last.drawn.cards;
  assert.ok(cards.filter(Boolean).length >= 3, 'cards beside the player\'s');
  for (const card of [cards[0], cards[1], cards[3]].filter(Boolean)) assert.match(card.gap, /^[+−]\d+\.\d$/);
  await saveShot(rivals, 'rivals-race');
  assert.deepStrictEqual(rivals.errors, []);
});

test('qualifying: both pages follow the new session', async () => {
  await sim.command('session qualifying');
  await relative.waitForFunction(() => HC.frame.sessionType === 'QUALIFY', null, { timeout: 10000 });
  await rivals.waitForFunction(() => HC.frame.sessionType === 'QUALIFY', null, { timeout: 10000 });
  await checkRelative(3);
  await checkRivals(3);
  await saveShot(relative, 'relative-qualifying');
  await saveShot(rivals, 'rivals-qualifying');
  assert.deepStrictEqual([...relative.errors, ...rivals.errors], []);
});
