'use strict';
// The blind-spot radar in Chromium, in stream mode, fed hand-made frames over a test event
// stream with the page clock in the test's hands: which cars go to which rail and where
// their blocks sit, the colour ramp and the chevron, the linger of a rail after its last
// car, and the page in its other run modes.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeCar, makeFrame } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

const TRACK = 5200;        // m, the stage frames' track length
const PLAYER_PCT = 0.5;

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the rails show, left then right: the written styles and, with transitions off, where
// each block really sits inside its rail.
function readRails() {
  return Array.from(document.querySelectorAll('#root > .rail'), (rail) => {
    const box = rail.getBoundingClientRect();
    const chevron = rail.querySelector('.chevron');
    return {
      left: rail.style.left, width: rail.style.width, opacity: rail.style.opacity,
      border: rail.style.borderColor, glow: rail.style.boxShadow,
      ticks: rail.querySelector('.ticks').style.backgroundImage,
      chevron: { opacity: chevron.style.opacity, colour: chevron.style.backgroundColor },
      blocks: Array.from(rail.querySelectorAll('.car'), (b) => ({
        top: parseFloat(b.style.top), height: parseFloat(b.style.height), fill: b.style.backgroundImage,
        glow: b.style.boxShadow, drawnTop: b.getBoundingClientRect().top - box.top,
        drawnLeft: b.getBoundingClientRect().left - box.left, drawnWidth: b.getBoundingClientRect().width,
      })),
    };
  });
}
const rootWidth = () => document.getElementById('root').style.width;

// One radar page in stream mode on its own event stream; every frame is sent at a page-clock
// time the test chooses. Transitions are off, so that blocks sit where they were written.
async function openRadar() {
  const widget = await openWidget(browser, 'radar', { read: readRails, clock: true, viewport: { width: 600, height: 400 }, deviceScaleFactor: 1 });
  await widget.page.addStyleTag({ content: '* { transition: none !important; }' });
  let clock = 1000;
  return {
    page: widget.page,
    settings: (radar) => widget.settings(radar),
    // cars: [{ d (metres ahead), ...car fields }]; the player is car 0.
    frame({ lr = 1, cars = [], player = {}, at = (clock += 1000) } = {}) {
      clock = at;
      const pct = player.lapDistPct ?? PLAYER_PCT;
      const list = [makeCar(0, { lapDistPct: pct })].concat(cars.map((c, i) => {
        const fields = Object.assign({}, c);
        delete fields.d;
        let p = pct + c.d / TRACK;
        p -= Math.floor(p);
        return makeCar(i + 1, Object.assign({ lapDistPct: p }, fields));
      }));
      const frame = makeFrame({ cars: list });
      cars.forEach((c, i) => { if ('isPlayer' in c) list[i + 1].isPlayer = c.isPlayer; });
      Object.assign(frame.player, { carLeftRight: lr, lapDistPct: pct }, player);
      return widget.send(frame, at);
    },
    disconnected(at) { clock = at; return widget.disconnected(at); },
    close: () => widget.close(),
  };
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} is not ${b}`);
const tops = (rail) => rail.blocks.map((b) => b.top);

describe('cars on the rails', () => {
  // Defaults: range 8 m, so 16.25 px a metre and a 74.75 px block; a block's top is
  // 130 - d * 16.25 - 37.375.
  const top = (d, ppm = 16.25) => 130 - d * ppm - 4.6 * ppm / 2;
  const cases = [
    { name: 'a car left', lr: 2, cars: [{ d: 3 }], left: [3], right: [] },
    { name: 'a car right, behind', lr: 3, cars: [{ d: -2 }], left: [], right: [-2] },
    { name: 'both sides: the nearest goes left, the second right', lr: 4, cars: [{ d: -3 }, { d: 1 }], left: [1], right: [-3] },
    { name: 'two cars left: the two nearest, nearest first', lr: 5, cars: [{ d: 6 }, { d: -2 }, { d: 1 }], left: [1, -2], right: [] },
    { name: 'two cars right', lr: 6, cars: [{ d: 7 }, { d: -0.5 }], left: [], right: [-0.5, 7] },
    { name: 'a car exactly range ahead is centred on the rail\'s top end', lr: 2, cars: [{ d: 8 }], left: [8], right: [] },
    { name: 'a car exactly range behind is centred on the rail\'s bottom end', lr: 3, cars: [{ d: -8 }], left: [], right: [-8] },
    { name: 'a car 0.1 m beyond range is not drawn', lr: 2, cars: [{ d: 8.1 }], left: [], right: [] },
    { name: 'more cars counted than near: only those there are', lr: 5, cars: [{ d: 2 }, { d: 30 }], left: [2], right: [] },
    { name: 'a car on pit road is never drawn', lr: 2, cars: [{ d: 1, onPit: true }, { d: 5 }], left: [5], right: [] },
    { name: 'a car marked as the player is never drawn', lr: 2, cars: [{ d: 1, isPlayer: true }], left: [], right: [] },
    { name: 'across the start line: 2.08 m ahead', lr: 2, player: { lapDistPct: 0.9999 }, cars: [{ d: 2.08 }], left: [2.08], right: [] },
    { name: 'clear', lr: 1, cars: [{ d: 1 }], left: [], right: [] },
    { name: 'state 0 counts as clear', lr: 0, cars: [{ d: 1 }], left: [], right: [] },
    { name: 'an unknown state counts as clear', lr: 7, cars: [{ d: 1 }], left: [], right: [] },
    { name: 'no state at all counts as clear', lr: undefined, cars: [{ d: 1 }], left: [], right: [] },
  ];
  let radar;
  before(async () => { radar = await openRadar(); });
  after(async () => { await radar.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      const [left, right] = await radar.frame(c);
      assert.equal(tops(left).length, c.left.length, 'blocks on the left rail');
      assert.equal(tops(right).length, c.right.length, 'blocks on the right rail');
      c.left.forEach((d, i) => near(left.blocks[i].top, top(d), `left block ${i}`));
      c.right.forEach((d, i) => near(right.blocks[i].top, top(d), `right block ${i}`));
      for (const b of left.blocks.concat(right.blocks)) {
        near(b.height, 74.75, 'block height');
        assert.ok(Math.abs(b.drawnTop - b.top) < 0.02, `drawn at ${b.drawnTop}, written ${b.top}`);
        assert.deepEqual([b.drawnLeft, b.drawnWidth], [1, 6], 'one pixel inside each side of the rail');
      }
    });
  }

  test('a lap fraction of -1 is no position: such a car is not drawn, and a player without one draws nothing', async () => {
    // The player 1 m past the line: a car at -1 would measure 1.04 m behind.
    let [left] = await radar.frame({ lr: 2, player: { lapDistPct: 0.0002 }, cars: [{ d: 0, lapDistPct: -1 }] });
    assert.deepEqual(tops(left), []);
    // The player without a position: a car just past the line would measure 1.56 m ahead.
    [left] = await radar.frame({ lr: 2, player: { lapDistPct: -1 }, cars: [{ d: 0, lapDistPct: 0.0003 }] });
    assert.deepEqual(tops(left), []);
  });

  test('range, bar width and gap set the scale, the ticks, the rail sizes and the root', async () => {
    radar.settings({ range: 4, barWidth: 20, barGap: 100 });
    const [left, right] = await radar.frame({ lr: 4, cars: [{ d: 2 }, { d: -3.5 }] });
    near(left.blocks[0].top, top(2, 32.5), 'left block');
    near(left.blocks[0].height, 149.5, 'block height');
    near(right.blocks[0].top, top(-3.5, 32.5), 'right block');
    assert.deepEqual([left.left, left.width, right.left, right.width], ['0px', '20px', '120px', '20px']);
    assert.equal(await radar.page.evaluate(rootWidth), '140px');
    assert.match(left.ticks, /transparent 64px, rgba\(255, 255, 255, 0\.1\) 64px, rgba\(255, 255, 255, 0\.1\) 65px\)$/,
      'a tick line every 2 m, in the last pixel of each period');
    radar.settings();
    const [back] = await radar.frame({ lr: 1 });
    assert.equal(back.width, '8px');
    assert.match(back.ticks, /31\.5px, rgba\(255, 255, 255, 0\.1\) 32\.5px\)$/);
    assert.equal(await radar.page.evaluate(rootWidth), '196px');
  });
});

describe('blocks at the range\'s end', () => {
  // A desktop page: after each frame the window is fitted to the radar and the strips beside
  // the rails (above, below) are read from a screenshot. The radar's window size is that of
  // the empty rails, whatever the cars; no block shows outside its rail.
  const cases = [
    { name: 'a car exactly range behind', lr: 3, cars: [-8] },
    { name: 'a car exactly range ahead', lr: 2, cars: [8] },
    { name: 'cars on both sides at both ends', lr: 4, cars: [-7.9, 8] },
    { name: 'two cars left near the ends', lr: 5, cars: [7.5, -7.7] },
    { name: 'a shorter range: a car at its end', lr: 2, cars: [-4], settings: { range: 4 } },
  ];
  let radar;
  let page;
  before(async () => {
    radar = await openWidget(browser, 'radar', { desktop: true, viewport: { width: 300, height: 320 }, deviceScaleFactor: 1 });
    page = radar.page;
    await page.addStyleTag({ content: '* { transition: none !important; }' });
  });
  after(async () => { await radar.close(); });

  // Sends a frame, fits the window at once and gives the last size asked for and the
  // coloured pixels of the strips outside the rails' height, beside each rail.
  async function show(lr, cars, settings = {}) {
    await page.evaluate((s) => {
      const record = HC.loadSettings();
      record.radar = Object.assign({}, HC.DEFAULTS.radar, s);
      HC.saveSettings(record);
    }, settings);
    const list = [makeCar(0)].concat(cars.map((d, i) => makeCar(i + 1, { lapDistPct: 0.5 + d / TRACK })));
    const frame = makeFrame({ cars: list });
    frame.player.carLeftRight = lr;
    await radar.native(frame);
    await page.waitForFunction((n) => document.querySelectorAll('.car').length === n, cars.length);
    await page.evaluate(() => HC.fitWindow(document.getElementById('root')));
    const size = await radar.lastSize();
    // The root sits at (4, 4); the rails are 260 px high. Strips: the 4 px above, 40 px below.
    const shot = await page.screenshot({ clip: { x: 0, y: 0, width: 300, height: 320 }, omitBackground: true });
    const outside = await page.evaluate(async (png) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + png;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const coloured = (y0, y1) => {
        const d = ctx.getImageData(0, y0, c.width, y1 - y0).data;
        let n = 0;
        // A block's body: opaque, in the warning to danger colours (glows are at most 70 % opaque).
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] > 200 && d[i + 2] < 100) n += 1;
        return n;
      };
      return { above: coloured(0, 4), below: coloured(264, 304) };
    }, shot.toString('base64'));
    return { size, outside };
  }

  for (const c of cases) {
    test(c.name, async () => {
      const empty = await show(1, [], c.settings);
      assert.deepEqual(empty.size, [208, 268], 'the empty radar\'s window');
      const shown = await show(c.lr, c.cars, c.settings);
      assert.deepEqual(shown.size, [208, 268], 'the window does not grow with the cars');
      assert.deepEqual(shown.outside, { above: 0, below: 0 }, 'no block drawn outside its rail');
    });
  }
});

describe('colour ramp and chevron', () => {
  const WARN = 'rgb(255, 153, 0)';
  const DANGER = 'rgb(255, 30, 30)';
  const cases = [
    { name: 'far: warning colour', d: 6, colour: WARN, chevron: false },
    { name: '3.5 m: still the warning colour', d: -3.5, colour: WARN, chevron: true },
    { name: '2.75 m: halfway', d: 2.75, colour: 'rgb(255, 92, 15)', chevron: true },
    { name: '2 m: the danger colour', d: 2, colour: DANGER, chevron: true },
    { name: 'closer than the danger distance: the danger colour', d: 0.3, colour: DANGER, chevron: true },
    { name: 'overlapping at 4.5 m: chevron', d: 4.5, colour: WARN, chevron: true },
    { name: 'clear of overlap at 4.7 m: no chevron', d: -4.7, colour: WARN, chevron: false },
    { name: 'the nearest of two cars decides', lr: 5, cars: [{ d: 6 }, { d: -2.75 }], colour: 'rgb(255, 92, 15)', chevron: true },
    { name: 'own colours', settings: { warnColor: '#00FF00', dangerColor: '#0000ff' }, d: 2.75, colour: 'rgb(0, 128, 128)', chevron: true },
    { name: 'a larger danger distance', settings: { dangerDistance: 4 }, d: 4.75, colour: 'rgb(255, 92, 15)', chevron: false },
    { name: 'colours that are not #RRGGBB fall back to the defaults',
      settings: { warnColor: 'orange', dangerColor: '#12345' }, d: 2.75, colour: 'rgb(255, 92, 15)', chevron: true },
    { name: 'a three-digit colour falls back too', settings: { warnColor: '#0F0', dangerColor: 'rgb(0,0,255)' }, d: 6, colour: WARN, chevron: false },
  ];
  let radar;
  before(async () => { radar = await openRadar(); });
  after(async () => { await radar.close(); });

  for (const c of cases) {
    test(c.name, async () => {
      radar.settings(c.settings || {});
      const [left, right] = await radar.frame({ lr: c.lr || 2, cars: c.cars || [{ d: c.d }] });
      const rgb = /rgb\((\d+), (\d+), (\d+)\)/.exec(c.colour).slice(1).join(', ');
      assert.equal(left.border, c.colour, 'border');
      assert.equal(left.glow, `rgba(${rgb}, 0.4) 0px 0px 16px`, 'rail glow');
      for (const b of left.blocks) {
        assert.equal(b.fill, `linear-gradient(170deg, ${c.colour}, rgba(${rgb}, 0.65))`, 'block fill');
        assert.equal(b.glow, `rgba(${rgb}, 0.7) 0px 0px 10px`, 'block glow');
      }
      assert.equal(left.chevron.colour, c.colour, 'chevron colour');
      assert.equal(left.chevron.opacity, c.chevron ? '1' : '0', 'chevron shown');
      // The empty rail: plain border, no glow, a hidden chevron in the warning colour.
      assert.equal(right.border, 'rgba(255, 255, 255, 0.1)');
      assert.equal(right.glow, 'none');
      assert.equal(right.chevron.opacity, '0');
      assert.equal(right.chevron.colour, c.settings && /^#[0-9A-F]{6}$/i.test(c.settings.warnColor) ? 'rgb(0, 255, 0)' : WARN);
    });
  }
});

describe('linger', () => {
  test('hidden at load; shown with a car and for 400 ms after it; the disconnected frame clears the rails', async () => {
    const radar = await openRadar();
    const shown = (rails) => rails.map((r) => r.opacity).join(' ');
    const steps = [
      [50, { lr: 1 }, '0 0'],                                  // just after load: nothing has been near
      [1000, { lr: 2, cars: [{ d: 1 }] }, '1 0'],
      [1200, { lr: 3, cars: [{ d: -2 }] }, '1 1'],
      [1399, { lr: 1 }, '1 1'],
      [1400, { lr: 1 }, '0 1'],
      [1599, { lr: 2, cars: [{ d: 30 }] }, '0 1'],             // counted but out of range: no car shown
      [1600, { lr: 1 }, '0 0'],
      [5000, { lr: 3, cars: [{ d: -1 }] }, '0 1'],
    ];
    for (const [at, frame, expected] of steps) {
      assert.equal(shown(await radar.frame(Object.assign({ at }, frame))), expected, `at ${at} ms`);
    }
    let rails = await radar.disconnected(5100);
    assert.equal(shown(rails), '0 1');
    assert.deepEqual(rails.map((r) => r.blocks.length), [0, 0]);
    assert.equal(rails[1].border, 'rgba(255, 255, 255, 0.1)');
    rails = await radar.disconnected(5400);
    assert.equal(shown(rails), '0 0');
    // Edit mode keeps both rails shown without cars.
    await radar.page.evaluate(() => document.body.classList.add('edit-mode'));
    assert.equal(shown(await radar.frame({ at: 9000, lr: 1 })), '1 1');
    await radar.page.evaluate(() => document.body.classList.remove('edit-mode'));
    assert.equal(shown(await radar.frame({ at: 9001, lr: 1 })), '0 0');
    await radar.close();
  });

  test('a frame that changes nothing writes nothing; a disabled radar hides its root', async () => {
    const radar = await openRadar();
    await radar.frame({ at: 1000, lr: 2, cars: [{ d: 2 }] });
    await radar.page.evaluate(() => {
      window.__mutations = 0;
      new MutationObserver((list) => { window.__mutations += list.length; })
        .observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true });
    });
    await radar.frame({ at: 1016, lr: 2, cars: [{ d: 2 }] });
    assert.equal(await radar.page.evaluate(() => window.__mutations), 0);
    await radar.frame({ at: 1032, lr: 2, cars: [{ d: 2.5 }] });
    assert.ok(await radar.page.evaluate(() => window.__mutations) > 0, 'a moved car is written');
    radar.settings({ enabled: false });
    await radar.frame({ at: 1048, lr: 2, cars: [{ d: 2 }] });
    assert.equal(await radar.page.evaluate(() => document.getElementById('root').style.display), 'none');
    radar.settings({ enabled: true });
    await radar.frame({ at: 1064, lr: 2, cars: [{ d: 2 }] });
    assert.equal(await radar.page.evaluate(() => document.getElementById('root').style.display), '');
    await radar.close();
  });
});

describe('run modes', () => {
  test('browser mode: the demo race\'s car alongside lights the left rail', async () => {
    await closing(openWidget(browser, 'radar', { query: '' }), async ({ page }) => {
      await page.waitForFunction(() => HC.frame && HC.frame.demo === true && document.querySelector('.rail.left .car') &&
        document.querySelector('.rail.left').style.opacity === '1', null, { timeout: 30000 });
      assert.equal(await page.evaluate(() => document.querySelectorAll('.rail.right .car').length), 0);
    });
  });

  test('embed mode: shown while disabled, both rails kept in sight', async () => {
    await closing(openWidget(browser, 'radar', { query: '?embed', record: { radar: { enabled: false } } }), async ({ page }) => {
      assert.deepEqual(await page.evaluate(() => [document.getElementById('root').style.display,
        ...Array.from(document.querySelectorAll('.rail'), (r) => r.style.opacity)]), ['', '1', '1']);
    });
  });

  test('desktop mode: frames from the native side, and the window asks for the radar\'s size', async () => {
    await closing(openWidget(browser, 'radar', { desktop: true, deviceScaleFactor: 1 }), async (radar) => {
      const frame = makeFrame({ cars: [makeCar(0), makeCar(1, { lapDistPct: 0.5 - 2 / TRACK })] });
      frame.player.carLeftRight = 3;
      await radar.native(frame);
      await radar.page.waitForFunction(() => document.querySelector('.rail.right .car'));
      // The rails, 196 x 260, with the markers reaching 4 px beyond the right rail, and the margins.
      await radar.page.waitForFunction(() => window.__sent.some((m) => m.kind === 'setSize' && m.width === 208 && m.height === 268));
    });
  });
});
