// End-to-end support for the pit stop, tyres and flags widgets: what a viewer should see for
// a frame, worked out from the frame and the widgets' rules with the settings the tests give
// (English, metric, km/h, kPa, only in pits), not from the pages' code; and readers that
// take, in one go inside the page, what it shows with the frame it handled last.
'use strict';

const { rgb } = require('../../browser/support/widget_page');

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const clock = (sec) => {
  const s = Math.floor(sec);
  const h = Math.floor(s / 3600);
  const mm = String(Math.floor((s % 3600) / 60));
  const ss = String(s % 60).padStart(2, '0');
  return h ? `${h}:${mm.padStart(2, '0')}:${ss}` : `${mm}:${ss}`;
};

// The stored settings of the browser source: the two widgets that start switched off on.
const SETTINGS = { general: { language: 'en' }, pitstop: { enabled: true }, tyres: { enabled: true } };
const STORE_SETTINGS = `localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify(SETTINGS))});`;

// Pit stop: null when hidden (off pit road), else the speed row and the service rows as texts,
// each chip as "state:text".
function expectedPit(frame) {
  const p = frame.player || {};
  if (p.onPitRoad !== true) return null;
  const limit = isNum(frame.pitSpeedKmh) && frame.pitSpeedKmh > 0 ? frame.pitSpeedKmh : null;
  const kmh = (isNum(p.speed) ? p.speed : 0) * 3.6;
  let fill = '#2EF2A0';
  if (limit !== null && kmh > limit + 0.5) fill = '#FF4D5E';
  else if (limit !== null && kmh > limit - 3) fill = '#FFB547';
  const sv = isNum(p.pitSvFlags) ? p.pitSvFlags : 0;
  const has = (bit) => (sv & bit) !== 0;
  const yesNo = (bit) => (has(bit) ? 'on:YES' : 'plain:NO');
  let fast = yesNo(0x40);
  if (isNum(frame.fastRepairsLimit)) {
    const left = Math.max(0, frame.fastRepairsLimit - (isNum(p.fastRepairsUsed) ? p.fastRepairsUsed : 0));
    fast += ` ${left === 0 ? 'warn' : 'plain'}:${left} LEFT`;
  }
  const repair = (isNum(p.pitRepairLeft) ? p.pitRepairLeft : 0) + (isNum(p.pitOptRepairLeft) ? p.pitOptRepairLeft : 0);
  return {
    limit: limit === null ? '' : `LIMIT ${Math.round(limit)} KM/H`,
    figure: String(Math.round(kmh)),
    fill: rgb(fill),
    rows: [
      ['Pit limiter', (isNum(p.engineWarnings) ? p.engineWarnings : 0) & 0x10 ? 'on:ON' : 'bad:OFF'],
      ['Fuel to add', has(0x10) ? (isNum(p.pitSvFuel) ? p.pitSvFuel.toFixed(1) : '–') + ' L' : 'plain:NO'],
      ['Tyres', [['FL', 1], ['FR', 2], ['RL', 4], ['RR', 8]].map(([n, b]) => `${has(b) ? 'on' : 'plain'}:${n}`).join(' ')],
      ['Windscreen', yesNo(0x20)],
      ['Fast repair', fast],
      ['Repairs', repair > 0 ? clock(repair) : 'on:NONE'],
    ],
  };
}

function readPit() {
  const el = (id) => document.getElementById(id);
  const value = (row) => {
    const chips = Array.from(row.querySelectorAll('.chip'), (c) => (c.className.replace('chip', '').trim() || 'plain') + ':' + c.textContent);
    return chips.length ? chips.join(' ') : row.querySelector('.val').textContent;
  };
  const shown = el('root').style.display !== 'none';
  return {
    frame: window.HC && HC.frame,
    shown: shown && {
      limit: el('limit').textContent,
      figure: el('fig').textContent,
      fill: getComputedStyle(el('fill')).backgroundColor,
      rows: Array.from(el('rows').children, (row) => [row.querySelector('.lbl').textContent, value(row)]),
    },
  };
}

// Tyres: per corner (FL, FR, RL, RR) the wear text, the zones as [colour, °C text] and the
// pressure in kPa.
function expectedTyres(frame) {
  const band = (c) => {
    if (!isNum(c)) return '#3A3E46';
    if (c >= 112) return '#FF4D5E';
    if (c >= 100) return '#FFB547';
    if (c >= 75) return '#2EF2A0';
    if (c >= 60) return '#7CD3FF';
    return '#3EA2FF';
  };
  const tyres = (frame.player && frame.player.tyres) || {};
  return ['lf', 'rf', 'lr', 'rr'].map((key) => {
    const c = tyres[key] || {};
    const w = (Array.isArray(c.w) ? c.w : []).filter(isNum);
    return {
      wear: w.length ? Math.round(w.reduce((a, b) => a + b, 0) / w.length * 100) + '%' : '',
      zones: [0, 1, 2].map((i) => {
        const t = Array.isArray(c.t) ? c.t[i] : undefined;
        return [rgb(band(t)), isNum(t) ? String(Math.round(t)) : '–'];
      }),
      press: isNum(c.p) ? String(Math.round(c.p)) : '–',
    };
  });
}

function readTyres() {
  return {
    frame: window.HC && HC.frame,
    corners: Array.from(document.querySelectorAll('.tyre'), (t) => ({
      wear: t.querySelector('.wr').textContent,
      zones: Array.from(t.querySelectorAll('.z'), (z) => [getComputedStyle(z).backgroundColor, z.textContent]),
      press: t.querySelector('.pv').textContent,
    })),
  };
}

// Flags: the title of the first flag of the priority list the frame's flags hold (blue
// shown), or null. The green flag depends on when it came out: `green` tells whether the
// frame holds it.
const FLAG_TITLES = [
  [0x30000, 'BLACK FLAG'], [0x10, 'RED FLAG'], [0x100000, 'REPAIR FLAG'], [0x1, 'CHEQUERED FLAG'],
  [0x2, 'WHITE FLAG'], [0xC000, 'CAUTION'], [0x108, 'YELLOW FLAG'], [0x40, 'DEBRIS'], [0x20, 'BLUE FLAG'],
];
function expectedFlag(frame) {
  const flags = isNum(frame.sessionFlags) ? frame.sessionFlags >>> 0 : 0;
  const row = FLAG_TITLES.find(([bits]) => (flags & bits) !== 0);
  return { title: row ? row[1] : null, green: (flags & 0x404) !== 0 };
}

function readFlag() {
  const shown = document.getElementById('flag').classList.contains('show');
  return {
    frame: window.HC && HC.frame,
    title: shown ? document.getElementById('title').textContent : null,
    now: performance.now(),
  };
}

module.exports = {
  SETTINGS, STORE_SETTINGS, expectedPit, readPit, expectedTyres, readTyres, expectedFlag, readFlag };
