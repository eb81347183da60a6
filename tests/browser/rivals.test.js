'use strict';
// The rival check in Chromium, in stream mode, fed hand-made frames and settings over a test
// event stream, on a page clock the test sets: which cars take the card slots (leader, last
// car, multiclass), gap texts (the sign of a gap that rounds to zero), the trend arrows over
// the last 5 s, frames without the player in the running order, names holding markup.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar, makeRunningOrder } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

const MINUS = '\u2212';

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// The page clock (performance.now) stands still at what the test sets.
// What the cards show, left to right (or top to bottom).
function readCards() {
  const text = (el, sel) => { const c = el.querySelector(sel); return c ? c.textContent : undefined; };
  const root = document.getElementById('root');
  return {
    root: root.className,
    display: root.style.display,
    cards: Array.from(root.querySelectorAll('.card'), (el) => (el.classList.contains('empty') ? null : {
      me: el.classList.contains('me'), pos: text(el, '.pos'), first: text(el, '.first'), sur: text(el, '.sn'),
      no: text(el, '.no'), gap: el.querySelector('.gap').firstChild ? el.querySelector('.gap').firstChild.textContent : '', trend: el.querySelector('.gap').className.replace(/^gap num ?/, ''),
      arrow: text(el, '.gap i') || '',
    })),
  };
}
// Cards as "number gap" texts ('-' for an empty slot, the player's card with a '*').
const slots = (shown) => shown.cards.map((c) => (!c ? '-' : c.me ? `*${c.no}` : `${c.no} ${c.gap}`));

async function openRivals() {
  const rivals = await openWidget(browser, 'rivals', { read: readCards, clock: true, viewport: { width: 1200, height: 500 }, deviceScaleFactor: 1 });
  const send = rivals.settings;
  // Every record here turns the widget on.
  rivals.settings = (section = {}, general = {}, more = {}) => send(Object.assign({ enabled: true }, section), general, more);
  rivals.settings();
  return rivals;
}

describe('card slots', () => {
  const ORDER = [0, 1, 2, 3, 4, 5];
  const cases = [
    { name: 'two ahead, the player, one behind', player: 3, expect: ['#1 −2.0', '#2 −1.0', '*#3', '#4 +1.0'] },
    { name: 'the player leading: the slots ahead are empty and keep their place', player: 0, expect: ['-', '-', '*#0', '#1 +1.0'] },
    { name: 'the player last: the slot behind is empty', player: 5, expect: ['#3 −2.0', '#4 −1.0', '*#5', '-'] },
    { name: 'no cards ahead or behind: only the player\'s card', player: 3, settings: { ahead: 0, behind: 0 }, expect: ['*#3'] },
    { name: 'three behind', player: 1, settings: { ahead: 1, behind: 3 }, expect: ['#0 −1.0', '*#1', '#2 +1.0', '#3 +2.0', '#4 +3.0'] },
  ];
  let rivals;
  before(async () => { rivals = await openRivals(); });
  after(async () => { await rivals.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      rivals.settings(c.settings || {});
      const shown = await rivals.frame({ playerIdx: c.player, cars: makeRunningOrder(ORDER) });
      assert.deepEqual(slots(shown), c.expect);
      assert.deepEqual(shown.cards.filter(Boolean).map((x) => x.pos),
        c.expect.filter((e) => e !== '-').map((e) => String(ORDER.indexOf(Number(e.replace(/^\*?#/, '').split(' ')[0])) + 1)));
    });
  }

  test('the running order is by position, whatever the order of the frame\'s cars; pace cars and unplaced cars are left out', async () => {
    rivals.settings({ ahead: 2, behind: 2 });
    const cars = [
      makeCar(4, { pos: 3, f2Time: 30 }), makeCar(9, { pos: 0, f2Time: 0 }), makeCar(1, { pos: 1, f2Time: 10 }),
      makeCar(7, { pos: 2, isPaceCar: true }), makeCar(2, { pos: 2, f2Time: 20 }), makeCar(5, { pos: 4, f2Time: 40 }),
    ];
    const shown = await rivals.frame({ playerIdx: 4, cars });
    assert.deepEqual(slots(shown), ['#1 −20.0', '#2 −10.0', '*#4', '#5 +10.0', '-']);
  });

  test('multiclass: only the player\'s class, by class position, with class positions', async () => {
    rivals.settings({ ahead: 1, behind: 1 });
    // Classes alternate along the overall order; the player (idx 3) is second of class 2.
    const cars = makeRunningOrder([0, 1, 2, 3, 4, 5], (idx) => ({ classId: idx % 2 ? 2 : 1, classPos: Math.floor(idx / 2) + 1 }));
    const shown = await rivals.frame({ playerIdx: 3, cars });
    assert.deepEqual(slots(shown), ['#1 −2.0', '*#3', '#5 +2.0']);
    assert.deepEqual(shown.cards.map((c) => c.pos), ['1', '2', '3']);
  });

  test('the vertical layout stacks the cards', async () => {
    rivals.settings({ layout: 'vertical' });
    const shown = await rivals.frame({ playerIdx: 3, cars: makeRunningOrder(ORDER) });
    assert.equal(shown.root, 'hc-widget vertical');
    const tops = await rivals.page.evaluate(() => Array.from(document.querySelectorAll('.card'), (c) => c.getBoundingClientRect().top));
    assert.deepEqual(tops, [4, 62, 120, 178]);
    rivals.settings({ layout: 'horizontal' });
    const row = await rivals.frame({ playerIdx: 3, cars: makeRunningOrder(ORDER) });
    assert.equal(row.root, 'hc-widget');
    const lefts = await rivals.page.evaluate(() => Array.from(document.querySelectorAll('.card'), (c) => c.getBoundingClientRect().left));
    assert.deepEqual(lefts, [4, 220, 436, 652]);
  });
});

test('an overlong car number stays inside its card\'s side block, clear of the name', async () => {
  await closing(openRivals(), async (rivals) => {
    rivals.settings({ ahead: 1, behind: 1 });
    await rivals.frame({ playerIdx: 1, cars: makeRunningOrder([0, 1, 2], (idx) => (idx === 0 ? { number: '123456789012345' } : {})) });
    const m = await rivals.page.evaluate(() => {
      const card = document.querySelector('.card');
      const [no, side, nm] = ['.no', '.side', '.nm'].map((s) => card.querySelector(s).getBoundingClientRect());
      return { inside: no.left >= side.left - 0.5 && no.right <= side.right + 0.5, clear: no.left >= nm.right - 0.5 };
    });
    assert.deepEqual(m, { inside: true, clear: true });
  });
});

describe('gap texts', () => {
  // The sign follows the gap (car's time minus the player's), not its rounding.
  const cases = [
    { name: 'a gap above 0 (the car is behind) reads +', player: 10, car: 11.26, expect: '+1.3' },
    { name: 'a gap below 0 (the car is ahead) reads the minus sign', player: 10, car: 8.75, expect: `${MINUS}1.3` },
    { name: 'a gap of exactly 0 (both times missing) reads −0.0', player: null, car: null, expect: `${MINUS}0.0` },
    { name: 'a gap just above 0 reads +0.0', player: 10, car: 10.04, expect: '+0.0' },
    { name: 'a gap just below 0 reads −0.0', player: 10, car: 9.96, expect: `${MINUS}0.0` },
  ];
  let rivals;
  before(async () => { rivals = await openRivals(); rivals.settings({ ahead: 0, behind: 1 }); });
  after(async () => { await rivals.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      // The player (idx 0) and the car behind it in the order (idx 1), f2Time as given.
      const cars = [makeCar(0, { pos: 1, f2Time: c.player }), makeCar(1, { pos: 2, f2Time: c.car })];
      const shown = await rivals.frame({ playerIdx: 0, cars });
      assert.equal(shown.cards[1].gap, c.expect);
      assert.equal(shown.cards[0].gap, '', 'the player\'s card has no gap');
    });
  }
});

describe('trends on the page clock', () => {
  // The player is P2 (idx 1); the car ahead (idx 0) and behind (idx 2); gaps in seconds.
  const frameAt = (gapAhead, gapBehind) => ({ playerIdx: 1, cars: [
    makeCar(0, { pos: 1, f2Time: 100 - gapAhead }), makeCar(1, { pos: 2, f2Time: 100 }), makeCar(2, { pos: 3, f2Time: 100 + gapBehind }),
  ] });
  const trends = (shown) => shown.cards.filter((c) => !c.me).map((c) => `${c.trend || 'none'}${c.arrow}`);

  const cases = [
    { name: 'gaining on the car ahead and pulling away from the car behind: closing',
      steps: [[0, 2, 2], [1000, 1.9375, 2.0625]], expect: ['closing▲', 'closing▲'] },
    { name: 'dropping back from the car ahead and caught by the car behind: losing',
      steps: [[0, 2, 2], [1000, 2.0625, 1.9375]], expect: ['losing▼', 'losing▼'] },
    { name: 'changes of at most 0.05 s: no arrow', steps: [[0, 2, 2], [1000, 1.96875, 2.03125]], expect: ['none', 'none'] },
    { name: 'one sample only: no arrow', steps: [[0, 2, 2]], expect: ['none', 'none'] },
    { name: 'the change is measured over the last 5 s: a sample 5 s old still counts',
      steps: [[0, 3, 3], [5000, 2.5, 3.5]], expect: ['closing▲', 'closing▲'] },
    { name: 'samples older than 5 s are dropped',
      steps: [[0, 3, 3], [5001, 2.5, 3.5]], expect: ['none', 'none'] },
    { name: 'a gap of 0 counts as a car behind: a growing gap is closing',
      steps: [[0, 2, 0], [1000, 2, 0.25]], expect: ['none', 'closing▲'] },
  ];
  // One page for the cases: each starts a minute of page time after the one before, so the
  // samples of the cases before are all older than 5 s (dropped, as a case here checks).
  let rivals;
  before(async () => { rivals = await openRivals(); rivals.settings({ ahead: 1, behind: 1 }); });
  after(async () => { await rivals.close(); });
  for (const [i, c] of cases.entries()) {
    test(c.name, async () => {
      const start = (i + 1) * 60000;
      let shown;
      for (const [at, a, b] of c.steps) shown = await rivals.frame(frameAt(a, b), { at: start + at });
      assert.deepEqual(trends(shown), c.expect);
    });
  }

  test('a car back on a card after more than 5 s starts its trend afresh', async () => {
    const start = (cases.length + 1) * 60000;
    await rivals.frame(frameAt(3, 3), { at: start });
    // Car 0 falls out of the slots (two cars come between), then comes back 6 s later.
    const away = { playerIdx: 1, cars: [makeCar(0, { pos: 1, f2Time: 90 }), makeCar(5, { pos: 2, f2Time: 95 }),
      makeCar(1, { pos: 3, f2Time: 100 }), makeCar(2, { pos: 4, f2Time: 103 })] };
    assert.deepEqual(slots(await rivals.frame(away, { at: start + 1000 })), ['#5 −5.0', '*#1', '#2 +3.0']);
    const back = await rivals.frame(frameAt(2, 3), { at: start + 6500 });
    assert.deepEqual(trends(back), ['none', 'none']);
    const later = await rivals.frame(frameAt(1.5, 3), { at: start + 7000 });
    assert.deepEqual(trends(later), ['closing▲', 'none']);
  });
});

describe('frames without the player in the running order, and what is written', () => {
  test('no player car, the player at position 0 and the disconnected frame leave the cards as drawn', async () => {
    await closing(openRivals(), async (rivals) => {
      rivals.settings({ ahead: 1, behind: 1 });
      const none = await rivals.frame({ playerIdx: 9, cars: makeRunningOrder([0, 1, 2]) });
      assert.deepEqual(none.cards, []);
      const drawn = await rivals.frame({ playerIdx: 1, cars: makeRunningOrder([0, 1, 2]) });
      assert.deepEqual(slots(drawn), ['#0 −1.0', '*#1', '#2 +1.0']);
      assert.deepEqual(await rivals.frame({ playerIdx: 1, cars: makeRunningOrder([0, 1, 2], (idx) => (idx === 1 ? { pos: 0 } : {})) }), drawn);
      assert.deepEqual(await rivals.frame({ playerIdx: 7, cars: makeRunningOrder([2, 0]) }), drawn);
      await rivals.disconnected();
      assert.deepEqual(await rivals.page.evaluate(readCards), drawn);
    });
  });

  test('a frame that changes nothing writes nothing, a moved gap rewrites its own gap cell only; the edit tag stays', async () => {
    await closing(openRivals(), async (rivals) => {
      const frame = { playerIdx: 2, cars: makeRunningOrder([0, 1, 2, 3]) };
      await rivals.frame(frame, { at: 0 });
      await rivals.page.evaluate(() => {
        for (const el of document.querySelectorAll('#root > .card')) el.dataset.seen = '1';
        window.__writes = [];
        // Each write as its type and where it landed: the gap cell of the card at that place, or "elsewhere".
        const where = (node) => {
          const cell = (node.nodeType === 1 ? node : node.parentElement).closest('.gap');
          return cell ? 'gap ' + Array.from(document.querySelectorAll('#root > .card')).indexOf(cell.closest('.card')) : 'elsewhere';
        };
        new MutationObserver((list) => { for (const m of list) window.__writes.push(m.type + ' ' + where(m.target)); })
          .observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true, characterData: true });
      });
      await rivals.frame(frame, { at: 100 });
      assert.deepEqual(await rivals.page.evaluate(() => window.__writes), []);
      // One gap moves: only that card's gap cell is written, every card stays.
      await rivals.frame({ playerIdx: 2, cars: makeRunningOrder([0, 1, 2, 3], (idx) => (idx === 3 ? { f2Time: 3.5 } : {})) }, { at: 200 });
      const replaced = await rivals.page.evaluate(() => Array.from(document.querySelectorAll('#root > .card'))
        .map((el) => el.dataset.seen === undefined));
      assert.deepEqual(replaced, [false, false, false, false]);
      // (its text, and its class with the trend the move gives)
      assert.deepEqual([...new Set(await rivals.page.evaluate(() => window.__writes))].sort(), ['attributes gap 3', 'childList gap 3']);
      assert.deepEqual(slots(await rivals.page.evaluate(readCards)).slice(3), ['#3 +1.5']);
      const tag = await rivals.page.evaluate(() => {
        const el = document.querySelector('#root > .hc-edit-tag');
        return el && el.textContent;
      });
      assert.equal(tag, 'HALCYRA · RIVALS');
    });
  });

  test('disabled: the root is hidden', async () => {
    await closing(openRivals(), async (rivals) => {
      rivals.settings({ enabled: false });
      assert.equal((await rivals.frame({ playerIdx: 1, cars: makeRunningOrder([0, 1, 2]) })).display, 'none');
    });
  });
});

describe('names', () => {
  test('first name over surname, upper case; names and numbers holding markup are shown as text', async () => {
    await closing(openRivals(), async (rivals) => {
      rivals.settings({ ahead: 2, behind: 2 }, {}, { mates: [{ name: 'lucas  moreau', color: '#FF0000', note: '<b>note</b>' }] });
      const cars = makeRunningOrder([0, 1, 2, 3, 4], (idx) => ({ name: [
        '  Lucas   Moreau  ', 'Prince', 'Ann <img src=x onerror="window.__pwned=1"> Lee', 'Bob "q" & <b>bold</b>', '',
      ][idx], number: idx === 3 ? '"><img src=x onerror="window.__pwned=2">' : String(idx) }));
      const shown = await rivals.frame({ playerIdx: 2, cars });
      assert.deepEqual(shown.cards.map((c) => [c.first, c.sur]), [
        ['LUCAS', 'MOREAU'], ['', 'PRINCE'], ['ANN', '<IMG SRC=X ONERROR="WINDOW.__PWNED=1"> LEE'], ['BOB', '"Q" & <B>BOLD</B>'], ['', ''],
      ]);
      assert.equal(shown.cards[3].no, '#"><img src=x onerror="window.__pwned=2">');
      const injected = await rivals.page.evaluate(() => ({
        pwned: window.__pwned,
        mate: Array.from(document.querySelectorAll('.card'), (c) => c.querySelectorAll('.sur > .hc-mate').length),
        foreign: Array.from(document.querySelectorAll('#root img, #root b, #root script')).map((el) => el.outerHTML),
      }));
      assert.deepEqual(injected, { pwned: undefined, mate: [1, 0, 0, 0, 0], foreign: [] });
    });
  });
});
