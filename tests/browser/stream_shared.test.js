'use strict';
// Stream pages of one browser profile share one event stream: the first page holds it and
// passes its messages on, a page that joins later gets the last settings record and the
// newest frame at once (settings first), the next page takes over when the holder closes,
// and a browser without broadcast channels gives each page its own stream.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { startStage, makeCar, makeFrame } = require('./support/stream_stage');

let browser;
let stage;
before(async () => { browser = await launch(); stage = await startStage(); });
after(async () => { if (stage) await stage.close(); if (browser) await browser.close(); });

// Records, from the moment the runtime publishes HC, what the page handles: "settings:<lang>"
// for each settings record and "frame:<marker>" for each frame.
const RECORDER = `
  (function () {
    let hc;
    window.__handled = [];
    Object.defineProperty(window, 'HC', { configurable: true, get() { return hc; }, set(v) {
      hc = v;
      v.onSettings(() => window.__handled.push('settings:' + v.settings.general.language));
      v.onFrame((f) => window.__handled.push('frame:' + f.sessionTimeOfDay));
    } });
  })();`;

const frame = (marker) => makeFrame({ cars: [makeCar(0), makeCar(1)], marker });

async function openPage(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript({ content: RECORDER });
  await page.goto(`http://127.0.0.1:${stage.port}/widgets/standings.html?stream`);
  page.errors = errors;
  return page;
}
// What a page handled, a settings record equal to the one before it counted once (a page
// also hears the record that another page stores in the shared browser storage, at any
// moment).
async function handled(page) {
  let settings = null;
  return (await page.evaluate(() => window.__handled)).filter((item) => {
    if (!item.startsWith('settings:')) return true;
    const repeated = item === settings;
    settings = item;
    return !repeated;
  });
}
const waitForMarker = (page, marker) => page.waitForFunction(
  (m) => window.HC && HC.frame && HC.frame.sessionTimeOfDay === m, marker, { timeout: 15000 });
async function waitForStreams(n) {
  for (let i = 0; i < 300 && stage.streamCount() !== n; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(stage.streamCount(), n);
}

test('one profile holds one stream; a late page gets the last settings and the newest frame at once', async () => {
  const context = await browser.newContext();
  const a = await openPage(context);
  await stage.connected();
  stage.sendSettings({ general: { language: 'es' } });
  stage.sendFrame(frame(1));
  await waitForMarker(a, 1);
  stage.sendFrame(frame(2));
  await waitForMarker(a, 2);
  assert.deepEqual(await handled(a), ['settings:es', 'frame:1', 'frame:2']);

  // The late page: settings before its first frame, which is the newest, with nothing new sent.
  const b = await openPage(context);
  await b.waitForFunction(() => window.__handled.length >= 2, null, { timeout: 15000 });
  assert.deepEqual(await handled(b), ['settings:es', 'frame:2']);
  await waitForStreams(1);

  // Every message reaches both pages.
  stage.sendSettings({ general: { language: 'pt' } });
  stage.sendFrame(frame(3));
  for (const p of [a, b]) await waitForMarker(p, 3);
  assert.deepEqual((await handled(b)).slice(2), ['settings:pt', 'frame:3']);
  assert.equal(await b.evaluate(() => HC.settings.general.language), 'pt');

  // The holder goes away: the next page opens the stream and the others stay live.
  const c = await openPage(context);
  await c.waitForFunction(() => window.__handled.length >= 2, null, { timeout: 15000 });
  const taken = stage.nextConnection();
  await a.close();
  await taken;
  await waitForStreams(1);
  stage.sendFrame(frame(4));
  for (const p of [b, c]) await waitForMarker(p, 4);
  // A page never handles a frame twice, nor one from before it joined.
  assert.deepEqual(await handled(c), ['settings:pt', 'frame:3', 'frame:4']);
  assert.deepEqual([...b.errors, ...c.errors], []);
  await context.close();
  await waitForStreams(0);
});

// A page whose frame handling is slower than the stream: the page holding the stream reads
// it at once and a page listening on the channel drops what it cannot keep up with, so
// each handles the newest frame and a settings record sent behind sixty frames arrives
// without waiting for all of them.
describe('a page that falls behind handles the newest frame, not every frame it missed', () => {
  for (const slow of ['holder', 'follower']) {
    test(`the slow page is the ${slow}`, async () => {
      const context = await browser.newContext();
      const holder = await openPage(context);
      await stage.connected();
      stage.sendFrame(frame(100));
      await waitForMarker(holder, 100);
      const follower = await openPage(context);
      await waitForMarker(follower, 100);
      const page = slow === 'holder' ? holder : follower;
      // Each frame now costs the slow page 50 ms of script.
      await page.evaluate(() => HC.onFrame(() => { const until = performance.now() + 50; while (performance.now() < until); }));
      const before = (await handled(page)).length;
      for (let m = 101; m <= 160; m++) stage.sendFrame(frame(m));
      stage.sendSettings({ general: { language: 'pt' } });
      for (const p of [holder, follower]) {
        await waitForMarker(p, 160);
        await p.waitForFunction(() => HC.settings.general.language === 'pt', null, { timeout: 15000 });
      }
      const frames = (await handled(page)).slice(before).filter((item) => item.startsWith('frame:'));
      assert.equal(frames[frames.length - 1], 'frame:160');
      assert.ok(frames.length <= 10, `handled ${frames.length} frames: ${frames.join(' ')}`);
      assert.deepEqual([...holder.errors, ...follower.errors], []);
      await context.close();
      await waitForStreams(0);
    });
  }
});

// A page kept busy by one frame (a synchronous request that the stage answers when the test
// says) while thirty more frames and a settings record are sent: once free it handles the
// newest frame and the record in the stream's order, not the frames it was too busy for,
// whichever page holds the stream.
describe('a busy page handles the newest frame once it is free, never a queue', () => {
  for (const slow of ['holder', 'follower']) {
    test(`the busy page is the ${slow}`, async () => {
      const context = await browser.newContext();
      const holder = await openPage(context);
      await stage.connected();
      stage.sendFrame(frame(200));
      await waitForMarker(holder, 200);
      const follower = await openPage(context);
      await waitForMarker(follower, 200);
      const busy = slow === 'holder' ? holder : follower;
      await busy.evaluate(() => HC.onFrame((f) => {
        if (f.sessionTimeOfDay !== 201) return;
        const request = new XMLHttpRequest();
        request.open('GET', '/hold', false);
        request.send();
      }));
      const before = (await handled(busy)).length;
      stage.sendFrame(frame(201));
      await stage.held();
      for (let m = 202; m <= 230; m++) stage.sendFrame(frame(m));
      stage.sendSettings({ general: { language: 'pt' } });
      // The page that is not busy is live meanwhile unless it needs the busy holder.
      if (slow === 'follower') {
        await waitForMarker(holder, 230);
        await holder.waitForFunction(() => HC.settings.general.language === 'pt', null, { timeout: 15000 });
      }
      stage.release();
      for (const p of [holder, follower]) {
        await waitForMarker(p, 230);
        await p.waitForFunction(() => HC.settings.general.language === 'pt', null, { timeout: 15000 });
      }
      const after = (await handled(busy)).slice(before);
      assert.equal(after[0], 'frame:201');
      assert.deepEqual(after.slice(-2), ['frame:230', 'settings:pt'], after.join(' '));
      assert.ok(after.length <= 4, `handled after the busy frame: ${after.join(' ')}`);
      assert.deepEqual([...holder.errors, ...follower.errors], []);
      await context.close();
      await waitForStreams(0);
    });
  }
});

test('without broadcast channels each page keeps a stream of its own', async () => {
  const context = await browser.newContext();
  await context.addInitScript({ content: 'delete window.BroadcastChannel;' });
  const pages = [await openPage(context), await openPage(context)];
  await waitForStreams(2);
  stage.sendFrame(frame(7));
  for (const p of pages) await waitForMarker(p, 7);
  await context.close();
  await waitForStreams(0);
});
