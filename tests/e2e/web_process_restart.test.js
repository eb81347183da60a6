// The program's web process ending under it (killed, out of memory, a driver crash): the
// program as the README starts it (halcyra-sim with a generated race, then the program) on
// a desktop with a window manager and a compositor (Xvfb + openbox + xcompmgr). Its web
// process is killed with SIGKILL; once the views are back they are served by one web
// process again, as before the kill, the whole program stays within its memory, the frames
// reach every page that had them before (counted in the web process by the host's
// extension), the windows keep their places and visibility, and the drawing path is the
// one it was: the GL driver stays out of the program's own process and is in the new web
// process exactly when it was in the old one, whose environment the new one starts with.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { PROGRAM, createRun, waitUntil, descendants, comm, glDriverMapped, environment, pssKb } =
  require('./support/processes');
const { shotPath, windowGeometry, captureArea, desktopColour, drawnOver } = require('./support/screens');

const run = createRun('web-process-restart');
// How much more the whole program (shell and every WebKit process) may hold once the views
// are back than before the kill: the young heaps' swing; a web process per view came to
// about 2.6 times as much.
const MEMORY_AFTER_RESTART = 1.5;
const WINDOW_TITLES = /^Halcyra( [a-z0-9]+)?$/;
const COUNTS = /^halcyra-frames (\d+)((?: \S+=\d+)*)$/;
let program;

const xdotool = (...args) => {
  try { return execFileSync('xdotool', args, { env: run.env, encoding: 'utf8' }).trim(); } catch (e) { return ''; }
};

// The program's own process (under its session bus) and the web processes that serve its views.
const ownProcess = () => descendants(program.pid).find((pid) => comm(pid) === 'halcyra');
const webProcesses = () => descendants(ownProcess()).filter((pid) => comm(pid) === 'WebKitWebProces');
const totalPssMb = () => descendants(ownProcess()).reduce((kb, pid) => kb + pssKb(pid), 0) / 1024;

// The frame counts the web process wrote from line `from` of the program's standard error
// on: [{ at, pages: { address: frames } }].
function frameCounts(from) {
  return program.err.lines.slice(from).map((line) => COUNTS.exec(line)).filter(Boolean).map(([, at, items]) => ({
    at: Number(at),
    pages: Object.fromEntries(items.trim().split(' ').map((item) => {
      const at = item.lastIndexOf('=');
      return [item.slice(0, at), Number(item.slice(at + 1))];
    })),
  }));
}

// The pages fed with frames in the counts from line `from` on, once the last few counts
// name the same pages, each with more frames than in the one before, and those pages
// include every page of `wanted` (all of them are back): sorted.
const STEADY_COUNTS = 3;
async function pagesFed(from, wanted, what) {
  let fed = null;
  await waitUntil(() => {
    const last = frameCounts(from).slice(-STEADY_COUNTS);
    if (last.length < STEADY_COUNTS) return false;
    const pages = Object.keys(last[0].pages).sort();
    const steady = last.every((c, i) => Object.keys(c.pages).length === pages.length &&
      pages.every((page) => i === 0 || c.pages[page] > last[i - 1].pages[page]));
    if (!steady || !wanted.every((page) => pages.includes(page))) return false;
    fed = pages;
    return true;
  }, 90000, what, 250);
  return fed;
}

// The frames a second of the slowest page over the last few counts from line `from` on (for
// the log: the rate moves with the machine's load).
function slowestRate(from) {
  const last = frameCounts(from).slice(-STEADY_COUNTS);
  const first = last[0], end = last[last.length - 1];
  const rates = Object.keys(end.pages).map((page) => (end.pages[page] - (first.pages[page] || 0)) * 1e6 / (end.at - first.at));
  return Math.min(...rates);
}

// Every window of the program: { title: { x, y, width, height, visible } }.
function windows() {
  const visible = new Set(xdotool('search', '--onlyvisible', '--name', '^Halcyra').split('\n'));
  const all = {};
  for (const id of xdotool('search', '--name', '^Halcyra').split('\n').filter(Boolean)) {
    const title = xdotool('getwindowname', id);
    if (!WINDOW_TITLES.test(title)) continue;
    const { x, y, width, height } = windowGeometry(run.env, title);
    all[title] = { x, y, width, height, visible: visible.has(id) };
  }
  return all;
}

// How the program draws: the drawing path it said, the GL driver in its own process and in
// each web process, and the driver-hiding variables in the web processes' environment.
function drawing() {
  const said = program.out.lines.find((line) => /^drawing path /.test(line));
  const web = webProcesses();
  return {
    said,
    driverInProgram: glDriverMapped(ownProcess()),
    driverInWebProcesses: web.map(glDriverMapped),
    hidingInWebProcesses: web.flatMap(environment).filter((v) => /^(__EGL_VENDOR_LIBRARY_DIRS|GDK_GL)=/.test(v)),
  };
}

// How much of the standings window is drawn over the desktop (the live race on screen).
function standingsDrawn(name) {
  const background = desktopColour(run.env, run.file('corner.png'));
  const image = captureArea(run.env, windowGeometry(run.env, 'Halcyra standings'),
    shotPath(`web-process-restart-${name}`) || run.file(`${name}.png`));
  return drawnOver(image, background);
}

before(async () => {
  await run.isolate();
  run.env.HALCYRA_FRAME_COUNTS = '1';
  await run.display({ compositor: true });
  await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
  program = await run.program(PROGRAM);
});

after(async () => { await run.close(); });

test('after its web process is killed, the views come back in one web process, with their frames, windows and drawing', async () => {
  // Every view loaded and fed; the manager closed to the tray, as while racing (openbox's
  // close binding, which only hides it).
  await waitUntil(() => Object.keys(windows()).length >= 15, 60000, 'the fifteen windows');
  xdotool('windowactivate', '--sync', windowGeometry(run.env, 'Halcyra').id, 'key', '--clearmodifiers', 'alt+F4');
  await waitUntil(() => !windows().Halcyra.visible, 10000, 'the manager closed to the tray');
  const pages = await pagesFed(0, [], 'frames reaching the pages');
  assert.ok(pages.some((page) => page.endsWith('/widgets/standings.html')), `pages fed: ${pages.join(' ')}`);
  const killed = webProcesses();
  const before = { processes: killed.length, pssMb: totalPssMb(), windows: windows(), drawing: drawing(), shown: standingsDrawn('before'),
    rate: slowestRate(0) };
  assert.strictEqual(before.processes, 1, 'web processes serving the views before the kill');
  assert.ok(before.shown.share > 0.2, `the standings drew ${(before.shown.share * 100).toFixed(1)} % of its window`);

  const from = program.err.lines.length;
  for (const pid of killed) process.kill(pid, 'SIGKILL');
  const back = await pagesFed(from, pages, 'frames reaching every page again after the kill');
  // Some seconds of frames, so that memory is measured with every page live again.
  const settled = frameCounts(from).length + 5;
  await waitUntil(() => frameCounts(from).length >= settled, 30000, 'five more frame counts');
  const web = webProcesses();
  const afterKill = { processes: web.length, pssMb: totalPssMb(), windows: windows(), drawing: drawing() };
  console.log(`${pages.length} pages fed; web processes ${before.processes} before the kill, ${afterKill.processes} after; ` +
    `whole program PSS ${before.pssMb.toFixed(1)} MB before, ${afterKill.pssMb.toFixed(1)} MB after; ` +
    `slowest page ${before.rate.toFixed(1)} frames a second before, ${slowestRate(from).toFixed(1)} after`);

  assert.ok(web.every((pid) => !killed.includes(pid)), 'the killed web process is still listed');
  assert.strictEqual(afterKill.processes, 1, 'web processes serving the views after the kill');
  assert.ok(afterKill.pssMb <= before.pssMb * MEMORY_AFTER_RESTART,
    `whole program ${afterKill.pssMb.toFixed(1)} MB PSS after the kill, ${before.pssMb.toFixed(1)} MB before`);
  assert.deepStrictEqual(back, pages, 'the pages counted after the kill');
  assert.deepStrictEqual(afterKill.windows, before.windows, 'the windows after the kill');
  assert.deepStrictEqual(afterKill.drawing, before.drawing, 'the drawing after the kill');
  let shown = null;
  await waitUntil(() => (shown = standingsDrawn('after')).share > before.shown.share / 2, 20000,
    'the standings on screen again').catch(() => {});
  assert.ok(shown.share > before.shown.share / 2,
    `the standings drew ${(shown.share * 100).toFixed(1)} % of its window after the kill, ${(before.shown.share * 100).toFixed(1)} % before`);
});
