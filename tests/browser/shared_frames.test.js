// Every desktop page takes live frames as the host's web-process extension hands them: each
// frame parsed once, by the real script bridge (src/platform/script_bridge.js) of another page, frozen,
// and the same value given to every page. A page that wrote into a frame (a sort in place, a
// field added to a car) would change what the others show; on a frozen value its strict code
// throws instead, which fails the test.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launch, FAKE_HOST } = require('./support/browser.js');
const { createPage } = require('../js/support/fake_window.js');

const KEY = 'halcyra.settings.v1';
const WIDGETS = ['standings', 'relative', 'telemetry', 'radar', 'fuel', 'wind', 'inputs', 'inputgraph', 'tyres',
  'flags', 'pitstop', 'session', 'rivals', 'h2h'];

// Two minutes of the demo race as live frames (without the demo's own keys), every 0.5 s,
// then the frame of a simulator that has gone.
function liveFrameTexts() {
  const demo = createPage({}).hook.createDemo();
  const texts = [];
  for (let i = 0; i < 240; i++) {
    const frame = demo.step(0.5);
    for (const key of ['demoFuelHistory', 'lastPitLap', 'lapHistory']) delete frame[key];
    frame.demo = false;
    texts.push(JSON.stringify(frame));
  }
  texts.push(JSON.stringify({ connected: false, demo: false, cars: [], player: {} }));
  return texts;
}

// The frame texts reach each page over the test server: handed over as an argument of an
// evaluation, their 3 MB took most of the test's time.
const LIVE_FRAMES = '/live-frames.json';
let server;
let browser;
test.before(async () => {
  const body = JSON.stringify(liveFrameTexts());
  server = await startServer({
    [LIVE_FRAMES]: (req, res) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end(body); },
  });
  browser = await launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

test('every page shows shared, frozen frames made in another page without an error', async () => {
  const pages = WIDGETS.map((id) => [id, `/widgets/${id}.html`]).concat([['manager', '/settings/index.html']]);
  for (const [id, path] of pages) {
    const record = { general: { language: 'en' } };
    for (const widget of WIDGETS) record[widget] = { enabled: true };
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    if (id === 'manager') {
      // The manager's preview frame would race its own demo; the frames checked are the manager's.
      await context.route(`${server.origin}/widgets/**`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>-</title>' }));
    }
    await context.addInitScript(FAKE_HOST);
    await context.addInitScript(`localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(JSON.stringify(record))});`);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text()); });
    await page.goto(`${server.origin}${path}`);
    await page.waitForFunction(() => window.HC && document.readyState === 'complete');
    const seen = await page.evaluate(async ({ url, host }) => {
      const texts = await (await fetch(url)).json();
      // The other page: a frame of its own realm, with the bridge over the same stand-in host.
      const other = document.createElement('iframe');
      other.style.display = 'none';
      document.body.appendChild(other);
      other.contentWindow.eval(host);
      for (const text of texts) {
        window.__HALCYRA_INTERNAL__.dispatch('telemetry', other.contentWindow.__HALCYRA_INTERNAL__.frame(text));
      }
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const last = other.contentWindow.__HALCYRA_INTERNAL__.frame(texts[texts.length - 2]);
      window.__HALCYRA_INTERNAL__.dispatch('telemetry', last);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const frame = window.HC.frame;
      return {
        handedOn: frame === last,
        frozen: Object.isFrozen(frame) && Object.isFrozen(frame.cars) && Object.isFrozen(frame.cars[0]),
        foreign: Object.getPrototypeOf(frame) !== Object.prototype,
        cars: frame.cars.length,
      };
    }, { url: LIVE_FRAMES, host: FAKE_HOST });
    await context.close();
    assert.deepEqual(seen, { handedOn: true, frozen: true, foreign: true, cars: 22 }, `${id}: the frame the page holds`);
    assert.deepEqual(errors, [], `${id}: no error`);
  }
});
