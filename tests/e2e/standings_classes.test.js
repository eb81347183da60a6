// Three classes in the standings tower as a browser source: a generated race of 64 cars in
// three classes (about 21 a class) through the real program's livestream server, Chromium
// on "/widgets/standings.html?stream". Three headed blocks in the order of the classes'
// best-placed cars: the player's class with 20 rows (the leaders and a window around the
// player), every other class with its first 3.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun } = require('./support/processes');
const { expectedTower, readTower, plain, gapModeOf, REPORTER_JS } = require('./support/standings');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');

const run = createRun('standings-classes');
let browser;
let page;

before(async () => {
  await run.isolate();
  await run.display();
  await run.sim(['--race', '--cars', '64', '--classes', '3', '--seed', '4242']);
  await run.program(PROGRAM);
  browser = await launch();
  page = await openStreamPage(browser, run, 'standings', {
    viewport: { width: 700, height: 900 },
    init: [REPORTER_JS],
    until: () => window.HC && HC.frame && HC.frame.connected === true && document.querySelectorAll('#rows > .hc-classhead').length === 3,
  });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('three headed blocks with their budgets, the player\'s class windowed around the player', async () => {
  const tower = await page.evaluate(readTower);
  assert.deepStrictEqual(plain(tower), expectedTower(tower.frame, gapModeOf(tower)));
  const field = tower.frame.cars.filter((c) => c.pos > 0 && !c.isPaceCar);
  const me = field.find((c) => c.idx === tower.frame.player.carIdx);
  const mine = field.filter((c) => c.classId === me.classId);
  assert.ok(mine.length > 20, 'the player\'s class is larger than the budget');
  // Class order: the class of the overall leader first, then by best-placed car.
  const order = [];
  for (const car of field) if (!order.includes(car.className)) order.push(car.className);
  assert.deepStrictEqual(tower.blocks.map((b) => b.head), order);
  for (const block of tower.blocks) {
    assert.strictEqual(block.rows.length, block.head === me.className ? 20 : 3, `rows of ${block.head}`);
    const cars = field.filter((c) => c.className === block.head).length;
    assert.match(block.info, new RegExp(`^SOF \\d+(\\.\\d)?k? ${cars}$`), `the header of ${block.head}: SOF and cars`);
  }
  // The player's block: three leaders, then 17 rows that hold the player.
  const block = tower.blocks.find((b) => b.head === me.className);
  assert.deepStrictEqual(block.rows.slice(0, 3).map((r) => r.pos), ['1', '2', '3']);
  const classPos = me.classPos > 0 ? me.classPos : me.pos;
  assert.ok(block.rows.slice(3).some((r) => r.pos === String(classPos)), 'the player has a row');
  await saveShot(page, 'browser-three-classes');
});
