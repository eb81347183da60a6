'use strict';
// Stream pages of one browser profile share one event stream, through a shared worker or,
// in a browser without them, through the first page, which holds the stream and passes its
// messages on: a page that joins later gets the last settings record and the newest frame
// at once (settings first), the pages stay live when the first page closes, a page busy
// with one frame never holds up the others (under the page relay too when it holds the
// stream, which a worker of its own reads), the shared worker sends a busy page only the
// newest frame with the settings records in their place, a worker that cannot start leaves
// the pages to the page relay, and a browser without either gives each page its own stream.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('./support/browser');
const { startStage, makeCar, makeFrame } = require('./support/stream_stage');

let browser;
let stage;
before(async () => { browser = await launch(); stage = await startStage(); });
after(async () => { if (stage) await stage.close(); if (browser) await browser.close(); });

// Records, from the moment the runtime publishes HC, what the page handles: "settings:<lang>"
// for each settings record from the stream and "frame:<marker>" for each frame. A page also
// hears, at any moment, the record that another page of the profile stores in the shared
// browser storage (a storage event); that is not the stream's and is left out.
const RECORDER = `
  (function () {
    let hc;
    window.__handled = [];
    Object.defineProperty(window, 'HC', { configurable: true, get() { return hc; }, set(v) {
      hc = v;
      v.onSettings(() => {
        if (window.event && window.event.type === 'storage') return;
        window.__handled.push('settings:' + v.settings.general.language);
      });
      v.onFrame((f) => window.__handled.push('frame:' + f.sessionTimeOfDay));
    } });
  })();`;

const frame = (marker) => makeFrame({ cars: [makeCar(0), makeCar(1)], marker });

// The two relays: the shared worker, and the page relay of a browser without shared workers.
const RELAYS = [
  { name: 'shared worker', worker: true, hide: '' },
  { name: 'page relay', worker: false, hide: 'delete window.SharedWorker;' },
];

async function openPage(context, on = stage) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript({ content: RECORDER });
  await page.goto(`http://127.0.0.1:${on.port}/widgets/standings.html?stream`);
  page.errors = errors;
  return page;
}
// What a page handled, a settings record equal to the one before it counted once.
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
async function waitForStreams(n, on = stage) {
  for (let i = 0; i < 300 && on.streamCount() !== n; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(on.streamCount(), n);
}
// `count` pages of `context` on the stream, every one showing the frame `marker`: the first
// opens the stream, the others join once it has the frame.
async function openLive(context, count, marker) {
  const pages = [await openPage(context)];
  await stage.connected();
  stage.sendFrame(frame(marker));
  await waitForMarker(pages[0], marker);
  while (pages.length < count) pages.push(await openPage(context));
  for (const p of pages.slice(1)) await waitForMarker(p, marker);
  return pages;
}
// Closes `context` once the test `t` ends, passed or failed, and waits for its streams to go,
// so a failed case leaves no page or stream to the cases after it.
function closedAfter(t, context) {
  t.after(async () => {
    await context.close();
    for (let i = 0; i < 300 && stage.streamCount() !== 0; i++) await new Promise((r) => setTimeout(r, 50));
  });
  return context;
}
// A browser context of its own, with what the relay's browser lacks taken away.
async function relayContext(relay) {
  const context = await browser.newContext();
  if (relay.hide) await context.addInitScript({ content: relay.hide });
  return context;
}

describe('one profile holds one stream; a late page gets the last settings and the newest frame at once', () => {
  for (const relay of RELAYS) {
    test(relay.name, async (t) => {
      const context = closedAfter(t, await relayContext(relay));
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

      // The first page goes away: the others stay live (under the page relay the next page
      // opens the stream).
      const c = await openPage(context);
      await c.waitForFunction(() => window.__handled.length >= 2, null, { timeout: 15000 });
      const taken = relay.worker ? null : stage.nextConnection();
      await a.close();
      if (taken) await taken;
      await waitForStreams(1);
      stage.sendFrame(frame(4));
      for (const p of [b, c]) await waitForMarker(p, 4);
      // A page never handles a frame twice, nor one from before it joined.
      assert.deepEqual(await handled(c), ['settings:pt', 'frame:3', 'frame:4']);
      assert.deepEqual([...b.errors, ...c.errors], []);
      await context.close();
      await waitForStreams(0);
    });
  }
});

// A page whose frame handling is slower than the stream drops what it cannot keep up with
// (under the page relay the first page's worker reads the stream at once), so each page
// handles the newest frame and a settings record sent behind sixty frames arrives without
// waiting for all of them.
describe('a page that falls behind handles the newest frame, not every frame it missed', () => {
  for (const relay of RELAYS) {
    for (const slow of ['first', 'later']) {
      test(`${relay.name}: the slow page is the ${slow}`, async (t) => {
        const context = closedAfter(t, await relayContext(relay));
        const [first, later] = await openLive(context, 2, 100);
        const page = slow === 'first' ? first : later;
        // Each frame now costs the slow page 50 ms of script.
        await page.evaluate(() => HC.onFrame(() => { const until = performance.now() + 50; while (performance.now() < until); }));
        const before = (await handled(page)).length;
        for (let m = 101; m <= 160; m++) stage.sendFrame(frame(m));
        stage.sendSettings({ general: { language: 'pt' } });
        for (const p of [first, later]) {
          await waitForMarker(p, 160);
          await p.waitForFunction(() => HC.settings.general.language === 'pt', null, { timeout: 15000 });
        }
        const frames = (await handled(page)).slice(before).filter((item) => item.startsWith('frame:'));
        assert.equal(frames[frames.length - 1], 'frame:160');
        assert.ok(frames.length <= 10, `handled ${frames.length} frames: ${frames.join(' ')}`);
        assert.deepEqual([...first.errors, ...later.errors], []);
        await context.close();
        await waitForStreams(0);
      });
    }
  }
});

// A page kept busy by one frame (a synchronous request that the stage answers when the test
// says) while thirty more frames and a settings record are sent: every other page is live
// meanwhile, under either relay and whichever page holds the page relay's stream, and once
// free the busy page handles the newest frame and the record in the stream's order, not the
// frames it was too busy for. With fifteen pages the busy one is the first.
describe('a busy page handles the newest frame once it is free, never a queue, and holds up no other page', () => {
  const CASES = [
    { slow: 'first', pages: 2 },
    { slow: 'later', pages: 2 },
    { slow: 'first', pages: 15 },
  ];
  for (const relay of RELAYS) {
    for (const { slow, pages } of CASES) {
      test(`${relay.name}: the busy page is the ${slow} of ${pages}`, async (t) => {
        const context = closedAfter(t, await relayContext(relay));
        const all = await openLive(context, pages, 200);
        const [first, ...others] = all;
        const busy = slow === 'first' ? first : others[0];
        const free = all.filter((p) => p !== busy);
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
        for (const p of free) {
          await waitForMarker(p, 230);
          await p.waitForFunction(() => HC.settings.general.language === 'pt', null, { timeout: 15000 });
        }
        stage.release();
        await waitForMarker(busy, 230);
        await busy.waitForFunction(() => window.__handled.includes('settings:pt'), null, { timeout: 15000 });
        const after = (await handled(busy)).slice(before);
        assert.equal(after[0], 'frame:201');
        assert.deepEqual(after.slice(-2), ['frame:230', 'settings:pt'], after.join(' '));
        assert.ok(after.length <= 4, `handled after the busy frame: ${after.join(' ')}`);
        assert.deepEqual(all.flatMap((p) => p.errors), []);
        await context.close();
        await waitForStreams(0);
      });
    }
  }
});

// What reaches a busy page's port from the shared worker, seen from the page: the worker
// holds back the frames read while the page is busy and, once the page has handled its
// frame, sends it only the newest, with the settings records in the stream's order around
// it (a record read behind a held frame comes after it; one read before the newest frame
// comes before it), never a queue of every frame it missed.
describe('the shared worker sends a busy page only the newest frame, with the records in the stream\'s order', () => {
  // Noted in every page: what its relay port brings, "frame:<marker>" or "settings:<lang>".
  const PORT_RECORDER = `
    window.__port = [];
    const NativeSharedWorker = window.SharedWorker;
    window.SharedWorker = function (url, options) {
      const worker = new NativeSharedWorker(url, options);
      worker.port.addEventListener('message', (ev) => {
        const m = ev.data;
        if (m.kind === 'frame') window.__port.push('frame:' + JSON.parse(m.data).sessionTimeOfDay);
        if (m.kind === 'settings') window.__port.push('settings:' + JSON.parse(m.data).general.language);
      });
      return worker;
    };`;
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => ({ frame: from + i }));
  const CASES = [
    { name: 'a record behind the frames', sent: [...range(302, 330), { language: 'pt' }],
      port: ['frame:330', 'settings:pt'] },
    { name: 'a record among the frames', sent: [...range(302, 315), { language: 'pt' }, ...range(316, 330)],
      port: ['settings:pt', 'frame:330'] },
    { name: 'two records behind the frames', sent: [...range(302, 330), { language: 'es' }, { language: 'pt' }],
      port: ['frame:330', 'settings:es', 'settings:pt'] },
  ];
  for (const { name, sent, port } of CASES) {
    test(name, async (t) => {
      const context = closedAfter(t, await browser.newContext());
      await context.addInitScript({ content: PORT_RECORDER });
      const [busy, free] = await openLive(context, 2, 300);
      await busy.evaluate(() => HC.onFrame((f) => {
        if (f.sessionTimeOfDay !== 301) return;
        const request = new XMLHttpRequest();
        request.open('GET', '/hold', false);
        request.send();
      }));
      stage.sendFrame(frame(301));
      await stage.held();
      for (const m of sent) {
        if (m.frame) stage.sendFrame(frame(m.frame));
        else stage.sendSettings({ general: { language: m.language } });
      }
      // The worker has read everything once the free page has it.
      await waitForMarker(free, 330);
      await free.waitForFunction(() => HC.settings.general.language === 'pt', null, { timeout: 15000 });
      stage.release();
      await busy.waitForFunction((n) => window.__port.length >= window.__port.indexOf('frame:301') + 1 + n,
        port.length, { timeout: 15000 });
      const brought = await busy.evaluate(() => window.__port);
      assert.deepEqual(brought.slice(brought.indexOf('frame:301') + 1), port);
      assert.deepEqual([...busy.errors, ...free.errors], []);
      await context.close();
      await waitForStreams(0);
    });
  }
});

// A shared worker that cannot start, and the pages share one stream through the page relay:
// one whose script the server does not have (a ui folder with the rest linked in), with the
// pages opening together so that the second connects while the first's worker still loads;
// and one that runs but never says a word (a script of its own that does nothing).
function uiWithoutRelayScript() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hc-ui-'));
  const ui = path.join(__dirname, '..', '..', 'ui');
  for (const entry of fs.readdirSync(ui)) if (entry !== 'shared') fs.symlinkSync(path.join(ui, entry), path.join(dir, entry));
  fs.mkdirSync(path.join(dir, 'shared'));
  for (const entry of fs.readdirSync(path.join(ui, 'shared'))) {
    if (entry !== 'stream_relay.js') fs.symlinkSync(path.join(ui, 'shared', entry), path.join(dir, 'shared', entry));
  }
  return dir;
}
const SILENT_SHARED_WORKER = `
  (function () {
    const Real = window.SharedWorker;
    const silent = URL.createObjectURL(new Blob([''], { type: 'text/javascript' }));
    window.SharedWorker = function (url, options) { return new Real(silent, options); };
  })();`;

describe('a shared worker that cannot start leaves the pages to the page relay', () => {
  for (const c of [
    { name: 'its script is missing', ui: uiWithoutRelayScript },
    { name: 'it never answers', init: SILENT_SHARED_WORKER },
  ]) {
    test(c.name, async () => {
      const dir = c.ui ? c.ui() : undefined;
      const on = dir ? await startStage(dir) : stage;
      const context = await browser.newContext();
      if (c.init) await context.addInitScript({ content: c.init });
      try {
        const pages = await Promise.all([openPage(context, on), openPage(context, on)]);
        await waitForStreams(1, on);
        on.sendSettings({ general: { language: 'es' } });
        on.sendFrame(frame(9));
        for (const p of pages) await waitForMarker(p, 9);
        for (const p of pages) assert.deepEqual(await handled(p), ['settings:es', 'frame:9']);
        assert.deepEqual([...pages[0].errors, ...pages[1].errors], []);
      } finally {
        await context.close();
        if (dir) {
          await on.close();
          fs.rmSync(dir, { recursive: true, force: true });
        } else {
          await waitForStreams(0);
        }
      }
    });
  }
});

test('without shared workers or broadcast channels each page keeps a stream of its own', async (t) => {
  const context = closedAfter(t, await browser.newContext());
  await context.addInitScript({ content: 'delete window.SharedWorker; delete window.BroadcastChannel;' });
  const pages = [await openPage(context), await openPage(context)];
  await waitForStreams(2);
  stage.sendFrame(frame(7));
  for (const p of pages) await waitForMarker(p, 7);
  await context.close();
  await waitForStreams(0);
});
