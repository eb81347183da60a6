// The page runtime on real pages in headless Chromium: the widget page skeleton (hidden
// when disabled, shown in embed, edit-mode outline, scale and opacity), window fitting and
// dragging through the real script bridge over a stand-in host channel, the storage change
// between two windows of one origin, and stream mode against a small Server-Sent Events
// server.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launch, FAKE_HOST } = require('./support/browser.js');

const KEY = 'halcyra.settings.v1';
const DISCONNECTED = { connected: false, demo: false, cars: [], player: {} };

// The stream: every client gets what the test queues with send(); clients are kept so that
// a test can send more later.
const clients = new Set();
const stream = {
  '/telemetry': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store', Connection: 'keep-alive' });
    res.write(': hello\n\n');
    clients.add(res);
    req.on('close', () => clients.delete(res));
  },
};
function send(text) { for (const res of clients) res.write(text); }

let server;
let browser;
test.before(async () => {
  server = await startServer(stream);
  browser = await launch();
});
test.after(async () => {
  for (const res of clients) res.end();
  await browser.close();
  await server.close();
});

// A fresh browser context (its own storage) with the stored record given, on the page.
async function open(query, record, options) {
  const o = options || {};
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  if (o.desktop) await context.addInitScript(FAKE_HOST);
  if (record) {
    await context.addInitScript(`try { if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1');
      localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(JSON.stringify(record))}); } } catch (e) {}`);
  }
  const page = await context.newPage();
  await page.goto(`${server.origin}/fixtures/widget.html${query || ''}`);
  return { context, page };
}

const rootStyle = (page) => page.evaluate(() => {
  const root = document.getElementById('root');
  const cs = getComputedStyle(root);
  const tag = root.querySelector('.hc-edit-tag');
  return {
    display: cs.display, outline: `${cs.outlineStyle} ${cs.outlineWidth}`, transform: cs.transform,
    tag: tag && tag.textContent, tagShown: tag && getComputedStyle(tag).display !== 'none',
    scale: document.documentElement.style.getPropertyValue('--scale'),
    opacity: document.documentElement.style.getPropertyValue('--opacity'),
    body: document.body.className,
  };
});

test('browser mode: demo frames on the skeleton', async () => {
  const { context, page } = await open('', null);
  await page.waitForFunction(() => window.framesSeen > 3);
  const s = await rootStyle(page);
  assert.equal(s.display, 'block');
  assert.equal(s.tag, 'HALCYRA · RADAR');
  assert.equal(s.tagShown, false);
  assert.match(s.outline, /^none /);
  assert.equal(await page.evaluate(() => [HC.isDesktop, HC.isEmbed, HC.isStream, lastFrame.demo].join()), 'false,false,false,true');
  await context.close();
});

test('the page is translated at registration and after every settings change', async () => {
  const { context, page } = await open('', { general: { language: 'en' } });
  const texts = () => page.evaluate(() => [document.getElementById('label').textContent,
    document.getElementById('tip').innerHTML, document.querySelector('#tip b') && document.querySelector('#tip b').textContent]);
  assert.deepEqual(await texts(), ['PIT', 'Run iRacing in <b>borderless windowed</b> mode so the overlays are drawn on top of the sim.',
    'borderless windowed']);
  await page.evaluate(() => {
    HC.addStrings('es', { PIT: 'BOX', tip_borderless: 'Modo <b>ventana sin bordes</b>.' });
    const s = HC.loadSettings();
    s.general.language = 'es';
    HC.saveSettings(s);
  });
  assert.deepEqual(await texts(), ['BOX', 'Modo <b>ventana sin bordes</b>.', 'ventana sin bordes']);
  await context.close();
});

test('a disabled widget hides outside embed mode and shows in the preview', async () => {
  const record = { radar: { enabled: false, scale: 2, opacity: 50 } };
  const hidden = await open('', record);
  await hidden.page.waitForFunction(() => HC.frame !== null);
  assert.equal((await rootStyle(hidden.page)).display, 'none');
  await hidden.context.close();

  const preview = await open('?embed', record);
  await preview.page.waitForFunction(() => window.framesSeen > 0);
  const s = await rootStyle(preview.page);
  assert.equal(s.display, 'block');
  assert.equal(s.scale, '1');
  assert.equal(s.transform, 'matrix(1, 0, 0, 1, 0, 0)', 'previews render at 100%');
  assert.equal(s.opacity, '0.50');
  await preview.context.close();
});

test('edit flag, scale and opacity', async () => {
  const { context, page } = await open('?edit', { radar: { scale: 1.5, opacity: 40 } });
  await page.waitForFunction(() => window.framesSeen > 0);
  const s = await rootStyle(page);
  assert.match(s.body, /edit-mode/);
  assert.equal(s.outline, 'dashed 2px');
  assert.equal(s.tagShown, true);
  assert.equal(s.scale, '1.5');
  assert.equal(s.transform, 'matrix(1.5, 0, 0, 1.5, 0, 0)');
  assert.equal(s.opacity, '0.40');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.box')).backgroundColor), 'rgba(12, 14, 18, 0.4)');
  // the wheel scales in steps of 0.05 and stores the record
  await page.mouse.move(100, 100);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => HC.settings.radar.scale === 1.55);
  assert.equal(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)).radar.scale, KEY), 1.55);
  assert.equal((await rootStyle(page)).transform, 'matrix(1.55, 0, 0, 1.55, 0, 0)');
  await context.close();
});

test('desktop: fitting, hiding, edit mode and dragging through the bridge', async () => {
  const { context, page } = await open('', { radar: { scale: 1.5 } }, { desktop: true });
  assert.equal(await page.evaluate(() => HC.isDesktop), true);
  const sizes = () => page.evaluate(() => window.__sent.filter((m) => m.kind === 'setSize').map((m) => `${m.width}x${m.height}`));
  await page.waitForFunction(() => window.__sent.some((m) => m.kind === 'setSize'));
  await page.waitForTimeout(1100);
  assert.deepEqual(await sizes(), ['458x308'], 'sent once while unchanged');
  await page.evaluate((f) => window.__HALCYRA_INTERNAL__.dispatch('telemetry', f), DISCONNECTED);
  assert.match((await rootStyle(page)).body, /hc-hidden/);
  await page.waitForFunction(() => window.__sent.filter((m) => m.kind === 'setSize').length === 2);
  assert.deepEqual(await sizes(), ['458x308', '8x8']);
  await page.evaluate(() => window.__HALCYRA_INTERNAL__.dispatch('telemetry', { connected: true, demo: false, cars: [], player: {} }));
  assert.doesNotMatch((await rootStyle(page)).body, /hc-hidden/);

  await page.mouse.click(50, 50);
  await page.evaluate(() => window.__HALCYRA_INTERNAL__.dispatch('edit-mode', true));
  assert.match((await rootStyle(page)).body, /edit-mode/);
  await page.mouse.click(50, 50, { button: 'right' });
  await page.mouse.click(50, 50);
  const kinds = await page.evaluate(() => window.__sent.map((m) => m.kind));
  assert.equal(kinds.filter((k) => k === 'startDragging').length, 1);
  // a save pushes the record to the native side
  await page.evaluate(() => HC.saveSettings(HC.loadSettings()));
  const push = await page.evaluate(() => window.__sent.find((m) => m.kind === 'invoke'));
  assert.equal(push.cmd, 'push_settings');
  assert.deepEqual(JSON.parse(push.args.json).radar.scale, 1.5);
  await context.close();
});

test('a save in one window reaches the other through the storage event', async () => {
  const context = await browser.newContext();
  const a = await context.newPage();
  const b = await context.newPage();
  await a.goto(`${server.origin}/fixtures/widget.html`);
  await b.goto(`${server.origin}/fixtures/widget.html`);
  await b.evaluate(() => { window.heard = []; HC.onSettings((s) => window.heard.push(s.radar.scale)); });
  await a.evaluate(() => { const s = HC.loadSettings(); s.radar.scale = 1.25; HC.saveSettings(s); });
  await b.waitForFunction(() => window.heard.length === 1);
  assert.deepEqual(await b.evaluate(() => [window.heard, HC.settings.radar.scale,
    document.documentElement.style.getPropertyValue('--scale')]), [[1.25], 1.25, '1.25']);
  await context.close();
});

test('stream mode: frames and settings from Server-Sent Events', async () => {
  const { context, page } = await open('?stream', null);
  assert.equal(await page.evaluate(() => HC.isStream), true);
  const frame = { connected: true, demo: false, sessionType: 'RACE', cars: [], player: {}, n: 1 };
  while (clients.size === 0) await new Promise((r) => setTimeout(r, 20));
  send(`data: ${JSON.stringify(frame)}\n\n`);
  await page.waitForFunction(() => window.lastFrame && window.lastFrame.n === 1);
  send('data: {not json\n\n');
  send(`event: settings\ndata: ${JSON.stringify({ radar: { opacity: 30, scale: 1.2 } })}\n\n`);
  await page.waitForFunction(() => HC.settings.radar.opacity === 30);
  const state = await page.evaluate((k) => ({
    stored: JSON.parse(localStorage.getItem(k)).radar.opacity,
    opacity: document.documentElement.style.getPropertyValue('--opacity'),
    frames: window.framesSeen,
  }), KEY);
  assert.deepEqual(state, { stored: 30, opacity: '0.30', frames: 1 });

  // the simulator goes away; settings that want the demo start it now
  send(`data: ${JSON.stringify(DISCONNECTED)}\n\n`);
  await page.waitForFunction(() => window.lastFrame.connected === false);
  send(`event: settings\ndata: ${JSON.stringify({ general: { demoWhenDisconnected: true } })}\n\n`);
  await page.waitForFunction(() => window.lastFrame.demo === true);
  send(`data: ${JSON.stringify(Object.assign({}, frame, { n: 2 }))}\n\n`);
  await page.waitForFunction(() => window.lastFrame.n === 2);
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.lastFrame.n), 2, 'connected frames hold off the demo');
  await context.close();
});
