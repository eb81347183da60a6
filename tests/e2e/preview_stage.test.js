// The test stage "/preview.html" served by the real program's livestream server, in
// Chromium at 1920 x 1080: the painted stage with its six widget frames at their places,
// every frame's page loaded and running in browser mode on the demo race, and no error in
// any of them, in English and in Spanish.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun } = require('./support/processes');
const { launch } = require('../browser/support/browser');
const { shotPath } = require('./support/screens');

// [page, left, top, width, height]
const FRAMES = [
  ['widgets/standings.html', 24, 24, 600, 640],
  ['widgets/relative.html', 1330, 640, 580, 340],
  ['widgets/telemetry.html', 754, 910, 420, 150],
  ['widgets/radar.html', 792, 520, 340, 270],
  ['widgets/fuel.html', 1590, 24, 310, 250],
  ['widgets/wind.html', 1190, 940, 110, 110],
];

// Every frame records its own uncaught errors and rejected promises.
const RECORD_ERRORS = `window.__errors = [];
  window.addEventListener('error', (e) => window.__errors.push(String(e.message || e)));
  window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));`;

const run = createRun('preview-stage');
let browser;

before(async () => {
  await run.isolate();
  await run.display();
  await run.program(PROGRAM);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

for (const language of ['en', 'es']) {
  test(`the stage and its six frames load with no page error (${language})`, async () => {
    const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
    try {
      await context.addInitScript(RECORD_ERRORS);
      await context.addInitScript(`localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify({ general: { language } }))})`);
      const page = await context.newPage();
      const errors = [];
      const documents = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('response', (r) => { if (r.request().resourceType() === 'document') documents.push([new URL(r.url()).pathname, r.status()]); });
      await page.goto(`${run.base}/preview.html`);
      await page.waitForLoadState('load');

      assert.strictEqual(await page.title(), 'Halcyra · Preview');
      const stage = await page.evaluate(() => {
        const el = document.getElementById('stage');
        const r = el.getBoundingClientRect();
        const scroller = document.scrollingElement;
        return { box: [r.left, r.top, r.width, r.height], scrolls: scroller.scrollWidth > innerWidth || scroller.scrollHeight > innerHeight,
          frames: Array.from(el.querySelectorAll('iframe'), (f) => {
            const b = f.getBoundingClientRect();
            return [f.getAttribute('src'), b.left, b.top, b.width, b.height, getComputedStyle(f).borderTopWidth];
          }) };
      });
      assert.deepStrictEqual(stage.box, [0, 0, 1920, 1080]);
      assert.strictEqual(stage.scrolls, false, 'no scroll bars');
      assert.deepStrictEqual(stage.frames, FRAMES.map((f) => [...f, '0px']));

      const expected = ['/preview.html', ...FRAMES.map((f) => '/' + f[0])];
      assert.deepStrictEqual(documents.slice().sort(), expected.map((p) => [p, 200]).sort(), 'every page served');
      for (const [src] of FRAMES) {
        const frame = page.frames().find((f) => new URL(f.url()).pathname === '/' + src);
        assert.ok(frame, `${src} is loaded`);
        await frame.waitForFunction(() => window.HC && HC.frame && HC.frame.demo === true, null, { timeout: 20000 });
        const state = await frame.evaluate(() => ({
          mode: [HC.isDesktop, HC.isEmbed, HC.isStream],
          title: document.title,
          root: !!document.getElementById('root'),
          errors: window.__errors,
        }));
        assert.deepStrictEqual(state.mode, [false, false, false], `${src} runs in browser mode`);
        assert.match(state.title, /^Halcyra · /);
        assert.strictEqual(state.root, true);
        assert.deepStrictEqual(state.errors, [], `${src} reported no error`);
      }
      assert.deepStrictEqual(await page.evaluate(() => window.__errors), []);
      assert.deepStrictEqual(errors, []);
      const file = shotPath(`preview-${language}`);
      if (file) await page.screenshot({ path: file });
    } finally {
      await context.close();
    }
  });
}
