'use strict';
// One widget page in Chromium in stream mode on a test event stream of its own
// (support/stream_stage.js), with its own browser storage: the test sends settings and
// frames and reads what the page shows. Or one on the demo race (browser or embed mode). Page errors and console errors are collected and
// must be none when the page is closed (a missing picture is no error: the program ships no
// brand logos).

const assert = require('node:assert/strict');
const { startStage, makeFrame } = require('./stream_stage');

// path: the page and its query, such as "/widgets/h2h.html?stream"; read: a function run in
// the page that returns what it shows; section: the widget's settings section.
async function openWidget(browser, { path, read, section, viewport = { width: 1000, height: 700 } }) {
  const stage = await startStage();
  const context = await browser.newContext({ locale: 'en-US', viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text()); });
  await page.goto(`http://127.0.0.1:${stage.port}${path}`);
  await stage.connected();
  let marker = 0;
  const widget = {
    page, errors, stage,
    // Replaces the page's settings: the widget's section and the general section.
    settings(values = {}, general = {}, more = {}) {
      stage.sendSettings(Object.assign({ general: Object.assign({ language: 'en' }, general), [section]: values }, more));
    },
    // Sends one frame (options of makeFrame) and waits until the page has handled it.
    async frame(opts) {
      marker += 1;
      stage.sendFrame(makeFrame(Object.assign({}, opts, { marker })));
      await page.waitForFunction((m) => window.HC && HC.frame && HC.frame.sessionTimeOfDay === m, marker);
      return page.evaluate(read);
    },
    // Sends a frame text as it stands and waits until the page has handled a frame whose
    // `connected` is as given.
    async rawFrame(text, connected) {
      stage.sendRaw(text);
      await page.waitForFunction((c) => window.HC && HC.frame && HC.frame.connected === c, connected);
      return page.evaluate(read);
    },
    read() { return page.evaluate(read); },
    async close() {
      await context.close();
      await stage.close();
      assert.deepEqual(errors, [], 'the page reported no error');
    },
  };
  widget.settings();
  return widget;
}

// A widget page outside stream mode (a plain browser, or the manager's preview with
// "?embed"), whose frames are the demo race's, with `record` stored in its browser storage
// before it loads. Resolves once the first demo frame is handled.
async function openDemoWidget(browser, { path, read, record = null, viewport = { width: 1000, height: 700 } }) {
  const stage = await startStage();
  const context = await browser.newContext({ viewport });
  if (record) await context.addInitScript(`localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify(record))})`);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${stage.port}${path}`);
  await page.waitForFunction(() => window.HC && HC.frame && HC.frame.demo === true);
  return {
    page,
    // What the page shows, with the demo frame it was drawn from.
    read: () => page.evaluate(`({ shown: (${read})(), frame: HC.frame })`),
    async close() {
      await context.close();
      await stage.close();
      assert.deepEqual(errors, [], 'the page reported no error');
    },
  };
}

module.exports = { openWidget, openDemoWidget };
