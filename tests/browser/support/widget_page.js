'use strict';
// One widget page in Chromium on a test stage of its own (tests/browser/support/stream_stage.js):
// stream mode by default, fed settings and hand-made frames over the stage's event stream;
// every frame is awaited until the page has handled it. Also: hex colours as the computed
// style writes them, and a count of what a step wrote into the widget's root.

const assert = require('node:assert/strict');
const { startStage, makeFrame } = require('./stream_stage');

// A connected frame: the stage's full frame with `root` and `player` fields laid over it.
function widgetFrame({ root = {}, player = {}, cars, marker }) {
  const frame = makeFrame({ cars: cars || [], marker });
  Object.assign(frame.player, player);
  return Object.assign(frame, root);
}

// id: the widget id; query: the page's query ("?stream", "?stream&edit", "?embed", ...); init:
// scripts that run before the page's own (a fake clock, stored settings). A stream page is
// handed back once it holds the event stream open.
async function openWidget(browser, id, { query = '?stream', init = [], viewport = { width: 420, height: 360 } } = {}) {
  const stage = await startStage();
  const context = await browser.newContext({ locale: 'en-US', viewport, deviceScaleFactor: 2 });
  for (const script of init) await context.addInitScript({ content: script });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text()); });
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/${id}.html${query}`);
  if (/[?&]stream/.test(query) && !/[?&]embed/.test(query)) await stage.connected();
  let marker = 0;
  const widget = {
    page,
    stage,
    errors,
    // The whole settings record: `section` for this widget, `general` over English.
    settings(section = {}, general = {}) {
      stage.sendSettings({ general: Object.assign({ language: 'en' }, general), [id]: section });
    },
    // Sends one frame (see widgetFrame) and waits until the page has handled it.
    async frame(parts = {}) {
      marker += 1;
      stage.sendFrame(widgetFrame(Object.assign({}, parts, { marker })));
      await page.waitForFunction((m) => window.HC && HC.frame && HC.frame.sessionTimeOfDay === m, marker);
    },
    // Sends a frame text as it stands and waits until `handled(frame)` holds in the page.
    async raw(text, handled) {
      stage.sendRaw(text);
      await page.waitForFunction(handled);
    },
    async close() {
      await context.close();
      await stage.close();
      assert.deepEqual(errors, [], 'the page reported no error');
    },
  };
  return widget;
}

// The number of changes `step` makes to the widget's root and everything inside it.
async function writesDuring(page, step) {
  await page.evaluate(() => {
    window.__writes = 0;
    window.__watch = new MutationObserver((list) => { window.__writes += list.length; });
    window.__watch.observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await step();
  return page.evaluate(() => {
    const n = window.__writes + window.__watch.takeRecords().length;
    window.__watch.disconnect();
    return n;
  });
}

// "#RRGGBB" as a computed style gives it.
function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

module.exports = { openWidget, widgetFrame, writesDuring, rgb };
