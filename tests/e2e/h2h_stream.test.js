// Head to head as a browser source: the real program under Xvfb, its telemetry loop reading
// a generated race of 22 cars in two classes from halcyra-sim, and Chromium on
// "/widgets/h2h.html?stream" of the livestream server (the widget switched on in the
// page's own storage, in English and in Spanish). The two rows are the player and the
// rival the auto target gives for the frame the page last handled, worked out here from
// that frame; the newest lap column holds the lap times that frame carries; a qualifying
// session picks the rival by best lap.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { BINARY_DIR, createRun } = require('./support/processes');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');

const run = createRun('h2h-stream');
let sim;
let browser;
const pages = {};

// What the widget shows, with the frame it last handled (read in one go, so both belong
// together).
function readH2h() {
  const text = (el) => (el ? el.textContent : null);
  return {
    frame: window.HC && HC.frame,
    title: text(document.querySelector('#hd .t')),
    heads: Array.from(document.querySelectorAll('#hd .lap'), (h) => h.textContent),
    rows: Array.from(document.querySelectorAll('#rows .row'), (r) => ({
      me: r.classList.contains('me'),
      car: [r.querySelector('.p'), r.querySelector('.n'), r.querySelector('.no')].map(text).join(' '),
      cells: Array.from(r.querySelectorAll('.c'), (c) => (c.classList.contains('fast') ? '*' : '') + c.textContent),
    })),
    empty: text(document.querySelector('#rows .empty')),
  };
}

// The widget's rules with the default settings (auto target, four laps), from the frame
// alone: the running order of the player's class, the neighbours, the closer one (a tie to
// the car ahead), and the two rows in position order.
function expectedRows(frame) {
  const f2 = (car) => (typeof car.f2Time === 'number' ? car.f2Time : 0);
  const me = frame.cars.find((c) => c.idx === frame.player.carIdx);
  const racing = frame.cars.filter((c) => c.pos > 0 && c.isPaceCar !== true);
  const multi = new Set(racing.filter((c) => c.classId != null).map((c) => c.classId)).size > 1;
  const position = (c) => (multi ? c.classPos : c.pos);
  const order = racing.filter((c) => !multi || c.classId === me.classId).sort((a, b) => position(a) - position(b));
  const i = order.indexOf(me);
  const ahead = i > 0 ? order[i - 1] : null;
  const behind = i >= 0 && i + 1 < order.length ? order[i + 1] : null;
  const far = (car, d) => (car ? Math.abs(d) : Infinity);
  const rival = ahead && far(ahead, f2(me) - f2(ahead)) <= far(behind, behind && f2(behind) - f2(me)) ? ahead : behind;
  const label = (c) => {
    const words = c.name.trim().split(/\s+/);
    return `P${position(c) > 0 ? position(c) : '–'} ${(words.length > 1 ? words.slice(1).join(' ') : words[0]).toUpperCase()} ${c.number}`;
  };
  const rows = [{ me: true, car: label(me), lap: me.lap, last: me.lastLap }];
  if (rival) {
    const row = { me: false, car: label(rival), lap: rival.lap, last: rival.lastLap };
    if (position(rival) < position(me)) rows.unshift(row); else rows.push(row);
  }
  return { rows, empty: rival ? null : 'No rival close to you' };
}

const lapText = (s) => `${Math.floor(s / 60)}:${(s - Math.floor(s / 60) * 60).toFixed(3).padStart(6, '0')}`;

// The rows drawn for the frame handled, and, when both cars are on the same lap with a
// time for the lap before, that lap as the newest column with its two cells.
function assertMatchesFrame(shown, words) {
  const want = expectedRows(shown.frame);
  assert.deepStrictEqual(shown.rows.map(({ me, car }) => ({ me, car })), want.rows.map(({ me, car }) => ({ me, car })));
  assert.strictEqual(shown.empty, want.empty === null ? null : words.empty);
  assert.strictEqual(shown.title, words.title);
  const numbers = shown.heads.filter((h) => h !== '').map((h) => Number(h.slice(words.lap.length + 1)));
  assert.deepStrictEqual(numbers, numbers.slice().sort((a, b) => a - b), 'lap columns in ascending order');
  for (const h of shown.heads.filter((x) => x !== '')) assert.ok(h.startsWith(words.lap + ' '), h);
  const [a, b] = want.rows;
  if (b && a.lap === b.lap && a.last > 0 && b.last > 0) {
    const k = numbers.length - 1;
    assert.strictEqual(numbers[k], a.lap - 1, 'the newest column is the lap both cars completed last');
    const cell = (x, y) => (x < y ? `*−${(y - x).toFixed(3)}` : lapText(x));
    assert.deepStrictEqual(shown.rows.map((r) => r.cells[k]), [cell(a.last, b.last), cell(b.last, a.last)]);
  }
  return want;
}

// Waits for a frame on which the player and the rival are on one lap (the newest column
// then follows from the frame), and checks it.
async function checkNow(page, words) {
  const handle = await page.waitForFunction(`(() => {
    const shown = (${readH2h})();
    if (!shown.frame || shown.frame.connected !== true || shown.rows.length === 0) return null;
    const laps = shown.rows.map((r) => shown.frame.cars.find((c) => r.car.endsWith(' ' + c.number) && r.car.startsWith('P')));
    return laps.every((c) => c && c.lap === laps[0].lap) ? shown : null;
  })()`, null, { timeout: 30000, polling: 100 });
  return assertMatchesFrame(await handle.jsonValue(), words);
}

const WORDS = {
  en: { title: 'LAST 4 LAPS', lap: 'LAP', empty: 'No rival close to you' },
  es: { title: 'ÚLTIMAS 4 VUELTAS', lap: 'VUELTA', empty: 'Ningún rival cerca de ti' },
};

before(async () => {
  await run.isolate();
  await run.display();
  sim = await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '913']);
  // The livestream side of the program without its overlay manager, which would push one
  // settings record to every page: each page here keeps the record of its own storage.
  await run.program(path.join(BINARY_DIR, 'tools', 'halcyra-stream-harness'));
  browser = await launch();
  for (const language of ['en', 'es']) {
    const record = { general: { language }, h2h: { enabled: true } };
    pages[language] = await openStreamPage(browser, run, 'h2h', {
      viewport: { width: 700, height: 200 },
      init: [`localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify(record))})`],
      until: () => window.HC && HC.frame && HC.frame.connected === true && document.querySelectorAll('#rows .row').length > 0,
      awaiting: 'show rows of a connected frame',
    });
  }
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('a race: the player and the closer of the cars around it, in position order, with their lap times', async () => {
  for (const language of ['en', 'es']) {
    const want = await checkNow(pages[language], WORDS[language]);
    assert.strictEqual(want.rows.length, 2, 'the player has a car around it');
    await saveShot(pages[language], `h2h-race-${language}`);
  }
});

test('the rows follow the race: a later frame, after more laps, still matches', async () => {
  const page = pages.en;
  const first = await page.evaluate(readH2h);
  await page.waitForFunction((t) => HC.frame.sessionTimeOfDay > t + 20, first.frame.sessionTimeOfDay, { timeout: 60000 });
  await checkNow(page, WORDS.en);
});

test('qualifying: before the player\'s first timed lap no rival, then the neighbour closest on best lap', async () => {
  await sim.command('session qualifying');
  // The player and another car of its class with a timed lap.
  const placed = () => {
    const f = HC.frame;
    const me = f && f.sessionType === 'QUALIFY' && f.cars.find((c) => c.idx === f.player.carIdx);
    return me && me.pos > 0 && f.cars.filter((c) => c.pos > 0 && c.classId === me.classId).length >= 2;
  };
  await pages.en.waitForFunction(() => HC.frame && HC.frame.sessionType === 'QUALIFY', null, { timeout: 10000 });
  await checkNow(pages.en, WORDS.en);
  for (const language of ['en', 'es']) {
    await pages[language].waitForFunction(placed, null, { timeout: 120000 });
    assert.strictEqual((await checkNow(pages[language], WORDS[language])).rows.length, 2);
    await saveShot(pages[language], `h2h-qualifying-${language}`);
  }
  for (const language of ['en', 'es']) assert.deepStrictEqual(pages[language].errors, [], 'no page error');
});
