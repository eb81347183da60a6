'use strict';
// A stand-in for the livestream server for browser tests of the widget pages: serves the ui/
// folder as the program ships it (the pages written as modules joined) over http on a free loopback port and a Server-Sent Events stream on "/telemetry"
// that the test feeds by hand (frames as unnamed messages, settings as "settings" events),
// plus frames shaped exactly as the frame builder writes them. A request for "/hold" is
// answered only when the test releases it, so a page can be kept busy (a synchronous
// request) for exactly as long as a test needs.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { shippedFile } = require('../../../tools/embed/join_pages');

const UI_DIR = path.join(__dirname, '..', '..', '..', 'ui');

const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf', '.woff2': 'font/woff2', '.txt': 'text/plain; charset=utf-8',
};

function startStage(uiDir = UI_DIR) {
  const clients = new Set();
  let waiting = [];
  let held = [];
  let holdWaiting = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://stage');
    if (url.pathname === '/hold') {
      held.push(res);
      const ready = holdWaiting; holdWaiting = [];
      for (const resolve of ready) resolve();
      return;
    }
    if (url.pathname === '/telemetry') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
      res.write(': hello\n\n');
      clients.add(res);
      req.on('close', () => clients.delete(res));
      const ready = waiting; waiting = [];
      for (const resolve of ready) resolve();
      return;
    }
    const file = path.normalize(path.join(uiDir, decodeURIComponent(url.pathname)));
    if (!file.startsWith(uiDir + path.sep)) { res.writeHead(403); res.end(); return; }
    const body = shippedFile(uiDir, path.relative(uiDir, file));
    if (!body) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': MIME[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(body);
  });
  const write = (text) => { for (const res of clients) res.write(text); };
  const stage = {
    server,
    port: 0,
    // Resolves once a page holds the event stream open.
    connected() {
      return clients.size ? Promise.resolve() : new Promise((resolve) => waiting.push(resolve));
    },
    // Resolves when the next page opens an event stream.
    nextConnection() { return new Promise((resolve) => waiting.push(resolve)); },
    // How many event streams are open right now.
    streamCount() { return clients.size; },
    sendFrame(frame) { write('data: ' + JSON.stringify(frame) + '\n\n'); },
    sendRaw(text) { write('data: ' + text + '\n\n'); },
    sendSettings(record) { write('event: settings\ndata: ' + JSON.stringify(record) + '\n\n'); },
    // Resolves once a request for "/hold" waits; release() answers every waiting one.
    held() { return held.length ? Promise.resolve() : new Promise((resolve) => holdWaiting.push(resolve)); },
    release() {
      const answered = held; held = [];
      for (const res of answered) res.end('released');
    },
    close() {
      this.release();
      for (const res of clients) res.destroy();
      clients.clear();
      return new Promise((resolve) => server.close(resolve));
    },
  };
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => { stage.port = server.address().port; resolve(stage); });
  });
}

// One car object, every key of the frame format, in its order.
function makeCar(idx, fields = {}) {
  return Object.assign({
    idx, name: 'Driver ' + idx, carName: 'Porsche 911 GT3 R', number: String(idx), classId: 1,
    classColor: '#FFB547', className: 'GT3', iRating: 1500 + idx * 10, license: 'A 3.45', licColor: '#0153DB',
    isPaceCar: false, isPlayer: false, pos: idx + 1, classPos: idx + 1, startPos: idx + 1, classStartPos: idx + 1,
    lap: 5, lapDistPct: 0.5, lastLap: null, bestLap: null, onPit: false, f2Time: idx * 1.5, estTime: 0, tire: 0,
  }, fields);
}

// `n` cars of one class, car idx = overall position - 1; fields(idx) adds or replaces keys.
function makeField(n, fields = () => ({})) {
  return Array.from({ length: n }, (_, i) => makeCar(i, fields(i)));
}

// Cars in a running order (a list of idx, the first is P1), f2Time one second apart per place;
// fields(idx, place index) adds or replaces keys.
function makeRunningOrder(order, fields = () => ({})) {
  return order.map((idx, i) => makeCar(idx, Object.assign({ pos: i + 1, classPos: i + 1, f2Time: i }, fields(idx, i))));
}

function tyres() {
  const corner = () => ({ t: [80, 82, 81], w: [0.98, 0.97, 0.98], p: 165.2 });
  return { lf: corner(), rf: corner(), lr: corner(), rr: corner() };
}

// A connected frame with every root key of the frame format.
function makeFrame({ sessionType = 'RACE', playerIdx = 0, cars = [], marker = 0, extra = {} } = {}) {
  for (const car of cars) car.isPlayer = car.idx === playerIdx;
  return Object.assign({
    connected: true, demo: false, sessionType, sessionTimeRemain: 1800, sessionLapsTotal: null,
    sessionTimeTotal: 3600, sessionTimeOfDay: marker, airTemp: 21.5, trackTemp: 31.6, humidity: 0.45,
    precipitation: 0, trackWetness: 1, incidents: 2, incidentLimit: 17, sessionFlags: 268697600,
    pitSpeedKmh: 60, fastRepairsLimit: 1, trackName: 'Stage Ring', trackLengthM: 5200, tires: ['Hard', 'Wet'],
    car: { redlineRpm: 9000, shiftRpm: 8500, gearCount: 6, fuelMaxL: 120 },
    player: {
      carIdx: playerIdx, speed: 50, rpm: 7000, throttle: 1, brake: 0, fuelLevel: 60, lapDistPct: 0.5,
      lapCurrent: 40, deltaBest: 0.2, yawNorth: 0, windDir: 0, windVel: 2, steer: 0, steerMax: 7.8,
      clutch: 0, throttleRaw: 1, pitSvFuel: 0, pitRepairLeft: 0, pitOptRepairLeft: 0, gear: 4, lap: 5,
      lapLast: null, lapBest: null, refLap: 100, deltaBestOk: true, carLeftRight: 1, abs: false,
      inGarage: false, engineWarnings: 0, pitSvFlags: 0, fastRepairsUsed: 0, tyres: tyres(), onPitRoad: false,
    },
    cars,
  }, extra);
}

const DISCONNECTED_FRAME_TEXT = '{"connected":false,"demo":false,"cars":[],"player":{}}';

module.exports = { UI_DIR, startStage, makeCar, makeField, makeRunningOrder, makeFrame, DISCONNECTED_FRAME_TEXT };
