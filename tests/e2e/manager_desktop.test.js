// The overlay manager in the program's own window (WebKit) under Xvfb with openbox and
// xcompmgr, driven like a user with xdotool: the Edit layout button and Ctrl+Shift+G switch
// edit mode of every widget window; a slider step reaches the open standings window and a
// livestream client; "Show overlay" off hides the widget's window, and the choice survives
// a restart. The program is halcyra-probe, whose manager and standings pages carry
// test-only reporters (tests/e2e/probe/) that log what they show on the console, which the
// host prints on standard output.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { BINARY_DIR, createRun, waitUntil } = require('./support/processes');
const { readDesktopSettings } = require('./support/desktop_storage');
const { readEventStream } = require('./support/event_stream');

const PROBE = path.join(BINARY_DIR, 'tests', 'halcyra-probe');
const SHAPE = path.join(BINARY_DIR, 'tests', 'input-shape');
const PAGE_MISSING = !fs.existsSync(path.join(__dirname, '..', '..', 'ui', 'widgets', 'standings.html'));
const WIDGETS = ['standings', 'relative', 'telemetry', 'radar', 'fuel', 'wind', 'inputs', 'inputgraph', 'tyres', 'flags',
  'pitstop', 'session', 'rivals', 'h2h'];

const run = createRun('manager-desktop');
let program;

const LAYOUT = /^\[settings\] log: manager-layout /;
const INPUT = /^\[settings\] log: manager-input /;
const SHOWN = /^\[standings\] log: standings-settings /;

// The reports matching `pattern` from output line `from` on, parsed.
const reports = (pattern, from = 0) => program.out.lines.slice(from).filter((l) => pattern.test(l))
  .map((l) => JSON.parse(l.replace(pattern, '')));
const latestLayout = () => reports(LAYOUT).pop();
function nextReport(pattern, wanted, what, ms = 15000, from = program.out.lines.length) {
  return waitUntil(() => reports(pattern, from).find(wanted), ms, what);
}

const xdotool = (...args) => execFileSync('xdotool', args, { env: run.env, encoding: 'utf8' }).trim();
const windowId = (title) => xdotool('search', '--name', `^${title}$`).split('\n')[0];
const isMapped = (label) => {
  try { return xdotool('search', '--onlyvisible', '--name', `^Halcyra ${label}$`) !== ''; } catch (e) { return false; }
};
const takesMouse = (label) => Number(execFileSync(SHAPE, [windowId(`Halcyra ${label}`)], { env: run.env, encoding: 'utf8' })) > 0;
// A click at a point of the manager's page (its CSS pixels are the window's pixels); the
// pointer rests there a moment first, as a hand's would, so that the page sees it arrive.
const click = (at) => xdotool('mousemove', '--window', windowId('Halcyra'), String(at.x), String(at.y),
  'sleep', '0.2', 'click', '1');
const layoutFile = () => path.join(run.env.XDG_CONFIG_HOME, 'com.orbetta.halcyra', 'layout.json');
const layoutEntry = (id) => {
  try { return JSON.parse(fs.readFileSync(layoutFile(), 'utf8'))[id] || null; } catch (e) { return null; }
};

// A livestream client: every settings record that the server sends, parsed.
function streamClient() {
  const records = [];
  const stream = readEventStream(`${run.base}/telemetry`, (message) => {
    if (message.event === 'settings') records.push(JSON.parse(message.data));
  });
  return { records, close: stream.close };
}

// The widget windows lie at their places on a 1920 x 1080 desktop; the manager goes to the
// right of them on a wider screen. (The window manager frames each widget window, and its
// frame takes the mouse where the widget lets it through, so a widget over the manager would
// keep clicks from reaching it.)
async function startProgram() {
  program = await run.program(PROBE);
  await waitUntil(() => latestLayout(), 60000, 'the manager to report');
  xdotool('windowmove', windowId('Halcyra'), '2000', '100');
  // The fifteen pages load alongside the manager; the standings window reports once it runs.
  await waitUntil(() => program.out.lines.some((l) => l.startsWith('[standings] log: standings-report')), 60000, 'the standings page');
}

before(async () => {
  if (PAGE_MISSING) return;
  await run.isolate();
  await run.display({ compositor: true, size: '3200x1200x24' });
  await startProgram();
  await run.sim(['--race', '--cars', '30', '--classes', '1', '--seed', '4242']);
});
after(async () => { await run.close(); });

test('Edit layout and Ctrl+Shift+G switch edit mode of every widget window', { skip: PAGE_MISSING }, async () => {
  assert.ok(WIDGETS.every((label) => !takesMouse(label)), 'click-through at start');
  click(latestLayout().edit.at);
  await nextReport(LAYOUT, (l) => l.edit.text === 'Done editing' && l.edit.cls === 'btn amber', 'the button in edit mode', 5000, 0);
  await waitUntil(() => WIDGETS.every(takesMouse), 5000, 'every widget window to take the mouse');
  // While edit mode is on, the button still takes the click.
  click(latestLayout().edit.at);
  await nextReport(LAYOUT, (l) => l.edit.text === 'Edit layout' && l.edit.cls === 'btn red', 'the button back', 5000, 0);
  await waitUntil(() => WIDGETS.every((label) => !takesMouse(label)), 5000, 'every widget window to let the mouse through');

  // The shortcut switches natively; the button follows.
  let from = program.out.lines.length;
  xdotool('key', 'ctrl+shift+g');
  await nextReport(LAYOUT, (l) => l.edit.text === 'Done editing', 'the button to follow the shortcut', 5000, from);
  assert.ok(WIDGETS.every(takesMouse));
  from = program.out.lines.length;
  xdotool('key', 'ctrl+shift+g');
  await nextReport(LAYOUT, (l) => l.edit.text === 'Edit layout', 'the button to follow the shortcut', 5000, from);
});

test('a slider step in the manager reaches the standings window and a livestream client', { skip: PAGE_MISSING }, async () => {
  const stream = streamClient();
  try {
    const slider = latestLayout().ranges['standings.maxRows'];
    // A click near the slider's left end sets a small number of rows and gives it the focus;
    // then one step up with the keyboard.
    let from = program.out.lines.length;
    click({ x: slider.x - Math.round(slider.w * 0.4), y: slider.y });
    const clicked = await nextReport(INPUT, (r) => r.k === 'standings.maxRows', 'the click on the slider', 5000, from);
    from = program.out.lines.length;
    xdotool('key', 'Right');
    const step = await nextReport(INPUT, (r) => r.k === 'standings.maxRows', 'the slider step', 5000, from);
    assert.strictEqual(step.v, clicked.v + 1);
    const shown = await nextReport(SHOWN, (r) => r.maxRows === step.v && r.rows === step.v, 'the standings window to show the rows',
      10000, from);
    assert.ok(shown.at >= step.at);
    await waitUntil(() => stream.records.some((r) => r.standings && r.standings.maxRows === step.v), 10000,
      'the settings event on the stream');
  } finally {
    stream.close();
  }
});

test('"Show overlay" off hides the widget window, and the choice survives a restart', { skip: PAGE_MISSING }, async () => {
  await go('standings');
  assert.ok(isMapped('standings'));
  const stream = streamClient();
  try {
    click(latestLayout().enable.at);
    await waitUntil(() => !isMapped('standings'), 5000, 'the standings window to hide');
    await waitUntil(() => layoutEntry('standings') && layoutEntry('standings').visible === false, 5000, 'layout.json');
    await waitUntil(() => stream.records.some((r) => r.standings && r.standings.enabled === false), 5000, 'the stream to get it');
    assert.ok(isMapped('relative'), 'the other windows stay');
  } finally {
    stream.close();
  }

  await waitUntil(() => { const r = readDesktopSettings(run); return r && r.standings && r.standings.enabled === false; }, 20000,
    'the web view\'s storage on disk to hold the standings switched off');
  process.kill(-program.pid, 'SIGTERM');
  await program.exited;
  await startProgram();
  const layout = await waitUntil(() => { const l = latestLayout(); return l.enable && l; }, 10000, 'the options column');
  assert.deepStrictEqual([layout.enable.id, layout.enable.on], ['standings', false], 'the settings keep it off');
  assert.strictEqual(layoutEntry('standings').visible, false);
  assert.ok(!isMapped('standings'), 'the window stays hidden after the restart');
  assert.ok(isMapped('relative'));

  click(layout.enable.at);
  await waitUntil(() => isMapped('standings'), 5000, 'the standings window to show again');
  await waitUntil(() => layoutEntry('standings').visible === true, 5000, 'layout.json');
});

// Opens a page from the sidebar.
async function go(id) {
  if (latestLayout().page === id) return;
  const from = program.out.lines.length;
  click(latestLayout().nav[id]);
  await nextReport(LAYOUT, (l) => l.page === id, `the ${id} page`, 5000, from);
}
