'use strict';
// One widget page in stream mode on a test event stream of its own, with the page clock in
// the test's hands: frames are sent at a page-clock time the test chooses, and each call
// resolves once the page has handled the frame, with what `read` (run in the page) gives.

// Counts the frames the page handled (its own handler runs first).
const COUNT_FRAMES = `document.addEventListener('DOMContentLoaded', () => {
  window.__handled = 0;
  HC.onFrame(() => { window.__handled += 1; });
});`;

const assert = require('node:assert/strict');
const { startStage, DISCONNECTED_FRAME_TEXT } = require('./stream_stage');
const { PAGE_CLOCK } = require('./canvas_spy');

// widget: the page's widget id; read: a function run in the page after each frame;
// initScripts: more init scripts after the clock's; deviceScaleFactor: the pixel ratio.
async function openStreamWidget(browser, widget, { read, initScripts = [], viewport = { width: 600, height: 400 }, deviceScaleFactor = 1 }) {
  const stage = await startStage();
  const context = await browser.newContext({ viewport, deviceScaleFactor });
  for (const script of [PAGE_CLOCK, COUNT_FRAMES, ...initScripts]) await context.addInitScript(script);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/${widget}.html?stream`);
  await stage.connected();
  // Sets the page clock, sends one message and waits until the page has handled it.
  async function deliver(send, at) {
    const before = await page.evaluate((t) => { window.__clock = t; return window.__handled; }, at);
    send();
    await page.waitForFunction((n) => window.__handled > n, before);
    return page.evaluate(read);
  }
  const handle = {
    page,
    settings(record) { stage.sendSettings(Object.assign({ general: { language: 'en' } }, record)); },
    frame(frame, at) { return deliver(() => stage.sendFrame(frame), at); },
    disconnected(at) { return deliver(() => stage.sendRaw(DISCONNECTED_FRAME_TEXT), at); },
    async close() {
      await context.close();
      await stage.close();
      assert.deepEqual(errors, [], 'the page reported no error');
    },
  };
  handle.settings({});
  return handle;
}

module.exports = { openStreamWidget };
