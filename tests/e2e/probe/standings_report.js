// Test-only reporter of the standings tower, never part of the program's front end.
// Defines window.__standingsProbe.readTower(): what the tower shows, read from the document,
// with the frame the page last handled. In a desktop window (the test program
// halcyra-probe injects this script into widgets/standings.html between the runtime and
// the page's own script) it also reports on the console, which the host prints on standard
// output with HALCYRA_CONSOLE_TO_STDOUT=1:
//   "standings-report {tower}" when what is drawn changed, at most every 250 ms, and at
//   least every 2 s;
//   "standings-perf {frames, cars, mean, p50, p95, max}" every 5 s: the page's own work per
//   frame in ms, from a performance mark before the page's frame handler to a measure after
//   it with the layout it left forced (frame listeners run in the order they were added);
//   "standings-settings {maxRows, rows, got, at}" once the first frame handled after a
//   settings change is drawn: the stored rows setting, the car rows shown, when the change
//   reached the page and the time of the next animation frame (milliseconds since 1970, as
//   performance.timeOrigin + now).
(function () {
  'use strict';

  // Runs in the page: what the tower shows now, read from the document, with the frame the
  // page last handled. Rows and class headers are placed by a vertical transform; their
  // order on screen is the order of their target offsets.
  function readTower() {
    const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : '');
    const offset = (el) => {
      const m = /translateY\((-?[\d.]+)px\)/.exec(el.style.transform || '');
      return m ? Number(m[1]) : 0;
    };
    const placed = Array.from(document.querySelectorAll('#rows > .hc-row, #rows > .hc-classhead'))
      .map((el) => ({ el, y: offset(el) })).sort((a, b) => a.y - b.y);
    const blocks = [];
    for (const { el } of placed) {
      if (el.classList.contains('hc-classhead')) {
        blocks.push({ head: text(el.querySelector('.cn')), info: text(el.querySelector('.ci')), rows: [] });
        continue;
      }
      if (blocks.length === 0) blocks.push({ head: null, info: '', rows: [] });
      blocks[blocks.length - 1].rows.push({
        pos: text(el.querySelector('.c-pos')),
        name: text(el.querySelector('.name')),
        gap: text(el.querySelector('.c-gap')),
        flash: el.classList.contains('gain') ? 'gain' : el.classList.contains('loss') ? 'loss' : '',
      });
    }
    const f = window.HC && window.HC.frame;
    const frame = f && {
      sessionType: f.sessionType,
      player: { carIdx: f.player && f.player.carIdx },
      cars: (f.cars || []).map((c) => ({
        idx: c.idx, pos: c.pos, classPos: c.classPos, classId: c.classId, className: c.className, name: c.name,
        isPaceCar: c.isPaceCar, f2Time: c.f2Time, lap: c.lap, lapDistPct: c.lapDistPct, bestLap: c.bestLap,
      })),
    };
    // Where the title's text is drawn and where the header's items begin, in window pixels
    // (a desktop test looks there for pixels of an older, longer title).
    const box = (el) => {
      const r = el ? el.getBoundingClientRect() : { left: 0, right: 0, top: 0, bottom: 0 };
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    return {
      title: text(document.getElementById('title')),
      hidden: document.body.classList.contains('hc-hidden'),
      titleBox: box(document.getElementById('title')),
      itemsBox: box(document.getElementById('items')),
      gapHead: text(document.querySelector('#cols > .c-gap')),
      blocks,
      frame,
    };
  }

  window.__standingsProbe = { readTower };
  if (!window.HC || !window.__HALCYRA__) return;

  const START = 'hc-standings-frame-start';
  let durations = [];
  let lastPerf = performance.now();
  let lastReport = 0;
  let lastDrawn = '';
  let cars = 0;
  HC.onFrame(function () { performance.mark(START); });
  let settingsChanged = false;
  let settingsAt = 0;
  HC.onSettings(function () { settingsChanged = true; settingsAt = performance.timeOrigin + performance.now(); });

  function afterPage(frame) {
    document.getElementById('root').getBoundingClientRect();
    void document.body.offsetHeight;
    const measure = performance.measure('hc-standings-frame', START);
    durations.push(measure ? measure.duration : performance.now() - performance.getEntriesByName(START)[0].startTime);
    performance.clearMarks(START);
    performance.clearMeasures('hc-standings-frame');
    cars = Array.isArray(frame && frame.cars) ? frame.cars.length : 0;
    if (settingsChanged) {
      settingsChanged = false;
      const maxRows = HC.settings.standings.maxRows;
      const rows = document.querySelectorAll('#rows > .hc-row').length;
      requestAnimationFrame(function () {
        console.log('standings-settings ' + JSON.stringify({ maxRows, rows, got: settingsAt,
          at: performance.timeOrigin + performance.now() }));
      });
    }
    const now = performance.now();
    if (now - lastPerf >= 5000 && durations.length) {
      const s = durations.slice().sort((a, b) => a - b);
      const pick = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
      const mean = s.reduce((a, b) => a + b, 0) / s.length;
      console.log('standings-perf ' + JSON.stringify({ frames: s.length, cars, mean: +mean.toFixed(3),
        p50: +pick(0.5).toFixed(3), p95: +pick(0.95).toFixed(3), max: +s[s.length - 1].toFixed(3) }));
      durations = [];
      lastPerf = now;
    }
    if (now - lastReport < 250) return;
    const tower = readTower();
    const drawn = JSON.stringify([tower.title, tower.gapHead, tower.blocks, tower.hidden]);
    if (drawn === lastDrawn && now - lastReport < 2000) return;
    lastDrawn = drawn;
    lastReport = now;
    console.log('standings-report ' + JSON.stringify(tower));
  }
  document.addEventListener('DOMContentLoaded', function () { HC.onFrame(afterPage); });
})();
