// Browser-test support: a small HTTP server on a free loopback port serving ui/ at "/" (as the
// program ships it: the pages written as modules joined) and
// the test fixtures at "/fixtures/", with room for extra routes (a Server-Sent Events
// stream), and Debian's Chromium started headless through playwright-core with a fresh
// profile of its own.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const UI = path.join(ROOT, 'ui');
const FIXTURES = path.join(__dirname, '..', 'fixtures');
const SCRIPT_BRIDGE_JS = fs.readFileSync(path.join(ROOT, 'src', 'platform', 'script_bridge.js'), 'utf8');
const { shippedFile } = require('../../../tools/embed/join_pages');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf', '.otf': 'font/otf', '.png': 'image/png', '.svg': 'image/svg+xml', '.txt': 'text/plain; charset=utf-8',
};

// routes: { "/path": (req, res) => void } answered before the files.
function startServer(routes) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const route = routes && routes[url.pathname];
    if (route) return route(req, res);
    const base = url.pathname.startsWith('/fixtures/') ? FIXTURES : UI;
    const rel = url.pathname.startsWith('/fixtures/') ? url.pathname.slice('/fixtures/'.length) : url.pathname.slice(1);
    const file = path.resolve(base, decodeURIComponent(rel));
    const inside = file.startsWith(base + path.sep);
    const body = !inside ? null : base === UI ? shippedFile(UI, path.relative(UI, file))
      : fs.existsSync(file) && fs.statSync(file).isFile() ? fs.readFileSync(file) : null;
    if (!body) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('not found');
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
      });
    });
  });
}

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

// Debian's Chromium, headless, through playwright-core: a browser with a fresh temporary
// profile that is removed when it closes; or, given `profile` (a folder), one persistent
// context on that profile, whose tabs share one origin's storage and broadcast channels.
function launch({ profile } = {}) {
  const { chromium } = require('playwright-core');
  const options = { executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS };
  return profile === undefined ? chromium.launch(options) : chromium.launchPersistentContext(profile, options);
}

// An init script that stands in for the WebKit message channel of the desktop host, then
// runs the real script bridge (src/platform/script_bridge.js) over it. Every request is recorded in
// window.__sent and answered with null; tests deliver events with
// window.__HALCYRA_INTERNAL__.dispatch(name, payload).
const FAKE_HOST = `
  window.__sent = [];
  window.webkit = { messageHandlers: { halcyra: { postMessage(msg) {
    window.__sent.push(JSON.parse(JSON.stringify(msg)));
    setTimeout(() => window.__HALCYRA_INTERNAL__.settle(msg.id, true, null), 0);
  } } } };
  ${SCRIPT_BRIDGE_JS}
`;

module.exports = { startServer, launch, FAKE_HOST, ROOT };
