// End-to-end support for the fuel and session widgets on the browser source: a recorder of
// every frame the page handled (an init script that listens after the page), what a
// viewer should see worked out from those frames and the widgets' rules with the default
// settings (not from the pages' code), and readers of what the pages drew.
'use strict';

// Installed before the page's scripts: once the page's own frame listener is in place, a
// listener after it keeps every frame the page handled, in order (the page may skip frames
// it is too late for, so the event stream's messages are not what it handled).
// window.__frames holds the player's fuel values of each frame and whether it came after a
// pause longer than the runtime's frame gap (HC.FRAME_GAP_MS), window.__lastFrame the whole
// last frame.
const FRAME_RECORDER_JS = `(() => {
  window.__frames = [];
  window.__lastFrame = null;
  let lastAt = null;
  addEventListener('DOMContentLoaded', () => {
    HC.onFrame((f) => {
      const p = f.player || {};
      const at = performance.now();
      window.__frames.push({ connected: f.connected, demo: f.demo, lap: p.lap, pct: p.lapDistPct, fuel: p.fuelLevel,
        pit: p.onPitRoad, lapsTotal: f.sessionLapsTotal, afterGap: lastAt !== null && at - lastAt > HC.FRAME_GAP_MS });
      lastAt = at;
      window.__lastFrame = f;
    });
  });
})();`;

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// The fuel widget's measurement over the frames a page handled, with the default settings
// (five laps averaged, decimals 2): a lap counts when the lap number moves on by one from
// a lap that began at the line, more than 0.05 L went and the line was not crossed on pit
// road, and no frame without a fuel level or pause in the frames came during it (nor, when
// the lap number moved on, just before the crossing). Also says what each line crossing
// was, so a test can tell that a stop was seen.
function fuelModel(frames, averageLaps = 5) {
  const history = [];
  const crossings = [];   // what each line crossing was: recorded, onPitRoad, fuelAdded or other
  let m = null;
  let last = null;
  let missed = false;     // frames went by unmeasured since the last measured one
  for (const f of frames) {
    if (f.afterGap) missed = true;
    if (!isNum(f.fuel)) { missed = true; continue; }
    last = f;
    if (!m) {
      m = { lap: f.lap, start: f.fuel, fromLine: false, refFuel: f.fuel, refPct: isNum(f.pct) ? f.pct : 0 };
      missed = false;
      continue;
    }
    if (missed) m.fromLine = false;
    const missedHere = missed;
    missed = false;
    if (f.lap === m.lap) continue;
    const used = m.start - f.fuel;
    if (m.fromLine && f.lap === m.lap + 1 && used > 0.05 && f.pit !== true) {
      history.push(used);
      if (history.length > 30) history.shift();
      crossings.push('recorded');
    } else {
      crossings.push(f.pit === true ? 'onPitRoad' : used <= 0.05 ? 'fuelAdded' : 'other');
    }
    m = { lap: f.lap, start: f.fuel, fromLine: !missedHere, refFuel: f.fuel, refPct: 0 };
  }
  if (!last) return null;
  const recent = history.slice(-Math.min(averageLaps, history.length));
  let avg = recent.length ? recent.reduce((a, b) => a + b, 0) / recent.length : 0;
  const pct = isNum(last.pct) ? last.pct : 0;
  if (avg === 0 && pct - m.refPct > 0.15 && m.refFuel > last.fuel) avg = (m.refFuel - last.fuel) / (pct - m.refPct);
  const max = history.length ? Math.max(...history) : avg;
  const newest = history.length ? history[history.length - 1] : avg;
  const fixed = (c) => (c > 0 ? c.toFixed(2) : '--');
  return {
    history, crossings,
    fuel: last.fuel.toFixed(2),
    labels: ['AVG ' + Math.max(1, recent.length), 'MAX', 'LAST'],
    perLap: [avg, max, newest].map(fixed),
    // Laps left in a lap-limited session (the header's LEFT item), else null.
    lapsLeft: isNum(last.lapsTotal) && last.lapsTotal !== 0
      ? Math.max(0, last.lapsTotal - (isNum(last.lap) ? last.lap : 0) + 1 - pct).toFixed(2) : null,
  };
}

// What the fuel page shows, with the frames it handled until then (one read in the page,
// so both belong to the same moment).
function readFuelPage() {
  const $ = (id) => document.getElementById(id);
  return {
    frames: window.__frames,
    fuel: $('fuel').textContent,
    cap: $('cap').textContent,
    items: $('items').textContent,
    labels: ['avg', 'max', 'last'].map((k) => $('row-' + k).children[0].textContent),
    perLap: ['avg', 'max', 'last'].map((k) => $('row-' + k).children[1].textContent),
  };
}

module.exports = { FRAME_RECORDER_JS, fuelModel, readFuelPage };
