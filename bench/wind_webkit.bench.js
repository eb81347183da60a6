'use strict';
// Benchmark (not a test): the wind gauge's work per frame in WebKitGTK, the engine of the
// desktop windows, with its canvas drawn in software as the program draws it (the 2D canvas
// not accelerated): WebKitGTK's MiniBrowser under a display of its own (Xvfb) shows the page
// in stream mode, fed 60 frames a second with the car turning all the time (so the gauge
// turns with every frame), the wind speed steady (the speed text settled) and then moving
// (the text changes with most frames). Each frame is measured in the page as
// bench/support/page_frame.js measures it in Chromium (script, the canvas rasterised by
// reading a pixel back, layout), by an instrumenting script the server puts at the top of
// the page; the page posts its figures back.
//
//   node bench/wind_webkit.bench.js [seconds per case, default 10]
// Goal: under 0.5 ms per frame (script + picture + layout) while only the ring moves.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { makeFrame } = require(path.join(__dirname, '..', 'tests', 'browser', 'support', 'stream_stage'));
const { instrumentEventSource, stats } = require('./support/page_frame');
const { shippedFile } = require(path.join(__dirname, '..', 'tools', 'embed', 'join_pages'));

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const UI = path.join(__dirname, '..', 'ui');
const FPS = 60;
const WARMUP_S = 3;
const MEASURE_S = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10;
const TURN_PER_FRAME = 0.01;   // radians of heading a frame: a long bend

// Runs in the page: the measures so far, posted to the server at the end of the window.
function reportAfter({ warmupS, measureS }) {
  setTimeout(() => performance.clearMeasures(), warmupS * 1000);
  setTimeout(() => {
    const of = (n) => performance.getEntriesByName(n).map((e) => e.duration);
    const body = JSON.stringify({ frame: of('hc-frame'), script: of('hc-script'), picture: of('hc-picture'), layout: of('hc-layout') });
    fetch('/result', { method: 'POST', body });
  }, (warmupS + measureS) * 1000);
}

function feed(windVel) {
  let tick = 0;
  return () => {
    tick += 1;
    const frame = makeFrame();
    frame.player.yawNorth = (tick * TURN_PER_FRAME) % (2 * Math.PI);
    frame.player.windDir = 1.2;
    frame.player.windVel = windVel(tick);
    return frame;
  };
}

function serve(onResult) {
  const clients = new Set();
  const instrument = `<script>(${instrumentEventSource})({ picture: true });`
    + `(${reportAfter})({ warmupS: ${WARMUP_S}, measureS: ${MEASURE_S} });</script>`;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://bench');
    if (url.pathname === '/telemetry') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.write(': hello\n\n');
      clients.add(res);
      req.on('close', () => clients.delete(res));
      return;
    }
    if (url.pathname === '/result') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => { res.writeHead(204); res.end(); onResult(JSON.parse(body)); });
      return;
    }
    const file = path.normalize(path.join(UI, decodeURIComponent(url.pathname)));
    let body = file.startsWith(UI + path.sep) ? shippedFile(UI, path.relative(UI, file)) : null;
    if (!body) { res.writeHead(404); res.end(); return; }
    if (url.pathname === '/widgets/wind.html') body = String(body).replace('<meta charset="utf-8">', '<meta charset="utf-8">' + instrument);
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)] || 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type + '; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    connected: () => clients.size > 0,
    send: (text) => { for (const res of clients) res.write(text); },
    close: () => { for (const res of clients) res.destroy(); server.close(); },
  })));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measureCase(display, name, settings, next) {
  let result = null;
  const server = await serve((r) => { result = r; });
  const browser = spawn(MINIBROWSER, ['--enable-2d-canvas-acceleration=false', '--enable-accelerated-2d-canvas=false',
    `http://127.0.0.1:${server.port}/widgets/wind.html?stream`], { env: Object.assign({}, process.env, { DISPLAY: display }), stdio: 'ignore' });
  try {
    for (let i = 0; i < 300 && !server.connected(); i++) await sleep(100);
    if (!server.connected()) throw new Error('the page did not connect');
    server.send('event: settings\ndata: ' + JSON.stringify(settings) + '\n\n');
    const timer = setInterval(() => server.send('data: ' + JSON.stringify(next()) + '\n\n'), 1000 / FPS);
    for (let i = 0; i < (WARMUP_S + MEASURE_S + 30) * 10 && !result; i++) await sleep(100);
    clearInterval(timer);
    if (!result) throw new Error('no figures from the page');
  } finally {
    browser.kill();
    server.close();
  }
  const ms = (x) => x.toFixed(3).padStart(7);
  const f = stats(result.frame);
  console.log(`${name}: ${f.n} frames`);
  console.log(`  frame  (script+picture+layout) ms  mean ${ms(f.mean)}  p50 ${ms(f.p50)}  p95 ${ms(f.p95)}  max ${ms(f.max)}`);
  for (const part of ['script', 'picture', 'layout']) {
    const s = stats(result[part]);
    console.log(`  ${part.padEnd(30)} ms  mean ${ms(s.mean)}  p50 ${ms(s.p50)}  p95 ${ms(s.p95)}`);
  }
}

(async () => {
  const number = 600 + Math.floor(Math.random() * 300);
  const xvfb = spawn('Xvfb', [`:${number}`, '-screen', '0', '800x600x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  try {
    for (let i = 0; i < 100 && !fs.existsSync(`/tmp/.X11-unix/X${number}`); i++) await sleep(100);
    console.log(`wind in WebKitGTK (MiniBrowser, software canvas), ${FPS} frames/s, ${MEASURE_S} s measured per case (goal: mean under 0.5 ms)`);
    const settings = { general: { language: 'en' }, wind: {} };
    await measureCase(`:${number}`, 'default settings, steady wind speed', settings, feed(() => 3));
    await measureCase(`:${number}`, 'default settings, wind speed moving', settings, feed((tick) => 3 + Math.sin(tick / 30)));
  } finally {
    xvfb.kill();
  }
})().catch((e) => { console.error(e); process.exit(1); });
