'use strict';
// The backing store of the three canvas widgets (telemetry card, input graph, wind gauge) in
// Chromium at several device pixel ratios and widget scales: it holds max(2, pixel ratio) x
// scale backing pixels per CSS pixel, so a widget scaled up on a sharp screen is drawn at
// the pixels it really takes; the drawing fills it; a new scale is drawn at once; the
// preview ignores the scale; an unusable scale stays within the scales offered.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { openWidget, closing } = require('./support/widget_page');

// Each page's canvas size in CSS pixels with its default settings.
const PAGES = [
  { id: 'telemetry', css: [450, 120] },
  { id: 'inputgraph', css: [320, 96] },
  { id: 'wind', css: [100, 100] },
];

let browser;
// One stream page per widget and pixel ratio, shared by the tests that only send it new
// settings and frames (streamPage); closed, and their errors checked, after the file's tests.
const streamPages = new Map();
before(async () => { browser = await launch(); });
after(async () => {
  try {
    for (const w of streamPages.values()) await w.close();
  } finally {
    if (browser) await browser.close();
  }
});

// The canvas as it stands: backing size, CSS size and the drawing transform's scale.
function readCanvas() {
  const cv = document.getElementById('cv');
  const m = cv.getContext('2d').getTransform();
  return { backing: [cv.width, cv.height], css: [cv.style.width, cv.style.height], transform: [m.a, m.d] };
}

// One canvas page in stream mode (or `query`) at a device pixel ratio, on a stage and in a
// browser context of its own, the widget enabled.
async function openCanvasPage(id, dpr, { query = '?stream', stored } = {}) {
  const w = await openWidget(browser, id, { query, record: stored, read: readCanvas, viewport: { width: 1400, height: 500 }, deviceScaleFactor: dpr });
  const frame = w.frame;
  let step = 0;
  return Object.assign(w, {
    // Sends the settings record with this widget's section and waits until the page holds it.
    async settings(section) {
      const scale = section.scale;
      w.stage.sendSettings({ general: { language: 'en' }, [id]: Object.assign({ enabled: true }, section) });
      await w.page.waitForFunction(([i, s]) => HC.settings[i] && HC.settings[i].scale === s, [id, scale]);
    },
    // Sends one frame that moves what the page draws.
    frame() {
      step += 1;
      return frame({ player: { windDir: step / 10, throttle: (step % 10) / 10 } });
    },
  });
}
const withCanvasPage = (id, dpr, opts, fn) => closing(openCanvasPage(id, dpr, opts), fn);
async function streamPage(id, dpr) {
  const key = `${id} ${dpr}`;
  if (!streamPages.has(key)) streamPages.set(key, await openCanvasPage(id, dpr));
  return streamPages.get(key);
}

function assertRatio(canvas, css, ratio, what) {
  assert.deepEqual(canvas.backing, css.map((v) => Math.round(v * ratio)), `${what}: backing store`);
  assert.deepEqual(canvas.css, css.map((v) => v + 'px'), `${what}: CSS size`);
  // The context keeps its transform in single precision.
  for (const k of canvas.transform) assert.ok(Math.abs(k - ratio) < 1e-6, `${what}: drawn at ${k}, not ${ratio}`);
}

describe('backing store: pixel ratio times scale', () => {
  // [device pixel ratio, widget scale, backing pixels per CSS pixel]
  const cases = [
    [1, 1, 2], [1, 2, 4], [1, 0.5, 1], [1, 2.5, 5],
    [2, 1, 2], [2, 2, 4], [2, 1.5, 3],
    [3, 1, 3], [3, 2, 6], [3, 0.4, 1.2],
  ];
  for (const page of PAGES) {
    for (const dpr of [1, 2, 3]) {
      test(`${page.id} at pixel ratio ${dpr}`, async () => {
        const w = await streamPage(page.id, dpr);
        for (const [d, scale, ratio] of cases.filter((c) => c[0] === dpr)) {
          await w.settings({ scale });
          await w.frame();
          assertRatio(await w.read(), page.css, ratio, `${page.id}, ratio ${d}, scale ${scale}`);
        }
      });
    }
  }
});

describe('backing store follows the scale', () => {
  test('a new scale is drawn at once, before the next frame', async () => {
    for (const page of PAGES) {
      const w = await streamPage(page.id, 2);
      await w.settings({ scale: 1 });
      await w.frame();
      await w.settings({ scale: 2 });
      assertRatio(await w.read(), page.css, 4, `${page.id} after the scale changed`);
    }
  });

  test('the preview draws at scale 1 whatever the stored scale; a scale beyond those offered counts as the nearest', async () => {
    for (const page of PAGES) {
      await withCanvasPage(page.id, 2, { query: '?embed', stored: { [page.id]: { scale: 2 } } }, async (preview) => {
        await preview.page.waitForFunction(() => HC.frame && HC.frame.demo === true && document.getElementById('cv').style.width !== '');
        assertRatio(await preview.read(), page.css, 2, `${page.id} preview`);
      });
      const w = await streamPage(page.id, 1);
      for (const [scale, ratio] of [[40, 5], [0.01, 0.8]]) {
        await w.settings({ scale });
        await w.frame();
        assertRatio(await w.read(), page.css, ratio, `${page.id} at scale ${scale}`);
      }
    }
  });
});
