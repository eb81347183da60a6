// End-to-end support for the relative and the rival check: what a viewer should see for a
// frame, worked out from the frame and the widgets' rules with the default settings (not
// from the pages' code), and readers of what the pages drew.
'use strict';

const { initialName } = require('./standings');

const MINUS = '\u2212';
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

function multiclass(cars) {
  return new Set(cars.filter((c) => c.isPaceCar !== true && c.classId != null).map((c) => c.classId)).size > 1;
}

// The relative's rows top to bottom for `frame` (4 ahead, the player, 4 behind): null for a
// blank row, else { pos, name, rel } as texts.
function expectedRelative(frame, ahead = 4, behind = 4) {
  const p = frame.player;
  const field = frame.cars.filter((c) => c.isPaceCar !== true);
  const me = field.find((c) => c.idx === p.carIdx);
  const ref = [p.refLap, p.lapBest, p.lapLast].find((v) => isNum(v) && v > 0) || 100;
  const relOf = (car) => {
    let d = car.lapDistPct - p.lapDistPct;
    if (d > 0.5) d -= 1;
    if (d < -0.5) d += 1;
    return d * ref;
  };
  const others = isNum(p.lapDistPct) && p.lapDistPct >= 0
    ? field.filter((c) => c !== me && isNum(c.lapDistPct) && c.lapDistPct >= 0).map((car) => ({ car, rel: relOf(car) }))
    : [];
  const up = others.filter((e) => e.rel > 0).sort((a, b) => a.rel - b.rel).slice(0, ahead).reverse();
  const down = others.filter((e) => e.rel <= 0).sort((a, b) => b.rel - a.rel).slice(0, behind);
  const classes = multiclass(field);
  const row = ({ car, rel }, self) => {
    const pos = classes ? car.classPos : car.pos;
    const sign = rel > 0 ? '+' : rel < 0 ? '-' : '';
    return { pos: pos ? String(pos) : '–', name: initialName(car.name), rel: self ? '0.0' : sign + Math.abs(rel).toFixed(1) };
  };
  return [
    ...Array(ahead - up.length).fill(null), ...up.map((e) => row(e)),
    row({ car: me, rel: 0 }, true),
    ...down.map((e) => row(e)), ...Array(behind - down.length).fill(null),
  ];
}

// The rival check's cards for `frame` (2 ahead, the player, 1 behind): null for an empty
// slot, else { pos, first, sur, no, gap } as texts (the trend arrows depend on the page's
// history and are not part of it). null when the player is not in the running order (the
// cards then stay as they were).
function expectedRivals(frame, ahead = 2, behind = 1) {
  const classes = multiclass(frame.cars);
  const me = frame.cars.find((c) => c.idx === frame.player.carIdx);
  const key = classes ? 'classPos' : 'pos';
  const order = frame.cars.filter((c) => c.pos > 0 && c.isPaceCar !== true && (!classes || c.classId === me.classId))
    .sort((a, b) => a[key] - b[key]);
  const at = order.indexOf(me);
  if (at < 0) return null;
  const f2 = (c) => (isNum(c.f2Time) ? c.f2Time : 0);
  const cards = [];
  for (let k = -ahead; k <= behind; k++) {
    const car = order[at + k];
    if (!car) { cards.push(null); continue; }
    const words = car.name.trim().split(/\s+/);
    const g = f2(car) - f2(me);
    cards.push({
      pos: String(car[key] || '–'),
      first: words.length > 1 ? words[0].toUpperCase() : '',
      sur: (words.length > 1 ? words.slice(1).join(' ') : words[0]).toUpperCase(),
      no: '#' + car.number,
      gap: k === 0 ? '' : (g > 0 ? '+' : MINUS) + Math.abs(g).toFixed(1),
    });
  }
  return cards;
}

// The frame a page handled last, with the keys the expectations read.
function frameOf(f) {
  return f && {
    sessionType: f.sessionType,
    player: { carIdx: f.player.carIdx, lapDistPct: f.player.lapDistPct, refLap: f.player.refLap,
      lapBest: f.player.lapBest, lapLast: f.player.lapLast },
    cars: f.cars.map((c) => ({ idx: c.idx, name: c.name, number: c.number, pos: c.pos, classPos: c.classPos,
      classId: c.classId, isPaceCar: c.isPaceCar, lap: c.lap, lapDistPct: c.lapDistPct, f2Time: c.f2Time })),
  };
}

// Run in the page (with frameOf passed as its text): the relative's rows and the frame.
function readRelative() {
  const text = (el, sel) => el.querySelector(sel).textContent;
  return {
    rows: Array.from(document.querySelectorAll('#rows > .hc-row'), (el) => (el.classList.contains('empty') ? null
      : { pos: text(el, '.hc-pos'), name: text(el, '.name'), rel: text(el, '.c-rel') })),
    player: Array.from(document.querySelectorAll('#rows > .hc-row')).findIndex((el) => el.classList.contains('is-player')),
  };
}

// Run in the page: the rival cards.
function readRivals() {
  const text = (el, sel) => el.querySelector(sel).textContent;
  return {
    cards: Array.from(document.querySelectorAll('#root > .card'), (el) => (el.classList.contains('empty') ? null : {
      pos: text(el, '.pos'), first: text(el, '.first'), sur: text(el, '.sn'), no: text(el, '.no'),
      gap: el.querySelector('.gap').firstChild ? el.querySelector('.gap').firstChild.textContent : '',
    })),
    me: Array.from(document.querySelectorAll('#root > .card')).findIndex((el) => el.classList.contains('me')),
  };
}

module.exports = { expectedRelative, expectedRivals, frameOf, readRelative, readRivals };
