// Browser-test support for the overlay manager (ui/settings/index.html): the page in a fresh
// Chromium context, in desktop mode over the real script bridge on the recording stand-in
// host (support/browser.js) or as a plain page, with the manager's test hook on; and small
// readers of what it stored, sent and shows.
'use strict';

const { FAKE_HOST, startServer, launch } = require('./browser.js');

const KEY = 'halcyra.settings.v1';
const DISCONNECTED = { connected: false, demo: false, cars: [], player: {} };
const timedRace = (extra) => Object.assign({ connected: true, demo: false, sessionType: 'RACE', sessionTimeRemain: 1800.4,
  sessionLapsTotal: null, trackName: 'Stage Ring', cars: [], player: {} }, extra);

// The manager in a fresh context (its own storage): desktop mode unless `desktop` is false;
// `record` stored before the page loads; `hash` the address fragment. The preview frame gets
// an empty page unless `previews` (most tests do not look into it, and every widget page
// would run its own demo race). `routes` maps address patterns to route handlers, set
// before the page loads (the site's downloads); `clock`, when given, is handed to the
// context's clock before the page loads: { fixed: time } or { install: time }. Hands back
// { context, page, errors, load(hash) }.
async function openManager(browser, server, { record, hash = '', desktop = true, viewport = { width: 1120, height: 720 },
  permissions, init, previews = false, routes, clock } = {}) {
  const context = await browser.newContext({ viewport });
  for (const [pattern, handler] of Object.entries(routes || {})) await context.route(pattern, handler);
  if (clock && clock.fixed !== undefined) await context.clock.setFixedTime(clock.fixed);
  if (clock && clock.install !== undefined) await context.clock.install({ time: clock.install });
  if (!previews) {
    await context.route(`${server.origin}/widgets/**`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>-</title>' }));
  }
  if (permissions) await context.grantPermissions(permissions, { origin: server.origin });
  if (desktop) await context.addInitScript(FAKE_HOST);
  await context.addInitScript('window.__HC_TEST__ = {};');
  if (record) {
    await context.addInitScript(`try { if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1');
      localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(JSON.stringify(record))}); } } catch (e) {}`);
  }
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const opened = {
    context,
    page,
    errors,
    // Loads the manager again in the same context (its storage as the last load left it),
    // on the address fragment `hash`: a start of the page without a new browser context.
    async load(at = '') {
      // A change of the fragment alone would not load the page again.
      if (page.url() !== 'about:blank') await page.goto('about:blank');
      await page.goto(`${server.origin}/settings/index.html${at}`);
      await page.waitForFunction(() => window.__HC_TEST__.manager !== undefined);
    },
  };
  await opened.load(hash);
  return opened;
}

// One server of ui/ and one Chromium for a test file (started before its tests, ended after
// them); returns the opener of a manager page on them (options as openManager's).
function managerStage(test) {
  const stage = {};
  test.before(async () => {
    stage.server = await startServer();
    stage.browser = await launch();
  });
  test.after(async () => {
    await stage.browser.close();
    await stage.server.close();
  });
  return (options) => openManager(stage.browser, stage.server, options);
}

// The stored value at "section.key".
const stored = (page, path) => page.evaluate((p) => {
  const [section, key] = p.split('.');
  return HC.loadSettings()[section][key];
}, path);
// The arguments of every native command `cmd` sent so far.
const commands = (page, cmd) => page.evaluate((c) => window.__sent.filter((m) => m.kind === 'invoke' && m.cmd === c).map((m) => m.args), cmd);
// A frame as the native side sends it.
const frame = (page, f) => page.evaluate((v) => window.__HALCYRA_INTERNAL__.dispatch('telemetry', v), f);
const go = (page, id) => page.evaluate((i) => window.__HC_TEST__.manager.go(i), id);

// What the shell shows: visible views, title, selected sidebar entry, status, session box
// and the Edit layout button.
const shell = (page) => page.evaluate(() => ({
  views: Array.from(document.querySelectorAll('.view')).filter((v) => !v.hidden).map((v) => v.id),
  title: document.getElementById('pageTitle').textContent,
  sel: Array.from(document.querySelectorAll('#nav .item.sel')).map((b) => b.getAttribute('data-page')),
  status: [document.getElementById('status').className, document.getElementById('statusTxt').textContent],
  hero: [document.getElementById('heroTrack').textContent, document.getElementById('heroSession').textContent],
  edit: [document.getElementById('editBtn').className, document.getElementById('editBtn').textContent],
}));

module.exports = { DISCONNECTED, timedRace, managerStage, stored, commands, frame, go, shell };
