'use strict';
// Stream pages on a busy machine: the time from a frame's publication to its handling by
// each page, with the pages of one browser sharing one event stream (through the shared
// worker, or through the worker of the page that holds the broadcast channel's lock where a
// browser has no shared workers) and with a stream of each page's own. halcyra-stream-harness runs the
// telemetry loop on halcyra-sim's race at 64 cars; bounded busy loops (eight unless told)
// run while measuring. The cases run in turn, round after round, so that a change in the
// machine's other load falls on every case alike; each line gives the load average.
//
// A frame counts as published when the telemetry loop has stored it for the stream: the
// harness tells each such moment with the frame's key (--log-published), so every frame a
// page handles is matched to its publication, whichever of the server's 33 ms cycles of
// its connection sent it. A page has handled a frame when its own frame listeners have run
// (the recorder listens after the page's script). Figures: p50, p99 and the largest delay
// over every frame every page handled, the frames a page handled per second, and the
// frames published per second over the same span.
//
//   node bench/stream_relay.bench.js [seconds per case] [busy loops] [rounds]
// The build tree is HC_BINARY_DIR, else build/.

const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launch } = require('../tests/browser/support/browser');
const { BINARY_DIR, createRun, sleep, waitUntil } = require('../tests/e2e/support/processes');

const SECONDS = Number(process.argv[2]) || 20;
const BUSY = process.argv[3] !== undefined ? Number(process.argv[3]) : 8;
const ROUNDS = Number(process.argv[4]) || 1;
const CARS = 64;
// Five pages fit beside each other on streams of their own (a browser opens at most six
// connections to one host); the relays also run with all fifteen.
const FIVE = ['standings', 'relative', 'fuel', 'telemetry', 'radar'];
const FIFTEEN = ['standings', 'relative', 'telemetry', 'radar', 'fuel', 'wind', 'inputs', 'inputgraph',
  'tyres', 'flags', 'pitstop', 'session', 'rivals', 'h2h', 'setupcover'];

// What names a frame in the pages, as the harness writes it in its "published" lines.
const frameKey = (f) => `${f.sessionTimeOfDay}|${f.cars && f.cars[0] ? f.cars[0].lapDistPct : ''}`;

// In every page: once the page's own script has registered, a listener that notes each
// frame's key and the wall-clock time it was handled.
const RECORDER = `
  window.__handled = [];
  document.addEventListener('DOMContentLoaded', () => {
    const key = ${frameKey.toString()};
    HC.onFrame((f) => window.__handled.push([key(f), performance.timeOrigin + performance.now()]));
  });`;
// How the pages get their frames: each way is what a browser without what the ways before it
// use gets.
const WAYS = [
  { name: 'shared worker', hide: '' },
  { name: 'page relay', hide: 'delete window.SharedWorker;' },
  { name: 'own streams', hide: 'delete window.SharedWorker; delete window.BroadcastChannel;' },
];

// The harness's "published MS KEY" lines: the wall-clock time each frame (by key) was first
// published. `update()` reads the lines printed since it last ran.
function publications(out) {
  const at = new Map();
  let read = 0;
  return {
    at,
    update() {
      for (; read < out.lines.length; read++) {
        const m = /^published (\S+) (.*)$/.exec(out.lines[read]);
        if (m && !at.has(m[2])) at.set(m[2], Number(m[1]));
      }
    },
    // How many frames were first published from `from` to `to` (wall-clock ms).
    countBetween(from, to) {
      let n = 0;
      for (const t of at.values()) if (t >= from && t <= to) n += 1;
      return n;
    },
  };
}

// Busy loops that end by themselves after `ms` at the latest; stop() ends them at once.
function busyLoops(n, ms) {
  const loops = [];
  for (let i = 0; i < n; i++) {
    loops.push(spawn(process.execPath, ['-e', `const end = Date.now() + ${ms}; while (Date.now() < end) {}`],
      { stdio: 'ignore' }));
  }
  return {
    stop() { for (const child of loops) if (child.exitCode === null) child.kill('SIGKILL'); },
  };
}

// A page's answer to `fn`, or a failure naming the page when it gives none within `ms`: a
// page whose main thread never comes free ends the benchmark with that message instead of
// holding it forever.
const EVALUATE_LIMIT_MS = 30000;
function evaluateWithin(p, fn, ms = EVALUATE_LIMIT_MS) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${p.id}: no answer from the page within ${ms} ms ` +
      '(its main thread never came free)')), ms);
  });
  return Promise.race([p.page.evaluate(fn), late]).finally(() => clearTimeout(timer));
}

// Each case a fresh browser profile.
let profiles = 0;
const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);

async function runCase(run, published, name, pages, way) {
  const context = await launch({ profile: run.file(`profile-${++profiles}`) });
  let busy = null;
  const records = [];
  let from;
  let span;
  let load;
  try {
    await context.addInitScript({ content: way.hide + RECORDER });
    const opened = [];
    for (const id of pages) {
      const page = await context.newPage();
      page.load = page.goto(`${run.base}/widgets/${id}.html?stream`, { timeout: 60000 }).catch((e) => e);
      opened.push({ id, page });
    }
    for (const p of opened) await p.page.load;
    // Every page live before measuring.
    for (const p of opened) {
      await waitUntil(() => evaluateWithin(p, () => window.__handled.length > 10), 60000, `frames on ${p.id}`);
    }
    busy = busyLoops(BUSY, (SECONDS + 30) * 1000);
    await sleep(1000);
    for (const p of opened) await evaluateWithin(p, () => { window.__handled = []; });
    from = Date.now();
    await sleep(SECONDS * 1000);
    for (const p of opened) records.push(await evaluateWithin(p, () => window.__handled.splice(0)));
    span = (Date.now() - from) / 1000;
    load = os.loadavg()[0];
  } finally {
    if (busy) busy.stop();
    await context.close();
  }

  published.update();
  const delays = [];
  let unmatched = 0;
  let handled = 0;
  for (const list of records) {
    for (const [key, at] of list) {
      handled += 1;
      const when = published.at.get(key);
      if (when === undefined) unmatched += 1;
      else delays.push(at - when);
    }
  }
  delays.sort((a, b) => a - b);
  const ms = (v) => (Number.isFinite(v) ? v.toFixed(0).padStart(6) : '     -');
  console.log(`${name.padEnd(30)} p50 ${ms(quantile(delays, 0.5))} ms  p99 ${ms(quantile(delays, 0.99))} ms  ` +
    `max ${ms(delays[delays.length - 1])} ms  frames/s per page ${(handled / span / pages.length).toFixed(1).padStart(5)}` +
    `  (published ${(published.countBetween(from, from + span * 1000) / span).toFixed(1)}/s${unmatched ? `, ${unmatched} unmatched` : ''}; load ${load.toFixed(1)})`);
}

async function main() {
  const run = createRun('stream-relay-bench');
  try {
    await run.isolate();
    await run.sim(['--race', '--cars', String(CARS), '--seed', '7']);
    const harness = run.start(path.join(BINARY_DIR, 'tools', 'halcyra-stream-harness'), ['--log-published']);
    const published = publications(harness.out);
    await harness.out.waitFor(/^listening /, 10000);
    console.log(`${CARS} cars, ${BUSY} busy loops, ${SECONDS} s per case, ${ROUNDS} round(s)`);
    for (let round = 0; round < ROUNDS; round++) {
      for (const way of WAYS) await runCase(run, published, `${way.name}, ${FIVE.length} pages`, FIVE, way);
      for (const way of WAYS.slice(0, 2)) await runCase(run, published, `${way.name}, ${FIFTEEN.length} pages`, FIFTEEN, way);
    }
  } finally {
    await run.close();
  }
}

main().catch((e) => { console.error(e); process.exitCode = 1; });
