'use strict';
// One widget page in Chromium on a test stage of its own (tests/browser/support/stream_stage.js)
// and its own browser context (its own storage and page state): stream mode by default, fed
// settings and frames over the stage's event stream, every frame awaited until the page has
// handled it; or the page in another mode (the manager's preview "?embed", a plain browser),
// on the demo race; or the desktop window, fed frames through the real script bridge over a
// stand-in host channel. Page errors and console errors fail `close()` (a missing picture is none:
// the program ships no brand logos). Also: the wrapper that closes what it opened, hex colours
// as the computed style writes them, and a count of what a step wrote into the widget's root.

const assert = require('node:assert/strict');
const { startStage, makeFrame, DISCONNECTED_FRAME_TEXT } = require('./stream_stage');
const { PAGE_CLOCK } = require('./canvas_spy');
const { FAKE_HOST } = require('./browser');

const SETTINGS_KEY = 'halcyra.settings.v1';

// Counts the frames the page handled (its own handler runs first: the page's scripts have
// run by the time the document is parsed) and wakes the waits on the next one.
const COUNT_FRAMES = `window.__handled = 0;
window.__onHandled = [];
document.addEventListener('DOMContentLoaded', () => { HC.onFrame(() => {
  window.__handled += 1;
  for (const wake of window.__onHandled.splice(0)) wake();
}); });`;

// Run in the page: resolves as soon as the page has handled more than `n` frames, or fails
// after `ms` saying so.
function handledMoreThan([n, ms]) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the page did not handle the frame sent within ${ms} ms`)), ms);
    const check = () => {
      if (window.__handled > n) { clearTimeout(timer); resolve(); } else window.__onHandled.push(check);
    };
    check();
  });
}
const FRAME_WAIT_MS = 30000;

// A connected frame of the stage's shape. `player` and `car` fields are laid over the frame's
// own; `cars` and `playerIdx` go to makeFrame; `root` fields and every other field of `fields`
// replace root keys; `opts` are more options of makeFrame (session type, player index, cars).
function widgetFrame(fields = {}, opts = {}) {
  const { root = {}, player = {}, car = {}, cars, playerIdx, ...rest } = fields;
  const made = Object.assign({ cars: cars || [] }, playerIdx === undefined ? {} : { playerIdx }, opts);
  const frame = makeFrame(made);
  Object.assign(frame.player, player);
  Object.assign(frame.car, car);
  return Object.assign(frame, rest, root);
}

// id: the widget id (its page and its settings section). Options:
//   query     the page's query ("?stream", "?stream&edit", "?embed", "" for a plain browser);
//   read      a function run in the page that says what it shows: frame(), send(), raw() and
//             read() resolve with it (without one, frame() and send() give the frame sent);
//   init      init scripts (texts or functions) that run before the page's own;
//   record    a settings record stored in the browser storage before the page loads;
//   clock     the page clock (performance.now) in the test's hands: 0 at load, and each frame
//             handled at the page time `at` sent with it;
//   desktop   the desktop window (no query): the script bridge over the stand-in host of
//             support/browser.js, whose messages to the host the page keeps in window.__sent;
//             frames are handed over with native();
//   viewport, deviceScaleFactor, locale: the browser context's.
// A stream page is handed back once it holds the event stream open and has been sent the
// settings record with this widget's defaults; a desktop page once its bridge is there; a page
// in another mode once it handled its first demo frame.
async function openWidget(browser, id, { query = '?stream', read, init = [], record, clock = false, desktop = false,
  viewport = { width: 420, height: 360 }, deviceScaleFactor = 2, locale = 'en-US' } = {}) {
  if (desktop) query = '';
  const stage = await startStage();
  const context = await browser.newContext({ locale, viewport, deviceScaleFactor });
  const scripts = [COUNT_FRAMES, ...(desktop ? [FAKE_HOST] : []), ...(clock ? [PAGE_CLOCK] : []), ...init];
  if (record) scripts.push(`localStorage.setItem(${JSON.stringify(SETTINGS_KEY)}, ${JSON.stringify(JSON.stringify(record))});`);
  for (const script of scripts) await context.addInitScript(typeof script === 'string' ? { content: script } : script);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text()); });
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/${id}.html${query}`);
  const streaming = /[?&]stream/.test(query) && !/[?&]embed/.test(query);
  if (streaming) await stage.connected();
  else if (desktop) await page.waitForFunction(() => window.__HALCYRA_INTERNAL__ && HC.isDesktop);
  else await page.waitForFunction(() => window.__handled > 0);

  const shown = (sent) => (read ? page.evaluate(read) : sent);
  // Sets the page clock (when `at` is given), sends one message and waits until the page has
  // handled it (woken by the page's frame handler, not by polling).
  async function deliver(sendIt, at) {
    const before = await page.evaluate((t) => {
      // The canvas recorder's clock is an object: its `t` is the time it tells.
      if (t !== undefined && typeof window.__clock === 'object') window.__clock.t = t;
      else if (t !== undefined) window.__clock = t;
      return window.__handled;
    }, at);
    await sendIt();
    await page.evaluate(handledMoreThan, [before, FRAME_WAIT_MS]);
  }
  const widget = {
    page,
    stage,
    errors,
    // The whole settings record: `section` for this widget, `general` over English, `more`
    // other sections.
    settings(section = {}, general = {}, more = {}) {
      stage.sendSettings(Object.assign({ general: Object.assign({ language: 'en' }, general), [id]: section }, more));
    },
    // Sends one frame (see widgetFrame; `at` is the page time it is handled at).
    frame(fields = {}, { at, ...opts } = {}) { return widget.send(widgetFrame(fields, opts), at); },
    // Sends a frame as it stands, handled at page time `at`.
    async send(frame, at) {
      await deliver(() => stage.sendFrame(frame), at);
      return shown(frame);
    },
    // Sends a frame text as it stands, handled at page time `at`.
    async raw(text, at) {
      await deliver(() => stage.sendRaw(text), at);
      return shown(text);
    },
    disconnected(at) { return widget.raw(DISCONNECTED_FRAME_TEXT, at); },
    // Desktop mode: hands a frame to the page as the native side does, handled at page time `at`.
    async native(frame, at) {
      await deliver(() => page.evaluate((f) => window.__HALCYRA_INTERNAL__.dispatch('telemetry', f), frame), at);
      return shown(frame);
    },
    // Desktop mode: the last size the page asked its window for, [width, height] (null: none).
    lastSize() {
      return page.evaluate(() => {
        const sizes = window.__sent.filter((m) => m.kind === 'setSize');
        return sizes.length ? [sizes[sizes.length - 1].width, sizes[sizes.length - 1].height] : null;
      });
    },
    read() { return page.evaluate(read); },
    // What the page shows with the frame it was drawn from, read at one moment (demo frames
    // follow each other without the test).
    readWithFrame() { return page.evaluate(`({ shown: (${read})(), frame: HC.frame })`); },
    async close() {
      await context.close();
      await stage.close();
      assert.deepEqual(errors, [], 'the page reported no error');
    },
  };
  if (streaming) widget.settings();
  return widget;
}

// Runs `use` on what `opening` resolves with (a page, a stage: anything with a close()), and
// closes it however `use` ends; when `use` fails, its failure is the one reported.
async function closing(opening, use) {
  const opened = await opening;
  let result;
  try {
    result = await use(opened);
  } catch (e) {
    await opened.close().catch(() => {});
    throw e;
  }
  await opened.close();
  return result;
}

// The changes `step` makes inside the element `id` (the widget's root unless told), each as
// "type target" with the target's class attribute, or its node name where it has none.
async function writtenDuring(page, step, id = 'root') {
  await page.evaluate((at) => {
    window.__writes = [];
    window.__watch = new MutationObserver((list) => { window.__writes.push(...list); });
    window.__watch.observe(document.getElementById(at), { subtree: true, childList: true, attributes: true, characterData: true });
  }, id);
  await step();
  return page.evaluate(() => {
    const all = [...window.__writes, ...window.__watch.takeRecords()];
    window.__watch.disconnect();
    return all.map((m) => m.type + ' ' + ((m.target.getAttribute && m.target.getAttribute('class')) || m.target.nodeName));
  });
}

// The number of changes `step` makes to the widget's root and everything inside it.
async function writesDuring(page, step) {
  return (await writtenDuring(page, step)).length;
}

// "#RRGGBB" as a computed style gives it.
function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

module.exports = { openWidget, closing, widgetFrame, writtenDuring, writesDuring, rgb, SETTINGS_KEY };
