'use strict';
// The session info widget in Chromium, in stream mode, fed hand-made frames and settings
// over a test event stream: the title and track, every row key with its value, rows
// striped by their place in the chosen list, the class rules of position and strength of
// field, frame texts as text, and frames that must change nothing.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar, DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

function readSession() {
  return {
    display: document.getElementById('root').style.display,
    title: document.getElementById('title').textContent,
    track: document.getElementById('track').textContent,
    rows: Array.from(document.getElementById('rows').children, (r) => ({
      label: r.querySelector('.lbl').textContent, value: r.querySelector('.val').textContent, alt: r.classList.contains('alt'),
    })),
    icons: document.querySelectorAll('#rows svg, #rows .hc-info').length,
    striped: document.body.classList.contains('rows-striped'),
  };
}

async function openSession(section = {}, general = {}, { clock = false } = {}) {
  const widget = await openWidget(browser, 'session', { viewport: { width: 600, height: 500 }, clock });
  widget.settings(Object.assign({ enabled: true }, section), general);
  widget.read = () => widget.page.evaluate(readSession);
  return widget;
}

// Three GT3 cars of 2000, 1000 and 1500 (strength 1464) and two GT4 cars of 3000 (the
// whole field: 1963), and a pace car.
const twoClasses = () => [
  makeCar(0, { classId: 1, pos: 1, classPos: 1, iRating: 2000 }),
  makeCar(1, { classId: 2, pos: 2, classPos: 1, iRating: 3000 }),
  makeCar(2, { classId: 1, pos: 3, classPos: 2, iRating: 1000 }),
  makeCar(3, { classId: 2, pos: 4, classPos: 2, iRating: 3000 }),
  makeCar(4, { classId: 1, pos: 5, classPos: 3, iRating: 1500, isPaceCar: false }),
  makeCar(5, { isPaceCar: true, classId: 9, pos: 0, classPos: 0, iRating: 0 }),
];
const oneClass = () => [0, 1, 2].map((i) => makeCar(i, { iRating: 1500 }));

describe('rows and their stripes', () => {
  let session;
  before(async () => { session = await openSession(); });
  after(async () => { await session.close(); });

  // The alternate background follows a key's place in the list, keys without a row
  // included.
  const cases = [
    { name: 'time, position, sof with an empty position: two rows at indexes 0 and 2, neither striped',
      rows: ['time', 'position', 'sof'], player: 63, expect: [['Session time', false], ['SoF', false]] },
    { name: 'every key with a value: odd indexes striped',
      rows: ['time', 'laps', 'position', 'sof'], player: 1, expect: [['Session time', false], ['Laps', true], ['Position', false], ['SoF', true]] },
    { name: 'an unknown key gives no row but keeps its place',
      rows: ['laps', 'nonsense', 'position', '__proto__', 'sof'], player: 1, expect: [['Laps', false], ['Position', false], ['SoF', false]] },
    { name: 'no best lap yet: the key gives no row',
      rows: ['bestLap', 'laps', 'lastLap', 'cars'], player: 1, expect: [['Laps', true], ['Cars', true]] },
    { name: 'a list that is no list: no rows', rows: 'time', player: 1, expect: [] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      session.settings({ enabled: true, rows: c.rows });
      await session.frame({}, { playerIdx: c.player, cars: oneClass() });
      const shown = await session.read();
      assert.deepEqual(shown.rows.map((r) => [r.label, r.alt]), c.expect);
    });
  }

  test('rowStyle "solid" switches the stripes off, anything else on', async () => {
    session.settings({ enabled: true, rowStyle: 'solid' });
    await session.frame({}, { cars: oneClass() });
    assert.equal((await session.read()).striped, false);
    session.settings({ enabled: true, rowStyle: 'zebra' });
    await session.frame({}, { cars: oneClass() });
    assert.equal((await session.read()).striped, true);
  });
});

describe('values', () => {
  let session;
  // The page clock in the test's hands, for the stint time.
  before(async () => { session = await openSession({}, {}, { clock: true }); });
  after(async () => { await session.close(); });

  const ALL = ['time', 'laps', 'position', 'bestLap', 'lastLap', 'delta', 'sof', 'cars', 'trackTemp', 'airTemp',
    'humidity', 'wetness', 'incidents', 'gameTime'];

  test('every row key, one class: labels and values without item icons', async () => {
    session.settings({ enabled: true, rows: ALL });
    await session.frame({ sessionTimeOfDay: 51645.7, player: { lapBest: 90.5, lapLast: 91.25, lap: 5, lapDistPct: 0.5 } },
      { playerIdx: 1, cars: oneClass() });
    const shown = await session.read();
    assert.deepEqual(shown.rows.map((r) => [r.label, r.value]), [
      ['Session time', '30:00/1h'], ['Laps', 'LAP 5/≈23.5'], ['Position', 'P2 / 3'], ['Best lap', '1:30.500'],
      ['Last lap', '1:31.250'], ['Live delta', '+0.20'], ['SoF', '1.5k'], ['Cars', '3'], ['Track temperature', '32°C'],
      ['Air temperature', '22°C'], ['Humidity', '45%'], ['Track wetness', 'DRY'], ['Incidents', '2x/17'], ['Time of day', '14:20'],
    ]);
    assert.equal(shown.icons, 0, 'no item wrapper and no icon in the rows');
    const deltaColour = await session.page.evaluate(() => getComputedStyle(document.querySelector('#rows b.down')).color);
    assert.equal(deltaColour, 'rgb(255, 77, 94)', 'a delta above 0 in the danger colour');
  });

  test('two classes: the class position over the class size, the strength of the class only', async () => {
    session.settings({ enabled: true, rows: ['position', 'sof', 'cars'] });
    await session.frame({}, { playerIdx: 2, cars: twoClasses() });
    assert.deepEqual((await session.read()).rows.map((r) => r.value), ['P2 / 3', '1.5k', '5']);
  });

  test('the clock and stint rows: the computer\'s time, and a stint that is 0:00 on pit road', async () => {
    session.settings({ enabled: true, rows: ['clock', 'stint'] });
    await session.frame({ player: { onPitRoad: true } }, { cars: oneClass(), at: 1000 });
    const [clock, stint] = (await session.read()).rows;
    const now = await session.page.evaluate(() => { const d = new Date(); return d.getHours() * 60 + d.getMinutes(); });
    assert.match(clock.value, /^\d\d:\d\d$/);
    const [h, m] = clock.value.split(':').map(Number);
    assert.ok((now - (h * 60 + m) + 1440) % 1440 <= 1, `clock ${clock.value}`);
    assert.deepEqual([stint.label, stint.value], ['Stint time', '0:00']);
    await session.frame({ player: { onPitRoad: false } }, { cars: oneClass(), at: 2200 });
    assert.equal((await session.read()).rows[1].value, '0:00', 'the stint starts again when the player leaves pit road');
    await session.frame({ player: { onPitRoad: false } }, { cars: oneClass(), at: 3300 });
    assert.equal((await session.read()).rows[1].value, '0:01');
  });

  test('imperial temperatures; a session time of day past midnight wraps', async () => {
    session.settings({ enabled: true, rows: ['trackTemp', 'gameTime'] }, { units: 'imperial' });
    await session.frame({ sessionTimeOfDay: 86400 + 3725 }, { cars: oneClass() });
    assert.deepEqual((await session.read()).rows.map((r) => r.value), ['89°F', '01:02']);
  });
});

describe('title and track', () => {
  let session;
  before(async () => { session = await openSession({ rows: ['laps'] }); });
  after(async () => { await session.close(); });

  const cases = [
    { sessionType: 'QUALIFY', title: 'QUALIFYING' },
    { sessionType: 'PRACTICE', title: 'PRACTICE' },
    { sessionType: 'WARMUP', title: 'WARMUP' },
    { sessionType: 'RACE', title: 'RACE' },
    { sessionType: 'LONE QUALIFY', title: 'RACE' },
    { sessionType: 'toString', title: 'RACE' },
    { sessionType: 'PRACTICE', language: 'pt', title: 'TREINOS LIVRES' },
  ];
  for (const c of cases) {
    test(`session type ${c.sessionType}${c.language ? ` in "${c.language}"` : ''}: ${c.title}`, async () => {
      session.settings({ enabled: true, rows: ['laps'] }, { language: c.language || 'en' });
      await session.frame({}, { sessionType: c.sessionType, cars: oneClass() });
      assert.equal((await session.read()).title, c.title);
    });
  }

  test('a track name with markup is shown as text, a long one is cut', async () => {
    session.settings({ enabled: true, rows: ['laps'] });
    const name = '<img src=x onerror="window.__pwned=1">Autódromo Internacional <b>Nelson Piquet</b> Grand Prix';
    await session.frame({ trackName: name }, { cars: oneClass() });
    const shown = await session.read();
    assert.equal(shown.track, name);
    const cut = await session.page.evaluate(() => {
      const el = document.getElementById('track');
      return { pwned: window.__pwned, over: el.scrollWidth > el.clientWidth, width: el.getBoundingClientRect().width,
        root: document.getElementById('root').getBoundingClientRect().width, children: el.children.length };
    });
    assert.deepEqual([cut.pwned, cut.over, cut.width <= 150, cut.root, cut.children], [undefined, true, true, 270, 0]);
  });

  test('the disconnected frame: title RACE, no track, the rows the frame allows', async () => {
    session.settings({ enabled: true, rows: ['laps', 'position', 'cars', 'trackTemp'] });
    await session.frame({ trackName: 'Stage Ring' }, { sessionType: 'QUALIFY', cars: oneClass() });
    await session.raw(DISCONNECTED_FRAME_TEXT);
    const shown = await session.read();
    assert.deepEqual([shown.title, shown.track], ['RACE', '']);
    assert.deepEqual(shown.rows.map((r) => [r.label, r.value]), [['Laps', 'LAP 1'], ['Cars', '0']]);
  });
});

describe('gate and frames that change nothing', () => {
  test('disabled by default outside the manager\'s preview; enabled it shows', async () => {
    await closing(openWidget(browser, 'session', { viewport: { width: 600, height: 500 } }), async (widget) => {
      widget.settings({});
      await widget.frame({}, { cars: oneClass() });
      assert.equal(await widget.page.evaluate(() => document.getElementById('root').style.display), 'none');
      widget.settings({ enabled: true });
      await widget.frame({}, { cars: oneClass() });
      assert.equal(await widget.page.evaluate(() => document.getElementById('root').style.display), '');
    });
  });

  test('a figure moving on rewrites its text only; a value that changes its markup is rewritten whole', async () => {
    await closing(openSession({ rows: ['delta', 'position'] }), async (session) => {
      const value = () => session.page.evaluate(() => {
        const changes = window.__mutations;
        window.__mutations = [];
        return { changes, html: Array.from(document.querySelectorAll('#rows .val'), (v) => v.innerHTML) };
      });
      await session.frame({ player: { deltaBest: 0.25 } }, { playerIdx: 1, cars: oneClass() });
      await session.page.evaluate(() => {
        window.__mutations = [];
        new MutationObserver((list) => { for (const m of list) window.__mutations.push(m.type); })
          .observe(document.getElementById('rows'), { subtree: true, childList: true, attributes: true, characterData: true });
      });
      const steps = [
        { frame: { player: { deltaBest: 0.31 } }, changes: ['characterData'], html: ['<b class="down">+0.31</b>', 'P2 <span class="dim">/ 3</span>'] },
        { frame: { player: { deltaBest: -0.05 } }, changes: ['childList'], html: ['<b class="up">-0.05</b>', 'P2 <span class="dim">/ 3</span>'] },
        { frame: { player: { deltaBest: -0.12 } }, changes: ['characterData'], html: ['<b class="up">-0.12</b>', 'P2 <span class="dim">/ 3</span>'] },
        { frame: { player: { deltaBest: -0.12 } }, cars: [0, 1, 2, 3].map((i) => makeCar(i, { iRating: 1500 })),
          changes: ['characterData'], html: ['<b class="up">-0.12</b>', 'P2 <span class="dim">/ 4</span>'] },
      ];
      for (const step of steps) {
        await session.frame(step.frame, { playerIdx: 1, cars: step.cars || oneClass() });
        assert.deepEqual(await value(), { changes: step.changes, html: step.html }, JSON.stringify(step.frame));
      }
    });
  });
});
