// End-to-end support for the session info widget: the rows a viewer should see for a frame
// with the default row list, worked out from the frame and the widget's rules (not from
// the page's code), and a reader of what the page drew.
'use strict';

const { lapText } = require('./standings');

const ROWS = [
  ['time', 'Session time'], ['laps', 'Laps'], ['position', 'Position'], ['bestLap', 'Best lap'], ['lastLap', 'Last lap'],
  ['trackTemp', 'Track temperature'], ['airTemp', 'Air temperature'], ['sof', 'SoF'], ['incidents', 'Incidents'],
];
const TITLES = { QUALIFY: 'QUALIFYING', PRACTICE: 'PRACTICE', WARMUP: 'WARMUP' };
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const pad2 = (n) => String(n).padStart(2, '0');

// m:ss below an hour, else h:mm:ss (whole seconds).
function clock(sec) {
  const s = Math.floor(sec);
  const h = Math.floor(s / 3600);
  return h ? `${h}:${pad2(Math.floor(s / 60) % 60)}:${pad2(s % 60)}` : `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}
// 45m, 1h, 2h05m.
function duration(sec) {
  const m = Math.round(sec / 60);
  return m < 60 ? `${m}m` : `${Math.floor(m / 60)}h${m % 60 ? pad2(m % 60) + 'm' : ''}`;
}
// Strength of field of the rated cars.
function strength(cars) {
  const k = 1600 / Math.LN2;
  const rated = cars.filter((c) => c.iRating > 0 && c.isPaceCar !== true);
  if (!rated.length) return 0;
  return Math.round(k * Math.log(rated.length / rated.reduce((sum, c) => sum + Math.exp(-c.iRating / k), 0)));
}

// { title, track, rows: [{ label, value, alt }] } for the default rows.
function expectedSession(frame) {
  const p = frame.player || {};
  const cars = frame.cars || [];
  const field = cars.filter((c) => c.isPaceCar !== true && c.pos > 0);
  const me = cars.find((c) => c.idx === p.carIdx) || null;
  const cls = me ? field.filter((c) => c.classId === me.classId) : field;
  const multiclass = new Set(field.filter((c) => c.classId != null).map((c) => c.classId)).size > 1;
  const ref = [p.refLap, p.lapBest, p.lapLast].find((v) => isNum(v) && v !== 0) || 0;
  const lap = isNum(p.lap) ? p.lap : 0;
  const value = {
    time: isNum(frame.sessionTimeRemain)
      ? clock(frame.sessionTimeRemain) + (frame.sessionTimeTotal ? '/' + duration(frame.sessionTimeTotal) : '') : '',
    laps: `LAP ${Math.max(1, lap)}` + (frame.sessionLapsTotal ? `/${frame.sessionLapsTotal}`
      : isNum(frame.sessionTimeRemain) && ref > 0 ? `/≈${(lap + (p.lapDistPct || 0) + frame.sessionTimeRemain / ref).toFixed(1)}` : ''),
    position: me && me.pos > 0 ? `P${multiclass ? me.classPos : me.pos} / ${multiclass ? cls.length : field.length}` : '',
    bestLap: p.lapBest > 0 ? lapText(p.lapBest) : '',
    lastLap: p.lapLast > 0 ? lapText(p.lapLast) : '',
    trackTemp: isNum(frame.trackTemp) ? `${Math.round(frame.trackTemp)}°C` : '',
    airTemp: isNum(frame.airTemp) ? `${Math.round(frame.airTemp)}°C` : '',
    sof: (() => { const s = strength(cls); return s === 0 ? '' : s >= 1000 ? `${(s / 1000).toFixed(1)}k` : String(s); })(),
    incidents: isNum(frame.incidents) ? `${frame.incidents}x` + (frame.incidentLimit ? `/${frame.incidentLimit}` : '') : '',
  };
  const rows = [];
  ROWS.forEach(([key, label], i) => { if (value[key] !== '') rows.push({ label, value: value[key], alt: i % 2 === 1 }); });
  return { title: TITLES[frame.sessionType] || 'RACE', track: frame.trackName || '', rows };
}

// What the session page shows, with the frame it handled last (one read in the page).
function readSessionPage() {
  return {
    frame: window.__lastFrame,
    title: document.getElementById('title').textContent,
    track: document.getElementById('track').textContent,
    rows: Array.from(document.getElementById('rows').children, (r) => ({
      label: r.children[0].textContent, value: r.children[1].textContent, alt: r.classList.contains('alt'),
    })),
  };
}

module.exports = { expectedSession, readSessionPage };
