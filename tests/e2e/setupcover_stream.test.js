// The setup cover as a browser source: the real program under Xvfb, its telemetry loop
// reading a generated race from halcyra-sim, Chromium on "/widgets/setupcover.html?stream"
// of the livestream server, with the default settings and with "always" on (in English and
// in Spanish), each in the page's own storage. The stand-in's player is on track, never in
// the garage: the cover is faded out, or shown with "always"; with the simulator
// disconnected the runtime hides it even with "always", and brings it back on reconnect.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { BINARY_DIR, createRun } = require('./support/processes');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');

const run = createRun('setupcover-stream');
let sim;
let browser;
const pages = {};

// What the cover shows, with the frame it last handled.
function readCover() {
  const root = document.getElementById('root');
  const rect = root.getBoundingClientRect();
  return {
    frame: window.HC && HC.frame,
    display: getComputedStyle(root).display,
    opacity: root.style.opacity,
    size: [Math.round(rect.width), Math.round(rect.height)],
    text: document.getElementById('text').textContent,
    sub: document.getElementById('sub').textContent,
  };
}

async function openCover(name, record) {
  pages[name] = await openStreamPage(browser, run, 'setupcover', { viewport: { width: 1000, height: 600 },
    init: [`localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify(record))})`] });
}

before(async () => {
  await run.isolate();
  await run.display();
  sim = await run.sim(['--race', '--cars', '22', '--seed', '913']);
  // The livestream side of the program without its overlay manager, which would push one
  // settings record to every page: each page here keeps the record of its own storage.
  await run.program(path.join(BINARY_DIR, 'tools', 'halcyra-stream-harness'));
  browser = await launch();
  await openCover('plain', { general: { language: 'en' } });
  await openCover('always', { general: { language: 'es' }, setupcover: { always: true } });
  await openCover('alwaysEn', { general: { language: 'en' }, setupcover: { always: true } });
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('on track the cover is faded out but keeps its place; with "always" it shows', async () => {
  const plain = await pages.plain.evaluate(readCover);
  assert.strictEqual(plain.frame.player.inGarage, false, 'the stand-in\'s player is on track');
  assert.deepStrictEqual([plain.display, plain.opacity, plain.size], ['block', '0', [960, 540]]);
  const always = await pages.always.evaluate(readCover);
  assert.deepStrictEqual([always.display, always.opacity, always.size], ['block', '1', [960, 540]]);
  assert.deepStrictEqual([always.text, always.sub], ['SETUP OCULTO', 'Volvemos a pista en un momento']);
  const english = await pages.alwaysEn.evaluate(readCover);
  assert.deepStrictEqual([english.opacity, english.text, english.sub], ['1', 'SETUP HIDDEN', 'Back on track in a moment']);
  await saveShot(pages.always, 'setupcover-always-es');
  await saveShot(pages.alwaysEn, 'setupcover-always-en');
});

test('with the simulator disconnected the cover is hidden, also with "always"; back on reconnect', async () => {
  await sim.command('disconnect');
  for (const page of Object.values(pages)) {
    await page.waitForFunction(() => HC.frame.connected === false && getComputedStyle(document.getElementById('root')).display === 'none',
      null, { timeout: 10000 });
  }
  await sim.command('connect');
  await pages.always.waitForFunction(() => HC.frame.connected === true, null, { timeout: 10000 });
  const back = await pages.always.evaluate(readCover);
  assert.deepStrictEqual([back.display, back.opacity], ['block', '1']);
  for (const page of Object.values(pages)) assert.deepStrictEqual(page.errors, [], 'no page error');
});
