// The pit stop, tyres and flags widgets as browser sources: the real program under Xvfb,
// its telemetry loop reading a generated race from halcyra-sim, and Debian's Chromium on the
// three pages of the livestream server, whose stored settings switch the pit stop and
// tyres widgets on. What each page shows is checked against the frame it handled last: the
// race's own blue flag, then flags given to the stand-in (black, repair, none, green); the
// player's car towed to its pit box, serviced, and driven out on the limiter.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun, sleep } = require('./support/processes');
const { SETTINGS, STORE_SETTINGS, expectedPit, readPit, expectedTyres, readTyres, expectedFlag, readFlag } = require('./support/status_widgets');
const { storeDesktopSettings } = require('./support/desktop_storage');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { saveShot } = require('./support/screens');

const run = createRun('pit-tyres-flags');
let sim;
let browser;
const pages = {};

before(async () => {
  await run.isolate();
  await run.display();
  sim = await run.sim(['--race', '--cars', '22', '--seed', '4242']);
  storeDesktopSettings(run, SETTINGS);   // what the overlay manager pushes at start
  await run.program(PROGRAM);
  browser = await launch();
  for (const id of ['pitstop', 'tyres', 'flags']) {
    pages[id] = await openStreamPage(browser, run, id, { viewport: { width: 500, height: 400 }, init: [STORE_SETTINGS], timeout: 30000 });
  }
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

const pit = () => pages.pitstop.evaluate(readPit);
const tyres = () => pages.tyres.evaluate(readTyres);
const flag = () => pages.flags.evaluate(readFlag);

function assertPit(s) {
  assert.ok(s.frame && s.frame.connected, 'the pit stop page handled no frame');
  assert.deepStrictEqual(s.shown || null, expectedPit(s.frame));
}
function assertTyres(s) {
  assert.ok(s.frame && s.frame.connected, 'the tyres page handled no frame');
  assert.deepStrictEqual(s.corners, expectedTyres(s.frame));
}
function assertFlag(s) {
  assert.ok(s.frame && s.frame.connected, 'the flags page handled no frame');
  const want = expectedFlag(s.frame);
  // Without a flag of the list only the green flag may show (for 4 s after it came out).
  if (want.title !== null || s.title !== 'GREEN FLAG') assert.strictEqual(s.title, want.title);
}

// Waits until `wanted(snapshot)` holds for the page's reader; returns that snapshot.
async function until(page, reader, wanted, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const s = await page.evaluate(reader);
    if (wanted(s)) return s;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(50);
  }
}

// A few snapshots of all three pages over about a second, each against its own frame.
async function allFollowTheirFrames() {
  for (let i = 0; i < 5; i++) {
    assertPit(await pit());
    assertTyres(await tyres());
    assertFlag(await flag());
    await sleep(200);
  }
}

test('on track: the pit stop panel is hidden, the tyres and the flag follow the frame', async () => {
  const s = await pit();
  assert.strictEqual(s.frame.player.onPitRoad, false);
  assert.strictEqual(s.shown, false);
  await allFollowTheirFrames();
});

test('flags: the race\'s own blue flag, then black, repair, none and green from the stand-in', async () => {
  const blue = await until(pages.flags, readFlag, (s) => s.title === 'BLUE FLAG', 60000, 'the race\'s blue flag');
  assertFlag(blue);
  assert.ok(blue.frame.sessionFlags & 0x20);
  await saveShot(pages.flags, 'browser-flag-blue');

  const given = [
    ['0x50000', 'BLACK FLAG'],      // black, with the session's servicible bit
    ['0x140008', 'REPAIR FLAG'],    // repair over yellow
    ['0x40000', null],              // no flag of the list: the panel slides out
  ];
  for (const [bits, title] of given) {
    await sim.command(`flags ${bits}`);
    // With no flag of the list, a green flag that came out less than 4 s ago is still shown:
    // the wait is for the panel to slide out.
    const settled = (s) => s.frame.sessionFlags === Number(bits) && (title !== null || s.title === null);
    const shown = await until(pages.flags, readFlag, settled, 10000, `flags ${bits}${title === null ? ' and no flag shown' : ''}`);
    assert.strictEqual(shown.title, title);
    assertFlag(shown);
    if (title === 'BLACK FLAG') await saveShot(pages.flags, 'browser-flag-black');
  }

  // Every change of the flag shown, with the page's clock when the page made it.
  await pages.flags.evaluate(`window.__readFlag = ${readFlag};`);
  await pages.flags.evaluate(() => {
    window.__flagShown = [{ title: window.__readFlag().title, at: performance.now() }];
    new MutationObserver(() => {
      const { title, now } = window.__readFlag();
      if (title !== window.__flagShown[window.__flagShown.length - 1].title) window.__flagShown.push({ title, at: now });
    }).observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await sim.command('flags 0x40004');
  const green = await until(pages.flags, readFlag, (s) => s.title === 'GREEN FLAG', 10000, 'the green flag');
  assertFlag(green);
  const gone = await until(pages.flags, readFlag, (s) => s.title === null, 10000, 'the green flag to go');
  assert.strictEqual(gone.frame.sessionFlags, 0x40004, 'the green bit stays on while the flag goes');
  const shown = await pages.flags.evaluate(() => window.__flagShown);
  const from = shown.findIndex((c) => c.title === 'GREEN FLAG');
  assert.ok(from >= 0 && shown[from + 1] && shown[from + 1].title === null, `the flags shown: ${JSON.stringify(shown)}`);
  const onScreen = shown[from + 1].at - shown[from].at;
  assert.ok(onScreen >= 3000, `green shown for ${Math.round(onScreen)} ms`);

  await sim.command('flags auto');
  await until(pages.flags, readFlag, (s) => (s.frame.sessionFlags & 0x10000000) !== 0, 10000, 'the generated flags');
  await allFollowTheirFrames();
});

test('the player\'s pit stop: towed to the box, out on the limiter, the tyres refreshed, hidden back on track', async () => {
  await sim.command('tow');
  const box = await until(pages.pitstop, readPit, (s) => s.shown && s.frame.player.speed === 0, 10000, 'the panel in the box');
  assertPit(box);
  assert.strictEqual(box.shown.rows[0][1], 'bad:OFF', 'on pit road without the limiter');
  assert.strictEqual(box.shown.figure, '0');
  assert.strictEqual(box.shown.limit, 'LIMIT 60 KM/H');
  await saveShot(pages.pitstop, 'browser-pitstop-box');
  await allFollowTheirFrames();

  const lane = await until(pages.pitstop, readPit, (s) => s.shown && s.shown.rows[0][1] === 'on:ON' && s.frame.player.speed > 10,
    40000, 'the limiter in the pit lane');
  assertPit(lane);
  assert.strictEqual(lane.shown.fill, 'rgb(255, 181, 71)', 'just below the limit: amber');
  await saveShot(pages.pitstop, 'browser-pitstop-lane');
  const fresh = await tyres();
  assertTyres(fresh);
  assert.deepStrictEqual(fresh.corners.map((c) => c.wear), ['100%', '100%', '100%', '100%'], 'new tyres after the stop');
  await saveShot(pages.tyres, 'browser-tyres');
  await allFollowTheirFrames();

  const out = await until(pages.pitstop, readPit, (s) => !s.shown, 30000, 'the panel to hide on track');
  assert.strictEqual(out.frame.player.onPitRoad, false);
  await allFollowTheirFrames();
});
