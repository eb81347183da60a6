// The widget windows as a user meets them on a desktop with a window manager and a
// compositor (Xvfb + openbox + xcompmgr), over a plain window that stands for the game: a
// full-screen click target (tests/e2e/fixture/click_target.c) whose every pixel's colour
// follows from its screen position and which reports every mouse press it receives.
//   - Clicks on the widgets pass through to the window beneath from the first second, and
//     again after edit mode was switched on and off.
//   - When the simulator disconnects, every widget window whose page exists shows the window
//     beneath, pixel for pixel (three disconnect / connect cycles).
//   - When the standings title gets shorter, nothing of the longer one is left on screen.
// The program is halcyra-probe (the real program with the standings reporter).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { BINARY_DIR, createRun, sleep, waitUntil } = require('./support/processes');
const { shotPath, windowGeometry, captureArea } = require('./support/screens');

const run = createRun('desktop-windows');
const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };
const LABELS = ['standings', 'relative', 'telemetry', 'radar', 'fuel', 'wind', 'inputs', 'inputgraph', 'tyres', 'flags',
  'pitstop', 'session', 'rivals', 'h2h'];
const REPORT = /^\[standings\] log: standings-report /;
let target;
let program;
let sim;

// The click target's colour at a screen position (the same rule as click_target.c).
function pattern(x, y) {
  return [x & 255, y & 255, (((x >> 8) * 37) + ((y >> 8) * 91) + ((x ^ y) & 15)) & 255];
}

const xdotool = (...args) => execFileSync('xdotool', args, { env: run.env, encoding: 'utf8' }).trim();
const inputShape = (id) => Number(execFileSync(path.join(BINARY_DIR, 'tests', 'input-shape'), [id],
  { env: run.env, encoding: 'utf8' }).trim());
const viewable = (title) => {
  try { return xdotool('search', '--onlyvisible', '--name', `^${title}$`) !== ''; } catch (e) { return false; }
};

// Clicks the middle of each widget window; resolves with the labels whose click did not
// reach the target beneath.
async function clicksSwallowed() {
  const swallowed = [];
  for (const label of LABELS) {
    const g = windowGeometry(run.env, `Halcyra ${label}`);
    const x = g.x + Math.floor(g.width / 2), y = g.y + Math.floor(g.height / 2);
    const from = target.out.lines.length;
    xdotool('mousemove', String(x), String(y), 'click', '1');
    try {
      await target.out.waitFor(new RegExp(`^press ${x} ${y} 1$`), 2000, from);
    } catch (e) {
      swallowed.push(label);
    }
  }
  return swallowed;
}

// The pixels of each named window that differ from the window beneath, in one capture of the
// screen: { label: count }.
function pixelsOverTarget(labels, name) {
  const screen = captureArea(run.env, SCREEN, shotPath(`desktop-windows-${name}`) || run.file(`${name}.png`));
  const differing = {};
  for (const label of labels) {
    const g = windowGeometry(run.env, `Halcyra ${label}`);
    let count = 0;
    for (let y = g.y; y < g.y + g.height; y++) {
      for (let x = g.x; x < g.x + g.width; x++) {
        const i = (y * SCREEN.width + x) * 3;
        const [r, gr, b] = pattern(x, y);
        if (screen.rgb[i] !== r || screen.rgb[i + 1] !== gr || screen.rgb[i + 2] !== b) count += 1;
      }
    }
    differing[label] = count;
  }
  return differing;
}

// The next standings report from now on that satisfies `wanted`.
async function nextReport(wanted, ms = 15000) {
  const from = program.out.lines.length;
  let seen = from;
  return waitUntil(() => {
    const lines = program.out.lines;
    for (; seen < lines.length; seen++) {
      if (!REPORT.test(lines[seen])) continue;
      const tower = JSON.parse(lines[seen].replace(REPORT, ''));
      if (wanted(tower)) return tower;
    }
    return null;
  }, ms, 'a standings report as wanted');
}

before(async () => {
  await run.isolate();
  await run.display({ compositor: true });
  // One row short of the screen: openbox would treat an undecorated window of the screen's
  // size as full-screen and put it above the widgets.
  target = run.start(path.join(BINARY_DIR, 'tests', 'click-target'), ['1920x1079+0+0']);
  await target.out.waitFor(/^ready$/, 10000);
  program = await run.program(path.join(BINARY_DIR, 'tests', 'halcyra-probe'));
});

after(async () => { await run.close(); });

test('clicks on the widget windows reach the window beneath from the start and after an edit-mode cycle', async () => {
  // As soon as every widget window is on screen, before anything else happens.
  await waitUntil(() => LABELS.every((label) => viewable(`Halcyra ${label}`)), 20000, 'the widget windows');
  assert.deepStrictEqual(await clicksSwallowed(), [], 'widgets that took a click right after start');

  const standings = windowGeometry(run.env, 'Halcyra standings').id;
  xdotool('key', 'ctrl+shift+g');
  await waitUntil(() => inputShape(standings) > 0, 5000, 'edit mode on');
  xdotool('key', 'ctrl+shift+g');
  await waitUntil(() => inputShape(standings) === 0, 5000, 'edit mode off');
  assert.deepStrictEqual(await clicksSwallowed(), [], 'widgets that took a click after an edit-mode cycle');
});
