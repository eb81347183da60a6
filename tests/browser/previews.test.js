// Previews in headless Chromium: the overlay manager's live preview and the test stage
// "/preview.html" show every widget whole inside its frame, each widget laid out at its own
// size (a widget larger than its frame is scaled down, never cut).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launch } = require('./support/browser.js');
const { managerStage, go } = require('./support/manager.js');

const open = managerStage(test);

// Widget id → the width (and height) its page lays out at with the default settings; null
// where the width follows the content.
const OWN_SIZE = {
  standings: null, relative: null, fuel: [392], telemetry: [450, 120], radar: null, wind: [100, 100], inputs: null,
  inputgraph: [320, 96], tyres: [268], flags: [300, 64], pitstop: [290], session: [270], rivals: null, h2h: [620],
  setupcover: [960, 540],
};

// In a widget page's frame: once it runs on the demo race, where its root lies in the
// frame's view, and its layout size. Waits until the whole root is in view; a wait that
// runs out hands back what it shows then.
async function placeInFrame(frame) {
  await frame.waitForFunction(() => window.HC && HC.frame && HC.frame.demo === true, null, { timeout: 20000 });
  const inView = () => {
    const r = document.getElementById('root').getBoundingClientRect();
    return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
  };
  await frame.waitForFunction(inView, null, { timeout: 3000 }).catch(() => {});
  return frame.evaluate(() => {
    const root = document.getElementById('root');
    const r = root.getBoundingClientRect();
    return { view: [innerWidth, innerHeight], box: [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * 10) / 10),
      size: [root.offsetWidth, root.offsetHeight] };
  });
}

function assertWhole(what, place) {
  const [w, h] = place.view;
  const [left, top, right, bottom] = place.box;
  assert.ok(left >= 0 && top >= 0 && right <= w + 0.5 && bottom <= h + 0.5 && right > left,
    `${what}: the widget lies whole in its ${w} x ${h} frame (it shows at ${place.box.join(', ')})`);
}

test('the live preview shows every widget whole in its frame, laid out at its own size', async () => {
  const { context, page, errors } = await open({ record: { general: { language: 'en' } }, previews: true });
  for (const [id, own] of Object.entries(OWN_SIZE)) {
    await go(page, id);
    const frame = await (await page.$('#pv')).contentFrame();
    await frame.waitForFunction((i) => window.HC && HC.widgetId === i, id, { timeout: 20000 });
    const place = await placeInFrame(frame);
    assertWhole(id, place);
    if (own) assert.deepEqual(place.size.slice(0, own.length), own, `${id}: laid out at its own size`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the test stage shows each of its six widgets whole in its frame', async () => {
  const server = await startServer();
  const browser = await launch();
  try {
    const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
    const page = await context.newPage();
    await page.goto(`${server.origin}/preview.html`);
    const frames = await page.$$('#stage iframe');
    assert.equal(frames.length, 6);
    for (const handle of frames) {
      const src = await handle.getAttribute('src');
      const frame = await handle.contentFrame();
      const place = await placeInFrame(frame);
      assertWhole(src, place);
      const id = /widgets\/(\w+)\.html/.exec(src)[1];
      if (OWN_SIZE[id]) assert.deepEqual(place.size.slice(0, OWN_SIZE[id].length), OWN_SIZE[id], `${src}: laid out at its own size`);
    }
    await context.close();
  } finally {
    await browser.close();
    await server.close();
  }
});
