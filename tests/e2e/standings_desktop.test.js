// The standings tower in the program's own desktop window (WebKit) under Xvfb with openbox
// and xcompmgr. The program is halcyra-probe: the real program whose standings page
// carries the test-only reporter (tests/e2e/probe/), which logs what the page drew with the
// frame it drew it from; the host prints page console output on standard output
// (HALCYRA_CONSOLE_TO_STDOUT=1). The drawn rows are checked against the widget's rules for
// that frame, in a race of 22 cars in two classes, in qualifying and with three classes
// (30 cars), and a capture of the window proves it is not blank. (The 40- and 64-car
// fields are the browser tests': the desktop host sends every frame to all fifteen
// windows, and a loaded machine can make the shared web process fall behind for good.)
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { BINARY_DIR, createRun, sleep, waitUntil } = require('./support/processes');
const { expectedTower, plain, gapModeOf } = require('./support/standings');
const { shotPath, windowGeometry, captureArea, desktopColour, drawnOver } = require('./support/screens');

const run = createRun('standings-desktop');
let sim;
let program;

const REPORT = /^\[standings\] log: standings-report /;

// The first tower reported from output line `from` on (by default: after now) that
// satisfies `wanted`.
async function nextReport(wanted, ms = 15000, from = program.out.lines.length) {
  const until = Date.now() + ms;
  for (let seen = from; Date.now() < until; await sleep(100)) {
    const lines = program.out.lines;
    for (; seen < lines.length; seen++) {
      if (!REPORT.test(lines[seen])) continue;
      const tower = JSON.parse(lines[seen].replace(REPORT, ''));
      if (wanted(tower)) return tower;
    }
  }
  throw new Error(`no standings report as wanted within ${ms} ms; last output:\n${program.out.lines.slice(-5).join('\n')}`);
}

function assertMatchesFrame(tower) {
  assert.ok(tower.frame, 'the page handled no frame');
  assert.deepStrictEqual(plain(tower), expectedTower(tower.frame, gapModeOf(tower)));
}

// Captures the standings window; fails when nothing is drawn in it.
function checkDrawn(name) {
  const geometry = windowGeometry(run.env, 'Halcyra standings');
  const background = desktopColour(run.env, run.file('corner.png'));
  const image = captureArea(run.env, geometry, shotPath(`desktop-${name}`) || run.file(`${name}.png`));
  const drawn = drawnOver(image, background);
  assert.ok(drawn.share > 0.2, `only ${(drawn.share * 100).toFixed(1)} % of the window drawn (${name})`);
  assert.ok(drawn.colours >= 16, `only ${drawn.colours} colours in the window (${name})`);
}

before(async () => {
  await run.isolate();
  await run.display({ compositor: true });
  // The program first, with all its pages loaded, then the simulator: frames of a large
  // field sent to the windows while their pages load slow the loads down a lot (pages have
  // taken half a minute). Three reports of the disconnected frame are about 4 s after the
  // standings page loaded; the other pages load alongside it.
  program = await run.program(path.join(BINARY_DIR, 'tests', 'halcyra-probe'));
  await waitUntil(() => program.out.lines.filter((l) => REPORT.test(l)).length >= 3, 40000, 'the pages to load');
  sim = await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
});

// Rows of each block: the player's class up to 20, every other class 3.
function assertBudgets(tower) {
  const field = tower.frame.cars.filter((c) => c.pos > 0 && !c.isPaceCar);
  const me = field.find((c) => c.idx === tower.frame.player.carIdx);
  for (const block of tower.blocks) {
    const size = field.filter((c) => c.className === block.head).length;
    assert.strictEqual(block.rows.length, block.head === me.className ? Math.min(20, size) : 3, `rows of ${block.head}`);
  }
}

after(async () => { await run.close(); });

test('the desktop window draws the running order of the frame it handled last', async () => {
  const tower = await nextReport((t) => t.frame && t.blocks.length > 0);
  assert.strictEqual(tower.title, 'RACE');
  assertMatchesFrame(tower);
  assert.strictEqual(tower.blocks.length, 2);
  assertBudgets(tower);
  // Later reports (the order and the gap texts move on) match their frames too.
  for (let i = 0; i < 3; i++) assertMatchesFrame(await nextReport((t) => t.frame !== null));
  await sleep(700);  // rows that just appeared have settled
  checkDrawn('race');
});

test('qualifying on the desktop: "TO POLE" and no flashes', async () => {
  await sim.command('session qualifying');
  const tower = await nextReport((t) => t.title === 'QUALIFYING');
  assert.strictEqual(tower.gapHead, 'TO POLE');
  assertMatchesFrame(tower);
  for (let i = 0; i < 3; i++) {
    const later = await nextReport(() => true);
    assertMatchesFrame(later);
    assert.ok(later.blocks.every((b) => b.rows.every((r) => r.flash === '')), 'a row flashed in qualifying');
  }
  checkDrawn('qualifying');
});

test('three classes on the desktop: three headed blocks with their budgets', async () => {
  await sim.quit();
  sim = await run.sim(['--race', '--cars', '30', '--classes', '3', '--seed', '4242']);
  const tower = await nextReport((t) => t.blocks.length === 3, 20000);
  assertMatchesFrame(tower);
  assertBudgets(tower);
  await sleep(700);
  checkDrawn('three-classes');
});
