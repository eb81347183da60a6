// A real browser on the livestream server: Debian's Chromium opens an EventSource on
// "/telemetry" of halcyra-stream-harness (fed by the telemetry loop reading halcyra-sim)
// and receives frames and a settings record pushed while it is connected.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('./support/browser');
const { freePort } = require('../e2e/support/processes');

const binaryDir = process.env.HC_BINARY_DIR || path.join(__dirname, '..', '..', 'build');
const harnessPath = path.join(binaryDir, 'tools', 'halcyra-stream-harness');
const simPath = path.join(binaryDir, 'tools', 'halcyra-sim');

// Resolves with the first line of `stream` matching `pattern`, or rejects after `ms`.
function waitForLine(stream, pattern, ms) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`no line matching ${pattern} in: ${text}`)), ms);
    stream.on('data', (chunk) => {
      text += chunk;
      const line = text.split('\n').find((l) => pattern.test(l));
      if (line !== undefined) {
        clearTimeout(timer);
        resolve(line);
      }
    });
  });
}

let harness;
let page;
const cleanups = [];

before(async () => {
  const shmName = `/halcyra-browser-stream-${process.pid}`;
  const port = await freePort();
  const env = { ...process.env, HALCYRA_STREAM_PORT: String(port), HALCYRA_SHM_NAME: shmName };
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'halcyra-chromium-'));
  cleanups.push(() => fs.rmSync(userDataDir, { recursive: true, force: true }));

  harness = spawn(harnessPath, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  cleanups.push(() => { harness.stdin.end(); harness.kill('SIGTERM'); });
  await waitForLine(harness.stdout, new RegExp(`^listening ${port}$`), 10000);
  const sim = spawn(simPath, ['--shm-name', shmName, '--race'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  cleanups.push(() => {
    sim.kill('SIGTERM');
    spawn(simPath, ['--shm-name', shmName, '--unlink'], { stdio: 'ignore' });
  });
  await waitForLine(sim.stdout, /^ready /, 10000);

  const context = await launch({ profile: userDataDir });
  cleanups.unshift(() => context.close().catch(() => {}));
  page = context.pages()[0] || (await context.newPage());
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.evaluate(() => new Promise((resolve, reject) => {
    window.received = { frames: [], settings: [] };
    const source = new EventSource('/telemetry');
    source.onmessage = (event) => window.received.frames.push(event.data);
    source.addEventListener('settings', (event) => window.received.settings.push(event.data));
    source.onopen = () => resolve();
    source.onerror = () => reject(new Error('EventSource failed'));
  }));
});

after(async () => {
  for (const cleanup of cleanups) await cleanup();
});

test('the information page is served to the browser', async () => {
  assert.match(await page.textContent('body'), /^Halcyra livestream server\./);
});

test('a settings record pushed while connected arrives as a "settings" event', async () => {
  const settings = { general: { units: 'imperial', theme: 'dark' } };
  harness.stdin.write(`settings ${JSON.stringify(settings)}\n`);
  await page.waitForFunction(() => window.received.settings.length > 0, null, { timeout: 10000 });
  assert.deepStrictEqual(JSON.parse(await page.evaluate(() => window.received.settings[0])), settings);
});

test('frames from the telemetry loop arrive as default messages', async () => {
  // About 30 a second from the stand-in: many within a few seconds.
  await page.waitForFunction(() => window.received.frames.length >= 20, null, { timeout: 15000 });
  const frames = (await page.evaluate(() => window.received.frames)).map((text) => JSON.parse(text));
  assert.ok(frames.some((frame) => frame.connected === true), 'no frame from the running simulator');
  const live = frames.filter((frame) => frame.connected === true);
  assert.ok(live.every((frame) => frame.cars.length > 0 && typeof frame.trackName === 'string'));
});
