// The overlay manager's shell and its widget, General and Stream overlays pages in headless
// Chromium, in desktop mode over the real script bridge on a stand-in host channel that
// records every command, and in browser mode: the start-up push and the address fragment,
// status and session box, Edit layout, the live preview's place, scale and reloads, Show
// overlay and Reset, the stream addresses with their copy and open buttons.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { managerStage, DISCONNECTED, timedRace, stored, commands, frame, go, shell } = require('./support/manager.js');

const open = managerStage(test);

test('start: one push of the stored record, and the page the fragment names', async () => {
  const record = { general: { language: 'en', speedUnit: 'mph' }, standings: { maxRows: 12 }, mates: [{ name: 'A "b" <c>', color: '#112233', note: '' }] };
  const cases = [
    ['', ['view-overlay'], 'Standings', ['standings']],
    ['#stream', ['view-stream'], 'Stream overlays', ['stream']],
    ['#calc', ['view-calc'], 'Fuel calculator', ['calc']],
    ['#wind', ['view-overlay'], 'Wind', ['wind']],
    ['#bogus', [], '', []],
    ['#a"b', [], '', []],
    ["#x']\"", [], '', []],
    ['#%E0%A4%A', [], '', []],
    ['#constructor', [], '', []],
    ['#__proto__', [], '', []],
  ];
  // One context; the manager loaded afresh for each fragment (its stored record as it was).
  const { context, page, errors, load } = await open({ record, hash: cases[0][0] });
  for (const [i, [hash, views, title, sel]] of cases.entries()) {
    if (i > 0) await load(hash);
    await page.waitForFunction(() => window.__sent.some((m) => m.cmd === 'push_settings'))
      .catch(() => assert.fail(`${hash}: no push at start`));
    // The page has drawn twice since: a second push would be on its way.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const pushes = await commands(page, 'push_settings');
    assert.equal(pushes.length, 1, `${hash}: one push at start`);
    assert.deepEqual(JSON.parse(pushes[0].json), await page.evaluate(() => HC.loadSettings()), hash);
    const s = await shell(page);
    assert.deepEqual([s.views, s.title, s.sel], [views, title, sel], hash);
    assert.deepEqual(errors, [], hash);
    // A click in the sidebar shows a page again.
    await page.click('#nav [data-page="general"]');
    assert.deepEqual((await shell(page)).views, ['view-general'], hash);
  }
  await context.close();
});

test('status and session box follow the frames', async () => {
  const { context, page, load } = await open({ record: { general: { language: 'en', hideWhenDisconnected: true } } });
  await go(page, 'general');
  let s = await shell(page);
  assert.deepEqual([s.status, s.hero], [['', 'Waiting for iRacing'], ['Waiting for iRacing', '']]);
  const cases = [
    [timedRace(), ['on', 'iRacing connected'], ['Stage Ring', 'Race · 30:00 left']],
    [timedRace({ sessionType: 'QUALIFY', sessionLapsTotal: 25, trackName: '' }), ['on', 'iRacing connected'], ['iRacing', 'Qualify · 25 laps']],
    [timedRace({ sessionType: 'PRACTICE', sessionTimeRemain: null }), ['on', 'iRacing connected'], ['Stage Ring', 'Practice']],
    [DISCONNECTED, ['', 'Waiting for iRacing'], ['Waiting for iRacing', 'Start a session in iRacing and your overlays appear automatically.']],
    [timedRace({ demo: true, trackName: 'Demo Circuit' }), ['demo', 'Demo mode'], ['Demo Circuit', 'Race · 30:00 left']],
  ];
  for (const [f, status, hero] of cases) {
    await frame(page, f);
    s = await shell(page);
    assert.deepEqual([s.status, s.hero], [status, hero], JSON.stringify(f));
  }
  // The runtime hides widgets while disconnected; the manager never hides itself.
  await frame(page, DISCONNECTED);
  assert.equal(await page.evaluate(() => document.body.classList.contains('hc-hidden')), false);
  // In Spanish the texts follow at once.
  await page.click('#generalBox [data-k="general.language"] [data-v="es"]');
  await frame(page, timedRace());
  s = await shell(page);
  assert.deepEqual([s.status, s.hero], [['on', 'iRacing conectado'], ['Stage Ring', 'Carrera · 30:00 restantes']]);
  // Stored in Spanish, before the first frame: the waiting texts are Spanish too.
  assert.equal(await stored(page, 'general.language'), 'es');
  await load('#general');
  s = await shell(page);
  assert.deepEqual([s.status, s.hero], [['', 'Esperando a iRacing'], ['Esperando a iRacing', '']]);
  await context.close();
});

// The enabled dots' glow and ring on their curves, drawn fifteen times a second: each step
// repaints the sidebar with the live preview beside it.
test('the enabled dots glow and pulse on their curves, held between fifteen steps a second', async () => {
  const { context, page, errors } = await open({ record: { general: { language: 'en' }, standings: { enabled: true } }, hash: '#general' });
  // [glow blur px, glow alpha, ring scale, ring opacity] at each time into the 2 s cycle.
  const looks = (times) => page.evaluate((list) => {
    const dot = document.querySelector('#nav .st');
    const animations = dot.getAnimations({ subtree: true });
    for (const a of animations) a.pause();
    return list.map((ms) => {
      for (const a of animations) a.currentTime = ms;
      const glow = /rgba\([^,]+,[^,]+,[^,]+, ([\d.]+)\) 0px 0px ([\d.]+)px/.exec(getComputedStyle(dot).boxShadow);
      const ring = getComputedStyle(dot, '::after');
      const scale = /^matrix\(([\d.]+),/.exec(ring.transform);
      return [Number(glow[2]), Number(glow[1]), scale ? Number(scale[1]) : 1, Number(ring.opacity)];
    });
  }, times);
  const near = (actual, expected, what) => actual.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 0.01, `${what}: ${actual} against ${expected}`));
  const [start, half, ringDone, glowBack] = await looks([0, 1000, 1400, 2000]);
  near(start, [4, 0.5, 1, 0.7], 'at the start');
  near(half.slice(0, 2), [10, 0.95], 'the glow half way');
  near(ringDone.slice(2), [2.8, 0], 'the ring at 70 %');
  near(glowBack.slice(0, 2), [4, 0.5], 'the glow at the end');
  // Eased, not straight: the ring is past half its growth at half its time; the glow starts
  // slowly (straight, it would be at 5.6 px after 0.267 s) and goes in and out alike.
  const [ringHalf, glowEarly, glowQuarter, glowThreeQuarters] = await looks([700, 267, 400, 1600]);
  assert.ok(ringHalf[2] > 1.9 + 0.2, `ring at 0.7 s: ${ringHalf}`);
  assert.ok(glowEarly[0] < 5.2, `glow at 0.267 s: ${glowEarly}`);
  near(glowQuarter.slice(0, 2), glowThreeQuarters.slice(0, 2), 'the glow at 0.4 s and 1.6 s');
  // Held between samples: 30 looks in a cycle.
  const all = await looks(Array.from({ length: 400 }, (_, i) => i * 5));
  assert.equal(new Set(all.map((l) => l.join())).size, 30);
  // Both still for a user who prefers less motion.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.equal(await page.evaluate(() => document.querySelector('#nav .st').getAnimations({ subtree: true }).length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

// Closed to the tray or minimised, the view is hidden: its dots rest until it shows again.
test('the enabled dots rest while the manager is hidden and go on when it shows again', async () => {
  const { context, page, errors } = await open({ record: { general: { language: 'en' }, standings: { enabled: true } }, hash: '#general' });
  const states = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
    return [...document.querySelectorAll('#nav .st')].flatMap((dot) => dot.getAnimations({ subtree: true }).map((a) => a.playState));
  }, hidden);
  const running = await states(false);
  assert.ok(running.length >= 2 && running.every((s) => s === 'running'), running.join());
  assert.deepEqual(await states(true), running.map(() => 'paused'));
  assert.deepEqual(await states(false), running);
  assert.deepEqual(errors, []);
  await context.close();
});

test('browser mode: the demo race, commands do nothing, links open a new tab', async () => {
  const { context, page, errors } = await open({ desktop: false, record: { general: { language: 'en' } } });
  await page.waitForFunction(() => document.getElementById('statusTxt').textContent === 'Demo mode');
  assert.equal(await page.evaluate(() => HC.isDesktop), false);
  await page.click('#editBtn');
  assert.deepEqual((await shell(page)).edit, ['btn amber', 'Done editing']);
  await context.route('https://halcyra.app/**', (route) => route.fulfill({ contentType: 'text/plain', body: 'site' }));
  const [popup] = await Promise.all([context.waitForEvent('page'), page.click('#author')]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), 'https://halcyra.app/');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Edit layout: the button sends set_edit_mode and follows the native "edit-mode" event', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' } } });
  assert.deepEqual((await shell(page)).edit, ['btn red', 'Edit layout']);
  await page.click('#editBtn');
  assert.deepEqual((await shell(page)).edit, ['btn amber', 'Done editing']);
  await page.click('#editBtn');
  assert.deepEqual((await shell(page)).edit, ['btn red', 'Edit layout']);
  assert.deepEqual(await commands(page, 'set_edit_mode'), [{ enabled: true }, { enabled: false }]);
  // The shortcut or the tray switched it natively.
  await page.evaluate(() => window.__HALCYRA_INTERNAL__.dispatch('edit-mode', true));
  assert.deepEqual((await shell(page)).edit, ['btn amber', 'Done editing']);
  await page.evaluate(() => window.__HALCYRA_INTERNAL__.dispatch('edit-mode', false));
  assert.deepEqual((await shell(page)).edit, ['btn red', 'Edit layout']);
  assert.equal((await commands(page, 'set_edit_mode')).length, 2, 'the event sends nothing back');
  // In edit mode a press on the button does not start moving the window, so it still clicks.
  await page.evaluate(() => window.__HALCYRA_INTERNAL__.dispatch('edit-mode', true));
  const drags = () => page.evaluate(() => window.__sent.filter((m) => m.kind === 'startDragging').length);
  await page.click('#editBtn');
  assert.equal(await drags(), 0);
  await page.mouse.click(500, 300);  // the stage is no control
  assert.equal(await drags(), 1);
  await context.close();
});

test('the preview is placed and scaled to the stage for three window sizes', async () => {
  // [window, widget, scale, left, top]: stage = window less the 236 px sidebar, the options
  // column (400 px, 300 px in a window of 900 px) and the 58 px top bar.
  const cases = [
    [[1120, 720], 'standings', 0.7, 32, 62],
    [[1120, 720], 'wind', 2.2, 121, 165],
    [[1120, 720], 'setupcover', 0.4375, 32, 167.875],
    [[900, 600], 'standings', 0.5, 32, 66],
    [[900, 600], 'wind', 2.2, 61, 105],
    [[900, 600], 'setupcover', 0.3125, 32, 141.625],
    [[1920, 1080], 'standings', 1.39375, 223.875, 24],
    [[1920, 1080], 'wind', 2.2, 521, 345],
    [[1920, 1080], 'setupcover', 0.6, 354, 304],
  ];
  // One manager, loaded afresh in each window size on the first widget of its cases; the
  // others are reached from the sidebar, and each is placed in the animation frame after it
  // opens.
  const sizes = [...new Set(cases.map(([size]) => size.join('x')))];
  const { context, page, load } = await open({ hash: '#' + cases[0][1] });
  for (const [i, size] of sizes.entries()) {
    const [width, height] = size.split('x').map(Number);
    const ofSize = cases.filter(([s]) => s.join('x') === size);
    if (i > 0) {
      await page.setViewportSize({ width, height });
      await load('#' + ofSize[0][1]);
    }
    await page.waitForFunction(() => document.getElementById('pv').style.transform !== '');
    for (const [, id, scale, left, top] of ofSize) {
      await go(page, id);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const [a, , , d, e, f] = await page.$eval('#pv', (el) => new DOMMatrix(getComputedStyle(el).transform).toFloat64Array()
        .filter((v, i) => [0, 1, 4, 5, 12, 13].includes(i)));
      const where = `${size} ${id}`;
      assert.ok(Math.abs(a - scale) < 1e-5 && Math.abs(d - scale) < 1e-5, `${where}: scale ${a}`);
      assert.ok(Math.abs(e - left) < 1e-2 && Math.abs(f - top) < 1e-2, `${where}: at ${e}, ${f}`);
    }
  }
  // A resize of the window places it again (the wind gauge, from 1920 x 1080 to 1120 x 720
  // and back).
  await go(page, 'wind');
  await page.setViewportSize({ width: 1120, height: 720 });
  await page.waitForFunction(() => /matrix\(2\.2, 0, 0, 2\.2, 121, 165\)/.test(getComputedStyle(document.getElementById('pv')).transform));
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.waitForFunction(() => /matrix\(2\.2, 0, 0, 2\.2, 521, 345\)/.test(getComputedStyle(document.getElementById('pv')).transform));
  await context.close();
});

test('the preview runs the widget page in embed mode and is loaded once per widget', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' }, standings: { enabled: false } }, previews: true });
  const pv = () => page.$eval('#pv', (el) => ({ src: el.getAttribute('src'), id: el.getAttribute('data-id'), w: el.style.width,
    h: el.style.height, off: document.getElementById('stage').classList.contains('off'), mark: el.contentWindow.__mark || null }));
  assert.deepEqual(await pv(), { src: '../widgets/standings.html?embed', id: 'standings', w: '600px', h: '640px', off: true, mark: null });
  // The standings page runs on the demo race in the frame, shown although disabled.
  const frameHandle = await (await page.$('#pv')).contentFrame();
  await frameHandle.waitForFunction(() => window.HC && HC.isEmbed && HC.frame && HC.frame.demo === true
    && document.querySelectorAll('#rows > .hc-row').length > 10);
  assert.equal(await frameHandle.evaluate(() => getComputedStyle(document.getElementById('root')).display), 'block');
  await page.$eval('#pv', (el) => { el.contentWindow.__mark = 'first'; });
  await go(page, 'general');
  await go(page, 'standings');
  assert.equal((await pv()).mark, 'first', 'returning keeps the running preview');
  await go(page, 'wind');
  const wind = await pv();
  assert.deepEqual([wind.src, wind.w, wind.h], ['../widgets/wind.html?embed', '110px', '110px']);
  assert.equal(await page.textContent('#desc'), 'Wind direction and speed: the ring opens towards where the wind blows.');
  // An edit in the manager reaches the running preview through the storage notification.
  await go(page, 'standings');
  const preview = await (await page.$('#pv')).contentFrame();
  await preview.waitForFunction(() => window.HC && HC.frame !== null);
  await page.$eval('[data-k="standings.maxRows"]', (el) => { el.value = '7'; el.dispatchEvent(new Event('input', { bubbles: true })); });
  await preview.waitForFunction(() => HC.settings.standings.maxRows === 7);
  await context.close();
});

test('Show overlay sets the record first, then the window; Reset restores the defaults but not the switch', async () => {
  const { context, page } = await open({ record: { general: { language: 'en', speedUnit: 'mph' } } });
  const dot = () => page.$$eval('#nav [data-page="standings"] .st', (d) => d.length);
  assert.equal(await dot(), 1);
  await page.click('label:has([data-enable="standings"])');
  assert.equal(await stored(page, 'standings.enabled'), false);
  assert.equal(await page.$eval('#stage', (s) => s.classList.contains('off')), true);
  assert.equal(await dot(), 0);
  const sent = await page.evaluate(() => window.__sent.filter((m) => m.kind === 'invoke').map((m) => m.cmd === 'push_settings'
    ? ['push_settings', JSON.parse(m.args.json).standings.enabled] : [m.cmd, m.args]));
  assert.deepEqual(sent.slice(-2), [['push_settings', false], ['set_widget_visible', { id: 'standings', visible: false }]]);
  await page.click('label:has([data-enable="standings"])');
  assert.deepEqual((await commands(page, 'set_widget_visible')).pop(), { id: 'standings', visible: true });
  assert.equal(await page.$eval('#stage', (s) => s.classList.contains('off')), false);
  assert.equal(await dot(), 1);

  // Reset: every key back to its default, the switch and the shared speed unit untouched.
  await page.evaluate(() => {
    const s = HC.loadSettings();
    Object.assign(s.standings, { enabled: false, maxRows: 9, columns: ['gap', 'pos'], showTyre: false, extra: 1 });
    HC.saveSettings(s);
  });
  await go(page, 'standings');
  await page.click('#resetBtn');
  const { section, defaults, speed } = await page.evaluate(() => ({ section: HC.loadSettings().standings,
    defaults: HC.DEFAULTS.standings, speed: HC.loadSettings().general.speedUnit }));
  assert.deepEqual(section, Object.assign({}, defaults, { enabled: false }));
  assert.equal(speed, 'mph');
  assert.equal(await page.textContent('[data-k="standings.maxRows"] + .val'), '20');
  await context.close();
});

test('stream overlays: one address per widget, copy with and without clipboard access, open', async () => {
  const expectRows = async (page) => {
    const rows = await page.$$eval('#streamList .srow', (els) => els.map((r) => [r.querySelector('.n').firstChild.data,
      r.querySelector('.size').textContent, r.querySelector('[data-copy]').getAttribute('data-copy'),
      r.querySelector('[data-open]').getAttribute('data-open'), r.querySelector('.url').textContent]));
    assert.equal(rows.length, 15);
    for (const [, , copy, openUrl, shown] of rows) assert.deepEqual([openUrl, shown], [copy, copy]);
    assert.deepEqual(rows[0].slice(0, 3), ['Standings', '600 × 640 px', 'http://127.0.0.1:7369/widgets/standings.html?stream']);
    assert.deepEqual(rows[14].slice(0, 3), ['Setup cover', '960 × 540 px', 'http://127.0.0.1:7369/widgets/setupcover.html?stream']);
  };
  const record = { general: { language: 'en' }, setupcover: { width: 1280, height: 720 } };
  // The button of the stream row of the i-th widget (0 standings, 1 relative, ...).
  const button = (i, kind) => `#streamList .srow:nth-child(${i + 3}) [data-${kind}]`;
  const label = (page, b) => page.evaluate((sel) => document.querySelector(sel).textContent, b);

  // The page's clock stopped before a click: "Copied" stays until runFor moves it on, however
  // long the click takes to come back on a slow machine.
  const stopClock = async (page) => {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60000);
  };

  // Clipboard granted: the address lands on it.
  let { context, page } = await open({ record, hash: '#stream', permissions: ['clipboard-read', 'clipboard-write'] });
  await expectRows(page);
  await stopClock(page);
  await page.click(button(2, 'copy'));
  await page.waitForFunction((b) => document.querySelector(b).textContent === 'Copied', button(2, 'copy'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'http://127.0.0.1:7369/widgets/fuel.html?stream');
  await page.click(button(1, 'open'));
  assert.deepEqual(await page.evaluate(() => window.__sent.filter((m) => m.kind === 'openUrl').map((m) => m.url)),
    ['http://127.0.0.1:7369/widgets/relative.html?stream']);
  await context.close();

  // A refused write and no clipboard at all still say "Copied"; "Copy" comes back 1.2 s after
  // the last click.
  for (const init of ['', 'Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });']) {
    ({ context, page } = await open({ record, hash: '#stream', init }));
    await stopClock(page);
    await page.click(button(0, 'copy'));
    await page.waitForFunction((b) => document.querySelector(b).textContent === 'Copied', button(0, 'copy'));
    if (init) {
      const copy = button(3, 'copy');
      await page.click(copy);
      await page.clock.runFor(800);
      await page.click(copy);
      await page.clock.runFor(1100);
      assert.equal(await label(page, copy), 'Copied');
      await page.clock.runFor(150);
      assert.equal(await label(page, copy), 'Copy');
    }
    await context.close();
  }
});
