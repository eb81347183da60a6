#!/usr/bin/env node
// Demo race benchmark (run by hand: node bench/demo_race.bench.js). Prints, for node and for
// headless Chromium, the time of the pre-run that a page pays when its demo race is created,
// the same for fifteen races created one after the other (the overlay manager opens fifteen
// previews at once), and the time of one step of 22 cars with its frame.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const RUNTIME = path.join(__dirname, '..', 'ui', 'shared', 'halcyra.js');
const SOURCE = fs.readFileSync(RUNTIME, 'utf8');

// Runs in the page (or in node): returns the figures in milliseconds.
function measure(hook, rounds) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const pre = [];
  let demo = null;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    demo = hook.createDemo();
    pre.push(performance.now() - t0);
  }
  const t1 = performance.now();
  for (let i = 0; i < 15; i++) hook.createDemo();
  const fifteen = performance.now() - t1;
  const steps = 20000;
  const t2 = performance.now();
  for (let i = 0; i < steps; i++) demo.step(1 / 60);
  const step = (performance.now() - t2) / steps;
  return { firstPreRun: pre[0], medianPreRun: median(pre), fifteenPreRuns: fifteen, stepMs: step };
}

function inNode() {
  const win = {
    __HC_TEST__: {}, navigator: { language: 'en' }, location: { search: '', protocol: 'file:' },
    performance, addEventListener() {}, setTimeout() {},
  };
  win.window = win;
  // Run at the top level of node (a vm context slows global lookups down).
  const fn = new Function('window', SOURCE);
  fn(win);
  return measure(win.__HC_TEST__, 7);
}

async function inChromium() {
  const { chromium } = require('playwright-core');
  // launch() gives every run a fresh temporary profile of its own.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><title>bench</title><body></body>');
    await page.evaluate('window.__HC_TEST__ = {};');
    await page.addScriptTag({ content: SOURCE });
    return await page.evaluate(`(${measure.toString()})(window.__HC_TEST__, 7)`);
  } finally {
    await browser.close();
  }
}

function show(where, r) {
  console.log(`${where}: pre-run first ${r.firstPreRun.toFixed(1)} ms, median ${r.medianPreRun.toFixed(1)} ms; `
    + `fifteen pre-runs ${r.fifteenPreRuns.toFixed(1)} ms; one step of 22 cars with its frame `
    + `${(r.stepMs * 1000).toFixed(2)} us`);
}

(async () => {
  show('node', inNode());
  show('chromium', await inChromium());
})().catch((err) => { console.error(err); process.exit(1); });
