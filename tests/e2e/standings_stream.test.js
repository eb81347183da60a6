// The standings tower as a browser source: the real program under Xvfb, its telemetry loop
// reading a generated 40-car race in two classes from halcyra-sim, and Debian's Chromium on
// "/widgets/standings.html?stream" of the livestream server. The rows shown are those the
// widget's rules give for the frame the page last handled (the player's class block and
// the other class's first rows); they follow the order when it changes; the gap column's
// head alternates in "auto" mode; a qualifying session shows "TO POLE" and never flashes.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun, sleep } = require('./support/processes');
const { expectedTower, readTower, plain, orderOf, gapModeOf, REPORTER_JS } = require('./support/standings');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');

const run = createRun('standings-stream');
let sim;
let browser;
let page;

// What the page shows, with the frame it last handled and `handled`: the page's clock just
// after it handled the frame before that one and just after it handled that one (a listener
// added after the page's own runs after it). The page took its clock for the frame shown
// between the two.
const snapshot = async () => {
  await page.waitForFunction(() => window.__handledAt[0] !== null);
  return page.evaluate(() => ({ ...window.__standingsProbe.readTower(), handled: window.__handledAt.slice() }));
};

function assertMatchesFrame(tower) {
  assert.ok(tower.frame, 'the page handled no frame');
  assert.deepStrictEqual(plain(tower), expectedTower(tower.frame, gapModeOf(tower)));
}

before(async () => {
  await run.isolate();
  await run.display();
  sim = await run.sim(['--race', '--cars', '40', '--classes', '2', '--seed', '4242']);
  await run.program(PROGRAM);
  browser = await launch();
  page = await openStreamPage(browser, run, 'standings', {
    viewport: { width: 700, height: 1000 },
    init: [REPORTER_JS],
    until: () => window.HC && HC.frame && HC.frame.connected === true && document.querySelectorAll('#rows > .hc-row').length > 0,
    awaiting: 'show rows of a connected frame',
  });
  await page.evaluate(() => {
    window.__handledAt = [null, null];
    HC.onFrame(() => { window.__handledAt = [window.__handledAt[1], performance.now()]; });
  });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('the rows are the running order of the last frame: the player\'s class and the other class\'s first rows', async () => {
  const tower = await snapshot();
  assert.strictEqual(tower.title, 'RACE');
  assertMatchesFrame(tower);
  const field = tower.frame.cars.filter((c) => c.pos > 0 && !c.isPaceCar);
  assert.strictEqual(field.length, 40);
  const me = tower.frame.cars.find((c) => c.idx === tower.frame.player.carIdx);
  assert.deepStrictEqual(tower.blocks.map((b) => b.head).sort(), ['GT3 Class', 'GT4 Class']);
  for (const block of tower.blocks) {
    const mine = block.head === me.className;
    assert.strictEqual(block.rows.length, mine ? 20 : 3, `rows of ${block.head}`);
  }
  assert.ok(tower.blocks.some((b) => b.rows.some((r) => r.gap === 'LEADER')));
  await saveShot(page, 'browser-race');
});

test('in "auto" the gap column alternates every 8 s between interval and gap, and the rows follow', async () => {
  // The mode of the page's clock when it handled the frame shown: one of the modes at the
  // two bounds of that moment, which lie less than 8 s apart.
  const expectedModes = (tower) => tower.handled.map((now) => (Math.floor(now / 8000) % 2 === 0 ? 'interval' : 'gap'));
  const first = await snapshot();
  assert.ok(expectedModes(first).includes(gapModeOf(first)), `${first.gapHead} shown at ${first.handled}`);
  await page.waitForFunction((head) => window.__standingsProbe.readTower().gapHead !== head, first.gapHead,
    { timeout: 30000, polling: 50 }).catch(() => assert.fail(`the gap column head stayed "${first.gapHead}" for 30 s`));
  const second = await snapshot();
  assert.notStrictEqual(second.gapHead, first.gapHead);
  assert.ok(['INTERVAL', 'GAP'].includes(second.gapHead));
  assert.ok(expectedModes(second).includes(gapModeOf(second)), `${second.gapHead} shown at ${second.handled}`);
  assertMatchesFrame(second);
  // In gap mode every row but the leaders' reads a gap to its class leader.
  const gapMode = first.gapHead === 'GAP' ? first : second;
  for (const block of gapMode.blocks) {
    for (const row of block.rows.slice(1)) assert.match(row.gap, /^\+(\d+L|\d+\.\d{3}|\d+:\d\d\.\d{3})$/);
  }
});

test('when the order changes the rows follow, and places won or lost by one or two flash', async () => {
  const before = orderOf(await snapshot());
  const changed = await page.waitForFunction((order) => {
    const t = window.__standingsProbe.readTower();
    const now = t.blocks.map((b) => b.rows.map((r) => r.name).join(',')).join('|');
    return now !== order && t;
  }, before, { timeout: 60000, polling: 50 });
  const tower = await changed.jsonValue();
  assertMatchesFrame(tower);
  assert.notStrictEqual(orderOf(tower), before);
  // A flash lasts 2.2 s: look for one while more cars change places.
  const flashed = await page.waitForFunction(() => {
    const t = window.__standingsProbe.readTower();
    return t.blocks.some((b) => b.rows.some((r) => r.flash)) && t;
  }, null, { timeout: 60000, polling: 50 });
  const withFlash = await flashed.jsonValue();
  assertMatchesFrame(withFlash);
  await saveShot(page, 'browser-race-flash');
});

test('a qualifying session: title QUALIFYING, column "TO POLE", best-lap gaps and no flashes', async () => {
  await sim.command('session qualifying');
  await page.waitForFunction(() => window.HC.frame && HC.frame.sessionType === 'QUALIFY' &&
    document.getElementById('title').textContent === 'QUALIFYING', null, { timeout: 10000 });
  const seen = new Set();
  for (let i = 0; i < 30; i++) {
    const tower = await snapshot();
    assert.strictEqual(tower.gapHead, 'TO POLE');
    assertMatchesFrame(tower);
    for (const block of tower.blocks) for (const row of block.rows) if (row.flash) seen.add(row.name);
    await sleep(100);
  }
  assert.deepStrictEqual([...seen], [], 'rows flashed in qualifying');
  const tower = await snapshot();
  for (const block of tower.blocks) {
    assert.notStrictEqual(block.rows[0].gap, 'LEADER');
    assert.match(block.rows[0].gap, /^(\d+:\d\d\.\d{3}|--:--\.---)$/);
  }
  await saveShot(page, 'browser-qualifying');
});
