#!/usr/bin/env node
// Demo race benchmark (run by hand: node bench/demo_race.bench.js). Prints, for node and for
// headless Chromium:
// - the pre-run a page pays when its demo race is created, cold (the first race of a fresh
//   page, which is what every page pays) and warm (later races in the same page);
// - fifteen races created one after the other in one page (the overlay manager opens
//   fifteen previews at once; in Chromium they share the machine, not one script thread);
// - one step of 22 cars with its frame.
// Figures are minimum and median over the rounds; the machine's load shows in the spread.
'use strict';

const path = require('node:path');
const { launch } = require('../tests/browser/support/browser');
const { joinPage } = require('../tools/embed/join_pages');

const SOURCE = joinPage(path.join(__dirname, '..', 'ui'), 'shared/halcyra.js');
const ROUNDS = 9;

const stats = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return `min ${s[0].toFixed(1)} ms, median ${s[Math.floor(s.length / 2)].toFixed(1)} ms`;
};

// Runs in the page (or in node) with the runtime's test hook; milliseconds.
function measure(hook, warmRounds) {
  const t0 = performance.now();
  let demo = hook.createDemo();
  const cold = performance.now() - t0;
  const warm = [];
  for (let i = 0; i < warmRounds; i++) {
    const t = performance.now();
    demo = hook.createDemo();
    warm.push(performance.now() - t);
  }
  const t1 = performance.now();
  for (let i = 0; i < 15; i++) hook.createDemo();
  const fifteen = performance.now() - t1;
  const steps = 20000;
  const t2 = performance.now();
  for (let i = 0; i < steps; i++) demo.step(1 / 60);
  return { cold, warm, fifteen, step: (performance.now() - t2) / steps };
}

function runtimeIn(win) {
  win.window = win;
  new Function('window', SOURCE)(win);  // at node's top level (a vm context slows globals down)
  return win.__HC_TEST__;
}

function inNode() {
  const fresh = () => runtimeIn({ __HC_TEST__: {}, navigator: { language: 'en' }, location: { search: '', protocol: 'file:' },
    performance, addEventListener() {}, setTimeout() {} });
  const r = measure(fresh(), ROUNDS);
  console.log(`node: pre-run cold ${r.cold.toFixed(1)} ms (first in the process), warm ${stats(r.warm)}; `
    + `fifteen in a row ${r.fifteen.toFixed(1)} ms; one step ${(r.step * 1000).toFixed(2)} us`);
}

async function inChromium() {
  const browser = await launch();  // a fresh temporary profile of its own
  try {
    const cold = [];
    let last = null;
    for (let i = 0; i < ROUNDS; i++) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.setContent('<!doctype html><title>bench</title><body></body>');
      await page.evaluate('window.__HC_TEST__ = {};');
      await page.addScriptTag({ content: SOURCE });
      last = await page.evaluate(`(${measure.toString()})(window.__HC_TEST__, ${i === ROUNDS - 1 ? ROUNDS : 0})`);
      cold.push(last.cold);
      await context.close();
    }
    console.log(`chromium: pre-run cold (fresh page each) ${stats(cold)}, warm ${stats(last.warm)}; `
      + `fifteen in a row ${last.fifteen.toFixed(1)} ms; one step ${(last.step * 1000).toFixed(2)} us`);
  } finally {
    await browser.close();
  }
}

(async () => {
  inNode();
  await inChromium();
})().catch((err) => { console.error(err); process.exit(1); });
