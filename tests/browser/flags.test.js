'use strict';
// The flags widget in Chromium, in stream mode, fed hand-made frames: the flag picked for
// each set of session flags with its texts, colours and icon; the green flag's 4 s on a
// fake page clock; the preview and edit layout, which always show a flag but keep a real
// one; the wave; and an unchanged frame writing nothing.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, closing, rgb } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

function readFlag() {
  const svg = document.querySelector('#block svg');
  const attr = (el, name) => (el ? el.getAttribute(name) : null);
  const clipped = svg ? Array.from(svg.querySelectorAll('g[clip-path] > *')) : [];
  const kinds = {};
  for (const el of clipped) {
    const key = el.tagName + ' ' + el.getAttribute('fill');
    kinds[key] = (kinds[key] || 0) + 1;
  }
  return {
    shown: document.getElementById('flag').classList.contains('show'),
    title: document.getElementById('title').textContent,
    sub: document.getElementById('sub').textContent,
    block: getComputedStyle(document.getElementById('block')).backgroundColor,
    accent: getComputedStyle(document.getElementById('text')).borderBottomColor,
    cloth: attr(svg && svg.querySelector(':scope > path'), 'fill'),
    outline: attr(svg && svg.querySelector(':scope > path:last-of-type'), 'stroke'),
    pole: attr(svg && svg.querySelector(':scope > rect'), 'fill'),
    pattern: Object.entries(kinds).map(([k, n]) => n + ' ' + k).sort(),
    wave: !!svg && svg.classList.contains('wave'),
  };
}

// What a shown flag looks like: [title, subtitle, block, accent, cloth, pole, pattern].
const LOOKS = {
  black: ['BLACK FLAG', 'Serve your penalty in the pit lane', '#1B1E23', '#FFFFFF', '#0B0C0E', '#FFFFFF', []],
  red: ['RED FLAG', 'Session stopped', '#E8181C', '#E8181C', '#E8181C', '#FFFFFF', []],
  repair: ['REPAIR FLAG', 'Pit for repairs', '#1B1E23', '#FFFFFF', '#0B0C0E', '#FFFFFF', ['1 circle #FF7A00']],
  chequered: ['CHEQUERED FLAG', 'End of the session', '#F5F5FA', '#F5F5FA', '#F5F5FA', '#0B0C0E', ['12 rect #0B0C0E']],
  white: ['WHITE FLAG', 'Last lap', '#F5F5FA', '#F5F5FA', '#FFFFFF', '#0B0C0E', []],
  caution: ['CAUTION', 'Full course yellow, no overtaking', '#FFD400', '#FFD400', '#FFD400', '#FFFFFF', []],
  yellow: ['YELLOW FLAG', 'Danger ahead, no overtaking', '#FFD400', '#FFD400', '#FFD400', '#FFFFFF', []],
  debris: ['DEBRIS', 'Debris on track', '#FFD400', '#FFD400', '#FFD400', '#FFFFFF', ['4 rect #E8181C']],
  blue: ['BLUE FLAG', 'Let the faster car by', '#1E6BFF', '#1E6BFF', '#1E6BFF', '#FFFFFF', ['1 path #FFD400']],
  green: ['GREEN FLAG', 'Track clear', '#19C463', '#19C463', '#19C463', '#FFFFFF', []],
};
function assertLooks(shown, look, what) {
  const [title, sub, block, accent, cloth, pole, pattern] = LOOKS[look];
  assert.equal(shown.shown, true, `${what}: shown`);
  assert.deepEqual([shown.title, shown.sub, shown.block, shown.accent, shown.cloth, shown.pole, shown.pattern],
    [title, sub, rgb(block), rgb(accent), cloth, pole, pattern], what);
  assert.equal(shown.outline, cloth === '#0B0C0E' ? 'rgba(255,255,255,.7)' : 'rgba(0,0,0,.35)', `${what}: outline`);
}

describe('the flag that matters most', () => {
  const cases = [
    { flags: 0x10000, look: 'black' },
    { flags: 0x20000, look: 'black' },
    { flags: 0x10008, look: 'black', why: 'black over yellow' },
    { flags: 0x10, look: 'red' },
    { flags: 0x11, look: 'red', why: 'red over chequered' },
    { flags: 0x100000, look: 'repair' },
    { flags: 0x1, look: 'chequered' },
    { flags: 0x2, look: 'white' },
    { flags: 0x4000, look: 'caution' },
    { flags: 0x8008, look: 'caution', why: 'caution waving over yellow' },
    { flags: 0x8, look: 'yellow' },
    { flags: 0x100, look: 'yellow', why: 'yellow waving' },
    { flags: 0x80000008, look: 'yellow', why: 'with bit 31 set' },
    { flags: 0x40, look: 'debris' },
    { flags: 0x20, look: 'blue' },
    { flags: 0x24, look: 'blue', why: 'blue over green' },
    { flags: 0, look: null },
    { flags: 0x10040000, look: null, why: 'only flags the widget does not show' },
    { flags: null, look: null },
  ];
  let widget;
  // The green flag has its own tests: here it would show for 4 s after each green bit.
  before(async () => { widget = await openWidget(browser, 'flags'); widget.settings({ showGreen: false }); });
  after(async () => { await widget.close(); });
  for (const c of cases) {
    const hex = c.flags === null ? 'null' : '0x' + c.flags.toString(16);
    test(`${hex}: ${c.look || 'none'}${c.why ? ' (' + c.why + ')' : ''}`, async () => {
      await widget.frame({ root: { sessionFlags: 0x8 } });  // another flag on show before
      await widget.frame({ root: { sessionFlags: c.flags } });
      const shown = await widget.page.evaluate(readFlag);
      if (c.look) assertLooks(shown, c.look, hex);
      else assert.equal(shown.shown, false);
    });
  }

  test('the blue flag can be left out', async () => {
    widget.settings({ showBlue: false, showGreen: false });
    await widget.frame({ root: { sessionFlags: 0x60 } });
    assertLooks(await widget.page.evaluate(readFlag), 'debris', 'blue and debris');
    await widget.frame({ root: { sessionFlags: 0x20 } });
    assert.equal((await widget.page.evaluate(readFlag)).shown, false);
  });

  test('the hidden panel slides out and goes transparent; in Portuguese caution is the safety car', async () => {
    widget.settings({ showGreen: false });
    await widget.frame({ root: { sessionFlags: 0 } });
    await widget.page.waitForFunction(() => {
      const s = getComputedStyle(document.getElementById('flag'));
      return s.opacity === '0' && s.transform === 'matrix(1, 0, 0, 1, -12, 0)';
    });
    widget.settings({ showGreen: false }, { language: 'pt' });
    await widget.frame({ root: { sessionFlags: 0x4000 } });
    const shown = await widget.page.evaluate(readFlag);
    assert.deepEqual([shown.title, shown.sub], ['SAFETY CAR', 'Amarela em todo o circuito, proibido ultrapassar']);
    await widget.page.waitForFunction(() => getComputedStyle(document.getElementById('flag')).opacity === '1');
    // A title too long for its line at 17 px is set smaller, not cut.
    const fit = async () => widget.page.evaluate(() => {
      const t = document.getElementById('title');
      return { text: t.textContent, size: parseFloat(getComputedStyle(t).fontSize), fits: t.scrollWidth <= t.clientWidth };
    });
    assert.deepEqual(await fit(), { text: 'SAFETY CAR', size: 17, fits: true });
    await widget.frame({ root: { sessionFlags: 0x100000 } });
    const long = await fit();
    assert.equal(long.text, 'BANDEIRA DE REPARAÇÃO');
    assert.ok(long.fits && long.size < 17 && long.size >= 11, `set at ${long.size} px`);
  });
});

describe('the green flag, on a fake page clock', () => {
  // [page time ms, session flags, flags settings, flag shown or null]
  const steps = [
    [1000, 0x10040004, {}, 'green', 'green at the first frame'],
    [4999, 0x10040004, {}, 'green', 'still within 4 s'],
    [5000, 0x10040004, {}, null, '4 s after it came out'],
    [9000, 0x4, {}, null, 'a green that stays on does not show again'],
    [10000, 0x8, {}, 'yellow', 'yellow'],
    [11000, 0x4, {}, 'green', 'green again once the yellow is gone'],
    [14999, 0x4, {}, 'green', 'within 4 s'],
    [15000, 0x4, {}, null, 'over'],
    [16000, 0x0, {}, null, 'no flag'],
    [17000, 0x400, {}, 'green', 'green held counts as green'],
    [22000, 0x0, { showGreen: false }, null, 'no flag'],
    [23000, 0x4, { showGreen: false }, null, 'green switched off'],
    [28000, 0x0, { showBlue: false }, null, 'no flag'],
    [29000, 0x24, { showBlue: false }, 'green', 'blue left out: green shows'],
    [32999, 0x24, { showBlue: false }, 'green', 'within 4 s'],
    [33000, 0x24, { showBlue: false }, null, 'over'],
    [33500, 0x24, {}, 'blue', 'blue shown again'],
  ];
  test('shows 4 s after it comes out, once per green', async () => {
    await closing(openWidget(browser, 'flags', { clock: true }), async (widget) => {
      for (const [now, flags, cfg, look, what] of steps) {
        widget.settings(cfg);
        await widget.frame({ root: { sessionFlags: flags } }, { at: now });
        const shown = await widget.page.evaluate(readFlag);
        const label = `${now} ms, 0x${flags.toString(16)}: ${what}`;
        if (look) assertLooks(shown, look, label);
        else assert.equal(shown.shown, false, label);
      }
    });
  });
});

describe('preview and edit layout', () => {
  // In edit mode a frame without a flag of the first 16 bits (or with green alone there)
  // shows yellow, also over the black and repair flags above them; a flag of the first 16
  // bits stays itself, and the black flag beside one still wins.
  const cases = [
    { flags: 0, look: 'yellow' },
    { flags: 0x4, look: 'yellow' },
    { flags: 0x10040004, look: 'yellow', why: 'green with the session\'s own bits' },
    { flags: 0x10000, look: 'yellow', why: 'black alone' },
    { flags: 0x10040004 | 0x20000, look: 'yellow', why: 'disqualified, with green' },
    { flags: 0x100000, look: 'yellow', why: 'repair alone' },
    { flags: 0x10008, look: 'black', why: 'black and yellow' },
    { flags: 0x100002, look: 'repair', why: 'repair and white' },
    { flags: 0x40, look: 'debris' },
    { flags: 0x20, look: 'blue' },
    { flags: 0x20, cfg: { showBlue: false, showGreen: false }, look: null, why: 'blue left out' },
  ];
  let widget;
  before(async () => { widget = await openWidget(browser, 'flags', { query: '?stream&edit' }); });
  after(async () => { await widget.close(); });
  for (const c of cases) {
    const hex = '0x' + c.flags.toString(16);
    test(`${hex}: ${c.look || 'none'}${c.why ? ' (' + c.why + ')' : ''}`, async () => {
      widget.settings(c.cfg || {});
      await widget.frame({ root: { sessionFlags: 0x2 } });
      await widget.frame({ root: { sessionFlags: c.flags } });
      const shown = await widget.page.evaluate(readFlag);
      if (c.look) assertLooks(shown, c.look, hex);
      else assert.equal(shown.shown, false);
    });
  }

  test('the disconnected frame shows yellow in edit mode when the widgets stay shown', async () => {
    widget.settings({}, { hideWhenDisconnected: false });
    await widget.frame({ root: { sessionFlags: 0x2 } });
    await widget.raw(DISCONNECTED_FRAME_TEXT);
    assertLooks(await widget.page.evaluate(readFlag), 'yellow', 'disconnected');
  });

  test('the manager preview runs the demo race: yellow, also over its green', async () => {
    await closing(openWidget(browser, 'flags', { query: '?embed' }), async (preview) => {
      await preview.page.waitForFunction(() => HC.frame && HC.frame.demo === true);
      assertLooks(await preview.page.evaluate(readFlag), 'yellow', 'demo');
    });
  });
});

describe('wave and rebuilding', () => {
  test('the icon waves with animate; a change shows with the next flag', async () => {
    await closing(openWidget(browser, 'flags'), async (widget) => {
      widget.settings({ animate: true });
      await widget.frame({ root: { sessionFlags: 0x8 } });
      assert.equal((await widget.page.evaluate(readFlag)).wave, true);
      const animation = await widget.page.evaluate(() => getComputedStyle(document.querySelector('#block svg')).animationName);
      assert.equal(animation, 'hc-wave');
      widget.settings({ animate: false }, { language: 'es' });
      await widget.frame({ root: { sessionFlags: 0x8 } });
      const same = await widget.page.evaluate(readFlag);
      assert.deepEqual([same.wave, same.title], [true, 'YELLOW FLAG'], 'the flag on show is not rebuilt');
      await widget.frame({ root: { sessionFlags: 0x10 } });
      const next = await widget.page.evaluate(readFlag);
      assert.deepEqual([next.wave, next.title], [false, 'BANDERA ROJA']);
    });
  });

  test('a waving flag that has faded out leaves no icon; a frame without a flag then writes nothing', async () => {
    await closing(openWidget(browser, 'flags'), async (widget) => {
      widget.settings({ animate: true });
      await widget.frame({ root: { sessionFlags: 0x8 } });
      await widget.page.waitForFunction(() => getComputedStyle(document.getElementById('flag')).opacity === '1');
      await widget.frame({ root: { sessionFlags: 0 } });
      await widget.page.waitForFunction(() => !document.querySelector('#block svg'));
      await widget.page.evaluate(() => {
        window.__writes = 0;
        new MutationObserver((list) => { window.__writes += list.length; })
          .observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      });
      await widget.frame({ root: { sessionFlags: 0 } });
      assert.equal(await widget.page.evaluate(() => window.__writes), 0);
      await widget.frame({ root: { sessionFlags: 0x8 } });
      assertLooks(await widget.page.evaluate(readFlag), 'yellow', 'the next flag');
      assert.equal((await widget.page.evaluate(readFlag)).wave, true, 'it waves');
    });
  });
});
