#!/usr/bin/env node
// Overlay manager benchmark on the desktop (run by hand after a build:
// node bench/manager_desktop.bench.js [rounds]). The program (halcyra-probe, whose manager
// and standings pages carry test-only reporters) runs under Xvfb with openbox and
// xcompmgr, fed a generated race of 30 cars by halcyra-sim; xdotool clicks and types as a
// user would. Two figures, each over the rounds (minimum, median, maximum):
// - preview: from the click on a widget in the sidebar to the first animation frame after
//   the preview's page handled its first frame (its demo race's pre-run included), for
//   each widget page present (the click alternates with another widget, so that the
//   preview is loaded anew each time);
// - slider: from the input event of one keyboard step of the standings' "Rows shown" slider
//   to the first animation frame after the standings window drew a frame with the new
//   setting.
// Goals: 150 ms and 50 ms. The machine's load is printed with the figures.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { BINARY_DIR, createRun, sleep, waitUntil } = require('../tests/e2e/support/processes');

const ROUNDS = Number(process.argv[2]) || 10;
const UI = path.join(__dirname, '..', 'ui', 'widgets');
const LAYOUT = /^\[settings\] log: manager-layout /;
const PREVIEW = /^\[settings\] log: manager-preview /;
const INPUT = /^\[settings\] log: manager-input /;
const SHOWN = /^\[standings\] log: standings-settings /;

const stats = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return `min ${s[0].toFixed(0)} ms, median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, max ${s[s.length - 1].toFixed(0)} ms`
    + ` (${s.length} rounds)`;
};

(async () => {
  const run = createRun('manager-bench');
  try {
    await run.isolate();
    // The manager goes to the right of the widget windows (1920 x 1080), whose window
    // manager frames would otherwise keep clicks from it.
    await run.display({ compositor: true, size: '3200x1200x24' });
    const program = await run.program(path.join(BINARY_DIR, 'tests', 'halcyra-probe'));
    run.lastLines = () => program.out.lines.filter((l) => !LAYOUT.test(l)).slice(-8).map((l) => l.slice(0, 300)).join('\n');
    const reports = (pattern, from = 0) => program.out.lines.slice(from).filter((l) => pattern.test(l))
      .map((l) => JSON.parse(l.replace(pattern, '')));
    const next = (pattern, wanted, from, ms = 20000) => waitUntil(() => reports(pattern, from).find(wanted), ms, String(pattern), 20);
    const layout = () => reports(LAYOUT).pop();
    const xdotool = (...args) => execFileSync('xdotool', args, { env: run.env, encoding: 'utf8' }).trim();
    const manager = () => xdotool('search', '--name', '^Halcyra$').split('\n')[0];
    const click = (at) => xdotool('mousemove', '--window', manager(), String(at.x), String(at.y), 'sleep', '0.2', 'click', '1');
    // How much of the manager's height is on the screen (1200 px high).
    const managerHeight = () => {
      const g = xdotool('getwindowgeometry', manager());
      const top = Number(/Position: -?\d+,(-?\d+)/.exec(g)[1]);
      return Math.min(Number(/Geometry: \d+x(\d+)/.exec(g)[1]), 1200 - top);
    };
    // The sidebar's list scrolls: an entry beyond its visible edges (the livestream group's
    // below, the first widgets' once it has scrolled down) is wheeled into view first.
    const reachable = async (id) => {
      for (let turn = 0; turn < 20; turn++) {
        const { nav, navBox } = layout();
        const at = nav[id];
        const bottom = Math.min(navBox.bottom, managerHeight()) - 10;
        if (at && at.y > navBox.top + 10 && at.y < bottom) return at;
        const wheel = at && at.y <= navBox.top + 10 ? '4' : '5';  // up : down
        const first = Object.values(nav).find(Boolean);
        xdotool('mousemove', '--window', manager(), String(first.x), String(Math.round((navBox.top + bottom) / 2)), 'click', wheel);
        await sleep(200);
      }
      throw new Error(`the ${id} entry of the sidebar could not be scrolled into view`);
    };
    // A click on a sidebar entry, again while the page it names has not opened (on a busy
    // machine a click can get lost); the preview's time is measured from the click it took.
    const open = async (id) => {
      for (let attempt = 0; attempt < 4; attempt++) {
        click(await reachable(id));
        try {
          await waitUntil(() => layout().page === id, 8000, `the ${id} page`);
          return;
        } catch (e) { /* clicked again */ }
      }
      throw new Error(`the ${id} page did not open`);
    };

    await waitUntil(layout, 60000, 'the manager');
    xdotool('windowmove', manager(), '2000', '100');
    await waitUntil(() => program.out.lines.some((l) => l.startsWith('[standings] log: standings-report')), 60000, 'the standings page');
    await run.sim(['--race', '--cars', '30', '--classes', '1', '--seed', '4242']);
    await sleep(3000);

    // Preview: each widget page present, after another widget.
    const present = ['standings', 'relative', 'fuel', 'telemetry', 'radar', 'wind', 'inputs', 'inputgraph', 'tyres', 'flags',
      'pitstop', 'session', 'rivals', 'h2h', 'setupcover'].filter((id) => fs.existsSync(path.join(UI, id + '.html')));
    const other = (id) => (id === 'relative' ? 'fuel' : 'relative');
    for (const id of present) {
      const times = [];
      const parts = [];
      for (let i = 0; i < ROUNDS; i++) {
        await open(other(id));
        await sleep(1500);
        const from = program.out.lines.length;
        await open(id);
        const r = await next(PREVIEW, (p) => p.id === id, from, 60000);
        times.push(r.ms);
        parts.push(r);
        await sleep(500);
      }
      console.log(`preview of ${id}: ${stats(times)}`);
      const spread = (k) => stats(parts.map((p) => p[k])).replace(/ \(.*/, '');
      console.log(`  of which: navigation starts ${spread('load')}; page parsed ${spread('ready')}; `
        + `frame source start with the demo pre-run ${spread('prerun')}; first frame handled ${spread('frame')}`);
    }

    // Slider: keyboard steps of "Rows shown" on the standings page, up and down in turn.
    await open('standings');
    await sleep(1500);
    const slider = layout().ranges['standings.maxRows'];
    click({ x: slider.x - Math.round(slider.w * 0.3), y: slider.y });
    await sleep(1000);
    const times = [];
    const arrivals = [];
    for (let i = 0; i < ROUNDS; i++) {
      const from = program.out.lines.length;
      xdotool('key', i % 2 === 0 ? 'Right' : 'Left');
      const step = await next(INPUT, (r) => r.k === 'standings.maxRows', from);
      const shown = await next(SHOWN, (r) => r.maxRows === step.v, from);
      times.push(shown.at - step.at);
      arrivals.push(shown.got - step.at);
      await sleep(500);
    }
    console.log(`slider step to the standings window: ${stats(times)}`);
    console.log(`  of which: the change reaches the standings page ${stats(arrivals).replace(/ \(.*/, '')}`);
    console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(', ')} on ${os.cpus().length} CPUs`);
  } catch (e) {
    console.error('last output:\n' + (run.lastLines ? run.lastLines() : ''));
    throw e;
  } finally {
    await run.close();
  }
})().catch((e) => { console.error(e); process.exitCode = 1; });
