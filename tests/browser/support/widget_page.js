'use strict';
// One widget page in stream mode on a test event stream of its own (its own browser
// context, so its own storage and page state): settings and frames are sent by hand, and
// each frame is awaited until the page has handled it. Page errors fail `close()`.

const assert = require('node:assert/strict');
const { startStage, makeFrame } = require('./stream_stage');

// `id`: the widget id (its page and its settings section).
async function openWidget(browser, id, { query = '?stream', viewport = { width: 600, height: 500 } } = {}) {
  const stage = await startStage();
  const context = await browser.newContext({ locale: 'en-US', viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text()); });
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/${id}.html${query}`);
  await stage.connected();
  let marker = 0;
  const widget = {
    page, errors, stage,
    settings(section = {}, general = {}) {
      stage.sendSettings({ general: Object.assign({ language: 'en' }, general), [id]: section });
    },
    // A connected frame of the stage's shape; `player` and `car` fields are merged into
    // the frame's own, every other field of `fields` replaces a root key (`opts` go to
    // makeFrame: session type, player, cars). A root key no page reads marks the frame, so
    // the wait ends when the page has handled this very frame.
    async frame(fields = {}, opts = {}) {
      marker += 1;
      const { player, car, ...root } = fields;
      const frame = makeFrame(opts);
      Object.assign(frame.player, player);
      Object.assign(frame.car, car);
      Object.assign(frame, root, { testMarker: marker });
      stage.sendFrame(frame);
      await page.waitForFunction((m) => window.HC && HC.frame && HC.frame.testMarker === m, marker);
      return frame;
    },
    // A frame text sent as it is; the wait ends when `handled` (run in the page) is true.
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
  widget.settings();
  return widget;
}

module.exports = { openWidget };
