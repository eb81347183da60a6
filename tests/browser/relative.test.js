'use strict';
// The relative in Chromium, in stream mode, fed hand-made frames and settings over a test
// event stream: blank padding and rebuilds, lapping and lapped colours, pit rows,
// positions, header and footer, widths, frame texts holding markup. Which cars fill the
// rows and in what order is tested without a browser in tests/js/relative_view.test.js.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar } = require('./support/stream_stage');
const { openWidget, closing, writtenDuring } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the relative shows, top to bottom.
function readRelative() {
  const text = (el, sel) => { const c = el.querySelector(sel); return c ? c.textContent : undefined; };
  const root = document.getElementById('root');
  const foot = document.getElementById('foot');
  return {
    rows: Array.from(document.getElementById('rows').children, (el) => ({
      cls: el.className, empty: el.classList.contains('empty'),
      pos: text(el, '.hc-pos'), num: text(el, '.c-num'), name: text(el, '.name'), tags: text(el, '.tags'),
      rel: text(el, '.c-rel'), pits: text(el, '.c-pits'),
    })),
    colHeads: Array.from(document.getElementById('cols').children, (s) => s.className + ':' + s.textContent),
    title: document.querySelector('#head .title').textContent,
    items: document.getElementById('items').textContent,
    footItems: document.getElementById('footItems').textContent,
    footDisplay: getComputedStyle(foot).display,
    display: root.style.display,
    width: root.style.width,
  };
}
// Shown rows: '-' for a blank row, else the car's number without "#" and its relative time.
const shape = (shown) => shown.rows.map((r) => (r.empty ? '-' : `${r.num.slice(1)} ${r.rel}`));

const openRelative = () => openWidget(browser, 'relative', { read: readRelative, viewport: { width: 1000, height: 700 }, deviceScaleFactor: 1 });

// The player is car 0; the others are [idx, lap fraction, more fields].
function onTrack(playerPct, others, playerFields = {}) {
  return [makeCar(0, Object.assign({ lapDistPct: playerPct }, playerFields)),
    ...others.map(([idx, pct, more]) => makeCar(idx, Object.assign({ lapDistPct: pct }, more)))];
}

describe('padding, rebuilds and frames without a player', () => {
  test('blank rows keep the player\'s row in place; changing the row counts rebuilds at once', async () => {
    await closing(openRelative(), async (rel) => {
      rel.settings({ carsAhead: 3, carsBehind: 1 });
      let shown = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6], [2, 0.4], [3, 0.3]]) });
      assert.deepEqual(shape(shown), ['-', '-', '1 +10.0', '0 0.0', '2 -10.0']);
      rel.settings({ carsAhead: 1, carsBehind: 3 });
      shown = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6], [2, 0.4], [3, 0.3]]) });
      assert.deepEqual(shape(shown), ['1 +10.0', '0 0.0', '2 -10.0', '3 -20.0', '-']);
      // A blank row hides its cells and keeps its height and background.
      const blank = await rel.page.evaluate(() => {
        const row = document.querySelector('#rows > .hc-row.empty');
        return { height: row.offsetHeight, bg: getComputedStyle(row).backgroundColor,
          cells: [...row.children].map((c) => getComputedStyle(c).visibility) };
      });
      assert.equal(blank.height, 24);
      assert.notEqual(blank.bg, 'rgba(0, 0, 0, 0)');
      assert.ok(blank.cells.length > 0 && blank.cells.every((v) => v === 'hidden'));
    });
  });

  test('before a player car: title only; frames without one, the disconnected frame too, change nothing', async () => {
    await closing(openRelative(), async (rel) => {
      rel.settings({ carsAhead: 1, carsBehind: 1 });
      const noPlayer = await rel.frame({ playerIdx: 9, cars: onTrack(0.5, [[1, 0.6]]) });
      assert.deepEqual(noPlayer.rows, []);
      assert.deepEqual(noPlayer.colHeads, []);
      assert.equal(noPlayer.title, 'RELATIVE');
      const drawn = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6], [2, 0.4]]) });
      assert.deepEqual(shape(drawn), ['1 +10.0', '0 0.0', '2 -10.0']);
      await rel.frame({ playerIdx: 9, cars: onTrack(0.5, [[1, 0.9]]) });
      assert.deepEqual(await rel.read(), drawn);
      await rel.disconnected();
      assert.deepEqual(await rel.read(), drawn);
    });
  });

  test('a frame that changes nothing writes nothing; a new live delta rewrites its own item only', async () => {
    await closing(openRelative(), async (rel) => {
      // Every kind of cell, a pit tag and badge; no item that follows the clock (stint, clock).
      rel.settings({ showPitStops: true, showBestLap: true, fastestLap: 'end', footerItems: ['laps', 'time', 'incidents'] },
        {}, { mates: [{ name: 'Driver 2', color: '#FF0000' }] });
      const frame = { playerIdx: 0, cars: onTrack(0.5, [[1, 0.6, { onPit: true, bestLap: 90 }], [2, 0.4, { lastLap: 91 }]]) };
      await rel.frame(frame);
      // The program ships no brand logos: each logo falls back to its text badge first.
      await rel.page.waitForFunction(() => [...document.querySelectorAll('#rows .hc-logo')].every((l) => l.classList.contains('nologo')));
      assert.deepEqual(await writtenDuring(rel.page, () => rel.frame(frame)), []);
      // The default header: strength of field and live delta; only the delta changes.
      let later;
      const delta = Object.assign({ player: { deltaBest: -0.31 } }, frame);
      assert.deepEqual(await writtenDuring(rel.page, async () => { later = await rel.frame(delta); }), ['childList hc-slot']);
      assert.match(later.items, /^SOF \d\.\dk-0\.31$/);
    });
  });

  test('a disabled widget hides its root and keeps its rows', async () => {
    await closing(openRelative(), async (rel) => {
      rel.settings({ carsAhead: 1, carsBehind: 1 });
      await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]) });
      rel.settings({ carsAhead: 1, carsBehind: 1, enabled: false });
      const hidden = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[2, 0.6]]) });
      assert.equal(hidden.display, 'none');
      assert.deepEqual(shape(hidden), ['1 +10.0', '0 0.0', '-']);
    });
  });
});

describe('row colours, classes and cells', () => {
  const LAPPING = 'rgb(255, 122, 107)';
  const LAPPED = 'rgb(109, 178, 255)';
  // Colours of name, position and relative time of each row, top to bottom.
  const colours = () => Array.from(document.querySelectorAll('#rows > .hc-row'), (row) => ({
    num: row.querySelector('.c-num').textContent,
    colours: ['.name', '.hc-pos', '.c-rel'].map((s) => getComputedStyle(row.querySelector(s)).color),
    opacity: [...row.children].map((c) => getComputedStyle(c).opacity),
  }));
  let rel;
  before(async () => { rel = await openRelative(); });
  after(async () => { await rel.close(); });

  test('more than half a lap ahead laps the player, more than half a lap behind is lapped', async () => {
    rel.settings({ carsAhead: 3, carsBehind: 3 });
    // Player on lap 5 at 0.5. Race distance of each car against the player's 5.5:
    const others = [
      [1, 0.6, { lap: 6 }],   // +1.1, 0.1 ahead on track: lapping
      [2, 0.9, { lap: 4 }],   // -0.6, 0.4 ahead on track: lapped
      [3, 0.7, { lap: 5 }],   // +0.2: normal
      [4, 0.4, { lap: 4 }],   // -1.1, behind on track: lapped
      [5, 0.0, { lap: 6 }],   // +0.5 exactly: normal
      [6, 0.2, { lap: 6 }],   // +0.7, 0.3 behind on track: lapping
    ];
    const shown = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, others, { lap: 5 }) });
    assert.deepEqual(shape(shown), ['2 +40.0', '3 +20.0', '1 +10.0', '0 0.0', '4 -10.0', '6 -30.0', '5 -50.0']);
    const laps = shown.rows.map((r) => (r.cls.includes('ahead-lap') ? 'ahead' : r.cls.includes('behind-lap') ? 'behind' : ''));
    assert.deepEqual(laps, ['behind', '', 'ahead', '', 'behind', 'ahead', '']);
    const looks = await rel.page.evaluate(colours);
    const normal = looks[1].colours;
    assert.ok(!normal.includes(LAPPING) && !normal.includes(LAPPED));
    for (const [i, kind] of laps.entries()) {
      if (i === 3) continue;   // the player's own row
      const want = kind === 'ahead' ? LAPPING : kind === 'behind' ? LAPPED : null;
      for (const c of looks[i].colours) assert.equal(c, want || normal[looks[i].colours.indexOf(c)], `row ${i}`);
    }
    assert.equal(looks[3].colours[2], 'rgb(255, 255, 255)', 'the player\'s time is white');
  });

  test('the player\'s row reads 0.0 and is never coloured as lapped or lapping', async () => {
    rel.settings({ carsAhead: 1, carsBehind: 1 });
    const shown = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6, { lap: 9 }]], { lap: 2 }) });
    assert.equal(shown.rows[1].rel, '0.0');
    assert.ok(!/lap/.test(shown.rows[1].cls.replace('hc-row', '')), shown.rows[1].cls);
    assert.ok(shown.rows[0].cls.includes('ahead-lap'));
  });

  test('cars on pit road are listed dimmed with the PIT tag; the pit column follows the first stop', async () => {
    rel.settings({ carsAhead: 2, carsBehind: 1, showPitStops: true });
    const before = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6], [2, 0.4]]) });
    assert.ok(!before.colHeads.some((h) => h.startsWith('c-pits')), 'no pit column before a stop');
    const inPit = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6, { onPit: true, lap: 12 }], [2, 0.4]]) });
    assert.ok(inPit.colHeads.includes('c-pits:PIT'));
    const row = inPit.rows.find((r) => r.num === '#1');
    assert.ok(row.cls.includes('in-pit'));
    assert.equal(row.tags, 'PIT');
    assert.equal(row.pits, 'L12');
    const looks = await rel.page.evaluate(colours);
    assert.ok(looks.find((l) => l.num === '#1').opacity.every((o) => o === '0.55'));
    assert.ok(looks.find((l) => l.num === '#2').opacity.every((o) => o === '1'));
    rel.settings({ carsAhead: 2, carsBehind: 1, showPitStops: true }, { language: 'es' });
    const es = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6, { onPit: true, lap: 12 }], [2, 0.4]]) });
    assert.equal(es.title, 'RELATIVO');
    assert.ok(es.colHeads.includes('c-pits:BOX'));
    assert.equal(es.rows.find((r) => r.num === '#1').tags, 'BOX');
    assert.equal(es.rows.find((r) => r.num === '#1').pits, 'V12');
  });

  test('positions, leaders, fastest lap and rating changes', async () => {
    rel.settings({ carsAhead: 2, carsBehind: 2, showBestLap: true, fastestLap: 'end' });
    const cars = onTrack(0.5, [
      [1, 0.6, { pos: 1, classPos: 1, bestLap: 91 }],
      [2, 0.7, { pos: 0, classPos: 0, bestLap: 80, iRating: 3000 }],   // no position: not leader, fastest or rated
      [3, 0.4, { pos: 3, classPos: 2, bestLap: 92 }],
    ], { pos: 2, classPos: 2 });
    const shown = await rel.frame({ playerIdx: 0, cars });
    assert.deepEqual(shown.rows.map((r) => r.pos), ['–', '1', '2', '3', '']);
    assert.deepEqual(shown.rows.map((r) => r.cls.includes('leader')), [false, true, false, false, false]);
    const cells = await rel.page.evaluate(() => Array.from(document.querySelectorAll('#rows > .hc-row:not(.empty)'), (row) => ({
      best: row.querySelector('.c-best').className, fl: row.querySelectorAll('.c-fl .hc-fl').length,
      irc: row.querySelector('.c-irc').className + ':' + row.querySelector('.c-irc').textContent,
    })));
    assert.deepEqual(cells.map((c) => c.best), ['c-best num', 'c-best num sb', 'c-best num', 'c-best num']);
    assert.deepEqual(cells.map((c) => c.fl), [0, 1, 0, 0]);
    assert.equal(cells[0].irc, 'c-irc num dim:');
    assert.ok(cells.slice(1).every((c) => /^c-irc num (up|down|dim):[+-]?\d+$/.test(c.irc)), JSON.stringify(cells));
    await rel.frame({ sessionType: 'QUALIFY', playerIdx: 0, cars });
    const qualiIrc = await rel.page.evaluate(() => Array.from(document.querySelectorAll('#rows > .hc-row:not(.empty) .c-irc'), (c) => c.textContent));
    assert.deepEqual(qualiIrc, ['', '', '', ''], 'no rating changes outside a race');
  });

  test('multiclass: class positions and car numbers in the class colour; single class: overall, normal colour', async () => {
    rel.settings({ carsAhead: 1, carsBehind: 1 });
    const multi = onTrack(0.5, [[1, 0.6, { classId: 2, classColor: '#4DA3FF', pos: 1, classPos: 1 }]],
      { pos: 4, classPos: 3, classColor: '#FFB547' });
    await rel.frame({ playerIdx: 0, cars: multi });
    const numbers = () => rel.page.evaluate(() => Array.from(document.querySelectorAll('#rows > .hc-row:not(.empty)'), (row) =>
      [row.querySelector('.hc-pos').textContent, getComputedStyle(row.querySelector('.c-num')).color]));
    assert.deepEqual(await numbers(), [['1', 'rgb(77, 163, 255)'], ['3', 'rgb(255, 181, 71)']]);
    const single = onTrack(0.5, [[1, 0.6, { pos: 1, classPos: 1 }]], { pos: 4, classPos: 3 });
    await rel.frame({ playerIdx: 0, cars: single });
    assert.deepEqual(await numbers(), [['1', 'rgb(185, 192, 204)'], ['4', 'rgb(185, 192, 204)']]);
  });
});

describe('header, footer and widths', () => {
  test('items, the stint time, a hidden empty footer, and items that widen the root', async () => {
    await closing(openRelative(), async (rel) => {
      rel.settings({ carsAhead: 1, carsBehind: 1 });
      const shown = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]), root: { sessionLapsTotal: 20 } });
      // 20 px padding + pos 30, num 38, brand 34, driver 140, tyre 26, lic 50, ir 42, irc 40, last 68, rel 56
      assert.equal(shown.width, '544px');
      assert.match(shown.items, /^SOF \d\.\dk\+0\.20$/);
      assert.match(shown.footItems, /^LAP 5\/20\d:\d\d30:00\/1h2x\/17$/);
      assert.equal(shown.footDisplay, 'flex');
      rel.settings({ carsAhead: 1, carsBehind: 1, footerItems: ['humidity', 'stint'], headerItems: [] });
      const pit = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]), player: { onPitRoad: true }, root: { humidity: null } });
      assert.equal(pit.footItems, '0:00', 'the stint time is 0 on pit road');
      rel.settings({ carsAhead: 1, carsBehind: 1, footerItems: ['wetness', 'unknown'], headerItems: [] });
      const none = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]), root: { trackWetness: 0 } });
      assert.equal(none.footDisplay, 'none');
      rel.settings({ carsAhead: 1, carsBehind: 1, showCarLogo: false, showTyre: false, showLicense: false, showIRating: false,
        showIRChange: false, showLastLap: false, showCarNumber: false,
        footerItems: ['laps', 'time', 'sof', 'delta', 'cars', 'trackTemp', 'airTemp', 'humidity', 'incidents', 'stint', 'clock'] });
      const wide = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]) });
      const m = await rel.page.evaluate(() => {
        const foot = document.getElementById('foot');
        const items = document.getElementById('footItems');
        return { gap: foot.offsetWidth - (items.offsetLeft + items.offsetWidth), overflow: foot.scrollWidth > foot.clientWidth };
      });
      assert.ok(parseFloat(wide.width) > 20 + 30 + 140 + 56, `widened (${wide.width})`);
      assert.equal(m.overflow, false);
      assert.ok(m.gap >= 9 && m.gap <= 11, `end padding kept (${m.gap})`);
    });
  });

  test('full names widen the driver column; the fastest-lap column comes last', async () => {
    await closing(openRelative(), async (rel) => {
      rel.settings({ nameFormat: 'full', fastestLap: 'end', headerItems: [], footerItems: [] });
      const shown = await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6]]) });
      assert.equal(shown.width, 544 + 40 + 24 + 'px');
      assert.equal(shown.colHeads[shown.colHeads.length - 1], 'c-fl:');
    });
  });
});

describe('heads and tags that meet', () => {
  test('the position head after the best lap keeps its gap; a long team name leaves the driver room', async () => {
    await closing(openRelative(), async (rel) => {
      const name = 'Lucas Moreau';
      rel.settings({ carsAhead: 1, carsBehind: 1, showBestLap: true, headerItems: [], footerItems: [],
        columns: ['num', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pos', 'pits', 'rel'] }, { language: 'es' },
      { teams: [{ id: 't', name: 'Endurance Racing Team of the North Sea Coast', tag: '', color: '#3EA2FF', members: [name] }] });
      await rel.frame({ playerIdx: 0, cars: onTrack(0.5, [[1, 0.6, { name }]]) });
      const m = await rel.page.evaluate(() => {
        const textBox = (el) => { const r = document.createRange(); r.selectNodeContents(el); return r.getBoundingClientRect(); };
        const best = textBox(document.querySelector('#cols > .c-best'));
        const pos = textBox(document.querySelector('#cols > .c-pos'));
        const row = Array.from(document.querySelectorAll('#rows > .hc-row')).find((r) => r.querySelector('.hc-team'));
        const cell = row.querySelector('.c-driver').getBoundingClientRect();
        return { heads: [document.querySelector('#cols > .c-best').textContent, document.querySelector('#cols > .c-pos').textContent],
          gap: pos.left - best.right, name: [row.querySelector('.name').textContent, row.querySelector('.name').clientWidth >= row.querySelector('.name').scrollWidth],
          tagInside: row.querySelector('.hc-team').getBoundingClientRect().right <= cell.right + 0.5 };
      });
      assert.deepEqual(m.heads, ['MEJOR', 'POS']);
      assert.ok(m.gap >= 3, `the two heads stand apart (${m.gap} px)`);
      assert.deepEqual(m.name, ['L. MOREAU', true], 'the driver\'s name is shown whole beside the team');
      assert.equal(m.tagInside, true);
    });
  });
});

describe('frame texts', () => {
  test('names, numbers and car names holding markup are shown as text', async () => {
    await closing(openRelative(), async (rel) => {
      rel.settings({ carsAhead: 1, carsBehind: 1, nameFormat: 'full' }, {},
        { mates: [{ name: 'Ann <img src=x onerror="window.__pwned=1">', color: '"><b>x</b>', note: '<script>window.__pwned=5</script>' }] });
      const cars = onTrack(0.5, [
        [1, 0.6, { name: 'Ann <img src=x onerror="window.__pwned=1">', classColor: '"><b>x</b>' }],
        [2, 0.4, { name: 'Bob "q" & <b>bold</b>', number: '"><img src=x onerror="window.__pwned=2">',
          carName: '"><img src=x onerror="window.__pwned=3">' }],
      ]);
      const shown = await rel.frame({ playerIdx: 0, cars });
      assert.equal(shown.rows[0].name, 'ANN <IMG SRC=X ONERROR="WINDOW.__PWNED=1">');
      assert.equal(shown.rows[2].name, 'BOB "Q" & <B>BOLD</B>');
      assert.equal(shown.rows[2].num, '#"><img src=x onerror="window.__pwned=2">');
      const injected = await rel.page.evaluate(() => ({
        pwned: window.__pwned,
        mates: document.querySelectorAll('#rows .hc-mate').length,
        foreign: Array.from(document.querySelectorAll('#rows img, #rows b, #rows script'))
          .filter((el) => !el.closest('.hc-logo, .hc-fl, .lic-cell') && !el.classList.contains('hc-tyre'))
          .map((el) => el.outerHTML),
      }));
      assert.deepEqual(injected, { pwned: undefined, mates: 1, foreign: [] });
    });
  });
});
