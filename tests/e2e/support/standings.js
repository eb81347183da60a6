// End-to-end support for the standings tower: what a viewer should see for a frame,
// worked out from the frame and the widget's rules with the default settings (not from the
// page's code), and the comparison with what the page drew.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// The standings defaults that decide which rows show.
const DEFAULTS = { classFilter: 'grouped', maxRows: 20, fixedTop: 3, otherClassRows: 3 };

const TITLES = { QUALIFY: 'QUALIFYING', PRACTICE: 'PRACTICE', WARMUP: 'WARMUP' };

// "I. LASTNAME" as the default name format writes it.
function initialName(full) {
  const words = String(full || '').replace(/\s+/g, ' ').trim().split(' ').filter(Boolean);
  if (words.length === 0) return '';
  if (words.length === 1) return words[0].toUpperCase();
  return (Array.from(words[0])[0] + '. ' + words.slice(1).join(' ')).toUpperCase();
}

// A lap time: m:ss.fff (seconds rounded as toFixed does; 59.9996 s carries into a minute).
function lapText(sec) {
  if (typeof sec !== 'number' || !(sec > 0)) return '--:--.---';
  let m = Math.floor(sec / 60);
  let rest = (sec - m * 60).toFixed(3);
  if (rest === '60.000') { m += 1; rest = '0.000'; }
  return `${m}:${rest.padStart(6, '0')}`;
}

// A time difference: "+" (or one "-" when below zero), seconds with three decimals, from
// a minute on as a lap time.
function gapText(d) {
  if (typeof d !== 'number' || !Number.isFinite(d)) return '';
  const abs = Math.abs(d);
  const body = abs >= 60 || abs.toFixed(3) === '60.000' ? lapText(abs) : abs.toFixed(3);
  return (d < 0 && body !== '0.000' ? '-' : '+') + body;
}

const f2 = (car) => (typeof car.f2Time === 'number' ? car.f2Time : 0);
const classKey = (car) => (car.classPos > 0 ? car.classPos : car.pos);

// The rows of one block: the first `top` cars, then a window of the rest around the player.
function chooseRows(cars, budget, top, playerIdx) {
  if (cars.length <= budget) return cars.slice();
  const head = Math.min(top, budget);
  const room = budget - head;
  const rest = cars.slice(head);
  const p = Math.max(0, rest.findIndex((c) => c.idx === playerIdx));
  const start = Math.max(0, Math.min(p - Math.floor(room / 2), rest.length - room));
  return cars.slice(0, head).concat(rest.slice(start, start + room));
}

// What the tower shows for `frame`: { title, gapHead, blocks: [{ head, rows }] }, each row
// { pos, name, gap } as texts; `gapMode` is "interval" or "gap" (races only).
function expectedTower(frame, gapMode, cfg = DEFAULTS) {
  const race = frame.sessionType === 'RACE';
  const playerIdx = frame.player && frame.player.carIdx;
  const field = (frame.cars || []).filter((c) => c.pos > 0 && c.isPaceCar !== true).sort((a, b) => a.pos - b.pos);
  const me = field.find((c) => c.idx === playerIdx) || (frame.cars || []).find((c) => c.idx === playerIdx);
  const classIds = new Set(field.filter((c) => c.classId != null).map((c) => c.classId));
  let mode = classIds.size > 1 ? cfg.classFilter : 'all';
  if (mode === 'mine' && (!me || me.classId == null)) mode = 'all';
  const byClass = (cars) => cars.slice().sort((a, b) => classKey(a) - classKey(b));
  let blocks;
  if (mode === 'grouped') {
    const order = [];
    for (const car of field) if (!order.includes(car.classId)) order.push(car.classId);
    blocks = order.map((id) => ({ header: true, cars: byClass(field.filter((c) => c.classId === id)) }));
  } else if (mode === 'mine') {
    blocks = [{ header: false, cars: byClass(field.filter((c) => c.classId === me.classId)) }];
  } else {
    blocks = [{ header: false, cars: field }];
  }
  const out = [];
  for (const block of blocks) {
    const mine = block.cars.some((c) => c.idx === playerIdx);
    const budget = !block.header || mine || blocks.length === 1 ? cfg.maxRows : cfg.otherClassRows;
    const top = block.header && !mine ? budget : cfg.fixedTop;
    const leader = block.cars[0];
    const timed = block.cars.filter((c) => typeof c.bestLap === 'number' && c.bestLap > 0);
    const fastest = timed.reduce((best, c) => (!best || c.bestLap < best.bestLap ? c : best), null);
    const rows = chooseRows(block.cars, budget, top, playerIdx).map((car) => {
      let gap = '';
      if (!race) {
        if (car === leader) gap = lapText(car.bestLap);
        else if (typeof car.bestLap === 'number' && car.bestLap > 0 && fastest) gap = gapText(car.bestLap - fastest.bestLap);
      } else if (car === leader) {
        gap = 'LEADER';
      } else if (gapMode === 'interval') {
        gap = gapText(f2(car) - f2(block.cars[block.cars.indexOf(car) - 1]));
      } else {
        let down = (leader.lap | 0) - (car.lap | 0);
        if (car.lapDistPct > leader.lapDistPct) down -= 1;
        gap = down >= 1 ? `+${down}L` : gapText(f2(car) - f2(leader));
      }
      const pos = mode === 'all' ? car.pos : classKey(car);
      return { pos: String(pos), name: initialName(car.name), gap };
    });
    const head = block.header ? (leader.className || `Class ${leader.classId}`) : null;
    out.push({ head, rows });
  }
  if (field.length === 0) out.length = 0;
  return {
    title: TITLES[frame.sessionType] || 'RACE',
    gapHead: !race ? 'TO POLE' : gapMode === 'gap' ? 'GAP' : 'INTERVAL',
    blocks: out,
  };
}

// The drawn tower without what the expectation does not hold (class information, flashes).
function plain(tower) {
  return {
    title: tower.title,
    gapHead: tower.gapHead,
    blocks: tower.blocks.map((b) => ({ head: b.head, rows: b.rows.map(({ pos, name, gap }) => ({ pos, name, gap })) })),
  };
}

// The shown order as one text (car names, top to bottom), to notice a change.
const orderOf = (tower) => tower.blocks.map((b) => b.rows.map((r) => r.name).join(',')).join('|');

// The page's gap mode as its column head names it.
const gapModeOf = (tower) => (tower.gapHead === 'GAP' ? 'gap' : 'interval');

// The test-only reporter (tests/e2e/probe/standings_report.js): injected by the probe
// program into its desktop page, and into Chromium's page by the browser tests, where it
// gives window.__standingsProbe.readTower().
const REPORTER_JS = fs.readFileSync(path.join(__dirname, '..', 'probe', 'standings_report.js'), 'utf8');
const readTower = () => window.__standingsProbe.readTower();

module.exports = { DEFAULTS, expectedTower, readTower, plain, orderOf, gapModeOf, initialName, gapText, lapText,
  REPORTER_JS };
