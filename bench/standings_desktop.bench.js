#!/usr/bin/env node
// Standings benchmark on the desktop (run by hand after a build:
// node bench/standings_desktop.bench.js [seconds]). The program's own standings window
// (WebKit, under Xvfb with openbox) is fed a generated race of 64 cars in two classes by
// halcyra-sim at 60 rows a second; halcyra-probe's test-only reporter marks the page's
// frame handler with performance marks (script, and the style and layout it leaves,
// forced at the end) and logs figures every 5 s. Prints each 5-second window and the
// figures over all windows after the first (the page warming up): frames, mean, median,
// 95th percentile and maximum in ms per frame.
'use strict';

const path = require('node:path');
const { BINARY_DIR, createRun, sleep } = require('../tests/e2e/support/processes');

const SECONDS = Number(process.argv[2]) || 35;
const PERF = /^\[standings\] log: standings-perf /;

(async () => {
  const run = createRun('standings-bench');
  try {
    await run.isolate();
    await run.display();
    // The program's pages load before the field arrives (frames sent to loading pages slow
    // the loads down).
    const program = await run.program(path.join(BINARY_DIR, 'tests', 'halcyra-probe'));
    await sleep(5000);
    await run.sim(['--race', '--cars', '64', '--classes', '2']);
    await sleep(SECONDS * 1000);
    const windows = program.out.lines.filter((l) => PERF.test(l)).map((l) => JSON.parse(l.replace(PERF, '')))
      .filter((w) => w.cars >= 64);
    if (windows.length < 2) throw new Error('too few figures from the page:\n' + program.out.lines.slice(-5).join('\n'));
    for (const w of windows) console.log(`window: ${w.frames} frames of ${w.cars} cars, mean ${w.mean} ms, p50 ${w.p50}, p95 ${w.p95}, max ${w.max}`);
    const settled = windows.slice(1);
    const frames = settled.reduce((a, w) => a + w.frames, 0);
    const mean = settled.reduce((a, w) => a + w.mean * w.frames, 0) / frames;
    const p95 = Math.max(...settled.map((w) => w.p95));
    const max = Math.max(...settled.map((w) => w.max));
    console.log(`standings on the desktop, 64 cars: ${frames} frames in ${settled.length * 5} s ` +
      `(${(frames / (settled.length * 5)).toFixed(1)} a second), mean ${mean.toFixed(3)} ms per frame, ` +
      `worst window p95 ${p95} ms, max ${max} ms`);
  } finally {
    await run.close();
  }
})().catch((e) => { console.error(e); process.exitCode = 1; });
