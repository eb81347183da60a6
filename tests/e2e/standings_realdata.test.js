// The standings tower on real simulator data: halcyra-sim serving the copy of a live block
// taken in an offline testing session at Monza (every car's position is 0), the real
// program under Xvfb, Chromium on the browser source. The header reads "PRACTICE" and the
// tower has no rows and no class headers.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { PROGRAM, TESTDATA_DIR, createRun, sleep } = require('./support/processes');
const { expectedTower, readTower, plain, REPORTER_JS } = require('./support/standings');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');

const BLOCK = path.join(TESTDATA_DIR, 'irsdk', 'monza_live_memory.bin');

const run = createRun('standings-realdata');
let browser;
let page;

before(async () => {
  await run.isolate();
  await run.display();
  await run.sim(['--block', BLOCK]);
  await run.program(PROGRAM);
  browser = await launch();
  page = await openStreamPage(browser, run, 'standings', { init: [REPORTER_JS] });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('an offline testing session: "PRACTICE" and no rows', async () => {
  for (let i = 0; i < 5; i++) {  // frame after frame
    const tower = await page.evaluate(readTower);
    assert.strictEqual(tower.frame.sessionType, 'PRACTICE');
    assert.ok(tower.frame.cars.length > 0, 'the block holds cars');
    assert.ok(tower.frame.cars.every((c) => c.pos === 0), 'a car with a position');
    assert.strictEqual(tower.title, 'PRACTICE');
    assert.deepStrictEqual(tower.blocks, []);
    assert.deepStrictEqual(plain(tower), expectedTower(tower.frame, 'interval'));
    assert.strictEqual(await page.locator('#rows > *').count(), 0);
    await sleep(200);
  }
});
