'use strict';
// Fifteen browser sources in one browser profile, as a streaming program holds them: the
// stream pages share one event stream of the livestream server (fed by the telemetry loop
// reading halcyra-sim), so every page gets its document and live frames, a settings push
// reaches each one, the pages stay live when the first page closes, and the simulator going
// away and coming back reaches all of them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../browser/support/browser');
const { BINARY_DIR, createRun, openConnections, waitUntil } = require('./support/processes');

const WIDGETS = ['standings', 'relative', 'telemetry', 'radar', 'fuel', 'wind', 'inputs', 'inputgraph',
  'tyres', 'flags', 'pitstop', 'session', 'rivals', 'h2h', 'setupcover'];
const UI_WIDGETS = path.join(__dirname, '..', '..', 'ui', 'widgets');
// Each widget page that the program has, the standings for the others.
const PAGES = WIDGETS.map((id) => (fs.existsSync(path.join(UI_WIDGETS, id + '.html')) ? id : 'standings'));
// How long a page may take to get its document and its first live frame, with fourteen
// others live in the same browser on a busy machine.
const PAGE_READY_MS = 90000;

const run = createRun('stream-shared');
let sim;
let harness;
let context;
let pages = [];

before(async () => {
  await run.isolate();
  sim = await run.sim(['--race', '--cars', '12', '--seed', '77']);
  harness = await run.program(path.join(BINARY_DIR, 'tools', 'halcyra-stream-harness'));
  context = await launch({ profile: run.file('profile') });
  for (const id of PAGES) {
    const page = await context.newPage();
    watch(page);
    // Loads are not awaited one by one: a page that never gets its document must not hold
    // up the others.
    page.loaded = page.goto(`${run.base}/widgets/${id}.html?stream`, { timeout: PAGE_READY_MS }).catch((e) => e);
    pages.push(page);
  }
});

// Each page's errors.
function watch(page) {
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
}
// Once every page is live, the only connections the server keeps open are event streams
// (it closes each other connection after its one answer).
const oneStream = () => waitUntil(() => openConnections(run.port) === 1, 15000, 'one event stream open')
  .catch(() => assert.fail(`${openConnections(run.port)} connections open, not one event stream`));

after(async () => {
  if (context) await context.close().catch(() => {});
  await run.close();
});

// Each page's newest frame: whether connected and its session time of day.
const state = (page) => page.evaluate(() => (window.HC && HC.frame
  ? { connected: HC.frame.connected, time: HC.frame.sessionTimeOfDay } : null)).catch(() => null);

// Resolves once every page has handled a frame for which `good(state, before)` holds.
async function allPages(good, what, ms = 60000) {
  const before = await Promise.all(pages.map(state));
  await waitUntil(async () => {
    const now = await Promise.all(pages.map(state));
    return now.every((s, i) => s && good(s, before[i]));
  }, ms, what);
}
const moving = (s, before) => s.connected === true && (!before || !before.connected || s.time !== before.time);

test('fifteen stream pages in one profile all show live frames', async () => {
  for (const page of pages) assert.ok(!((await page.loaded) instanceof Error), `a page got no document within ${PAGE_READY_MS} ms`);
  await allPages(moving, 'live frames on every page', PAGE_READY_MS);
  await oneStream();
});

test('a settings push reaches every page', async () => {
  harness.stdin.write('settings {"general":{"language":"pt"},"standings":{"maxRows":7}}\n');
  let seen = [];
  await waitUntil(async () => {
    seen = await Promise.all(pages.map((p) => p.evaluate(() => HC.settings.general.language + '/' +
      HC.settings.standings.maxRows).catch((e) => String(e))));
    return seen.every((s) => s === 'pt/7');
  }, 60000, 'the settings on every page').catch((e) => { throw new Error(e.message + ': ' + seen.join(', ')); });
});

test('closing the first page leaves the others live', async () => {
  const [first] = pages;
  pages = pages.slice(1);
  await first.close();
  await allPages(moving, 'live frames after the first page closed');
  await oneStream();
  // A page opened now joins the others and gets the settings at once.
  const late = await context.newPage();
  watch(late);
  await late.goto(`${run.base}/widgets/standings.html?stream`, { timeout: PAGE_READY_MS })
    .catch(() => assert.fail(`a page opened late got no document within ${PAGE_READY_MS} ms`));
  pages.push(late);
  await late.waitForFunction(() => window.HC && HC.frame && HC.frame.connected === true &&
    HC.settings.general.language === 'pt', null, { timeout: PAGE_READY_MS })
    .catch(() => assert.fail(`a page opened late got no live frame with the pushed settings within ${PAGE_READY_MS} ms`));
});

test('the simulator going away and coming back reaches every page', async () => {
  await sim.command('disconnect');
  await allPages((s) => s.connected === false, 'the disconnected frame on every page');
  await sim.command('connect');
  await allPages(moving, 'live frames again on every page');
  for (const page of pages) assert.deepEqual(page.errors, []);
});
