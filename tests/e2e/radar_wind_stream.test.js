// The radar and the wind gauge as browser sources: the real program under Xvfb, its
// telemetry loop reading a generated 22-car race from halcyra-sim, and Debian's Chromium on
// "/widgets/radar.html?stream" and "/widgets/wind.html?stream" of the livestream server. A
// small reporter, registered after each page's own frame handler, keeps every frame the page
// handled with what the page drew for it; the drawing is checked against that frame: a car
// alongside lights the side that the frame's spotter state says, at the place its lap
// fraction gives, and the gauge points where the frame's wind blows (north up and relative
// to the car).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { BINARY_DIR, createRun } = require('./support/processes');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { CANVAS_SPY } = require('../browser/support/canvas_spy');
const { saveShot } = require('./support/screens');

const run = createRun('radar-wind-stream');
let browser;

// The radar's rules with the default settings (range 8 m, 260 px rails).
const RANGE = 8;
const PPM = 260 / (2 * RANGE);
const SIDE_COUNTS = { 2: [1, 0], 3: [0, 1], 4: [1, 1], 5: [2, 0], 6: [0, 2] };
const DEG = Math.PI / 180;

// Each frame the radar handled, with the blocks it drew on each rail.
const RADAR_REPORTER = `document.addEventListener('DOMContentLoaded', () => {
  window.__radar = { last: null, alongside: null };
  HC.onFrame((frame) => {
    const rails = Array.from(document.querySelectorAll('#root > .rail'), (rail) => ({
      opacity: rail.style.opacity,
      tops: Array.from(rail.querySelectorAll('.car'), (b) => parseFloat(b.style.top)),
    }));
    const record = { frame, rails };
    window.__radar.last = record;
    if (rails.some((r) => r.tops.length > 0)) window.__radar.alongside = record;
  });
});`;

// Each frame the gauge handled: the page-clock time its handler read, the frame's wind and
// the ring's screen angle of the last drawing pass and the text the gauge shows.
const WIND_REPORTER = CANVAS_SPY + `{
  const clock = performance.now.bind(performance);
  performance.now = () => (window.__pageNow = clock());
}
document.addEventListener('DOMContentLoaded', () => {
  window.__wind = [];
  HC.onFrame((frame) => {
    const pass = window.__draws[window.__draws.length - 1];
    const arc = pass && pass.find((e) => e.op === 'arc');
    // The speed text is drawn into a layer of its own only when it changes: the last pass
    // that drew a text holds what the gauge shows.
    const texts = window.__draws.filter((p) => p.some((e) => e.op === 'fillText')).pop();
    const text = texts && texts.find((e) => e.op === 'fillText');
    window.__wind.push({ t: window.__pageNow, player: frame.player, passes: window.__draws.length,
      angle: arc ? arc.args[3] - 38 * Math.PI / 180 : null, text: text ? text.args[0] : null });
    if (window.__wind.length > 400) window.__wind.shift();
  });
});`;

// A page of the livestream server with the given stored settings and reporter.
async function openSource(widget, settings, reporter) {
  const page = await openStreamPage(browser, run, widget, { viewport: { width: 500, height: 400 },
    init: [`localStorage.setItem('halcyra.settings.v1', ${JSON.stringify(JSON.stringify(settings))});`, reporter] });
  // A backdrop for the screenshots; the pages themselves are transparent.
  await page.addStyleTag({ content: 'html { background: #3b424c; }' });
  return { page, errors: page.errors };
}

// The blocks the radar should draw for a frame: the nearest cars on track within range,
// dealt out as the spotter state counts them; each a block top in px.
function expectedRails(frame) {
  const player = frame.player;
  const counts = SIDE_COUNTS[player.carLeftRight] || [0, 0];
  const near = [];
  if (player.lapDistPct >= 0) {
    for (const car of frame.cars) {
      if (car.isPlayer || car.idx === player.carIdx || car.onPit || !(car.lapDistPct >= 0)) continue;
      let d = car.lapDistPct - player.lapDistPct;
      if (d > 0.5) d -= 1;
      if (d < -0.5) d += 1;
      d *= frame.trackLengthM;
      if (Math.abs(d) <= RANGE) near.push(d);
    }
  }
  near.sort((a, b) => Math.abs(a) - Math.abs(b));
  const top = (d) => 130 - d * PPM - 4.6 * PPM / 2;
  return [near.slice(0, counts[0]).map(top), near.slice(counts[0], counts[0] + counts[1]).map(top)];
}

function assertRailsMatch(record) {
  const expected = expectedRails(record.frame);
  record.rails.forEach((rail, i) => {
    assert.strictEqual(rail.tops.length, expected[i].length, `blocks on rail ${i} for state ${record.frame.player.carLeftRight}`);
    rail.tops.forEach((top, j) => assert.ok(Math.abs(top - expected[i][j]) < 1e-3, `block ${j} of rail ${i}: ${top} not ${expected[i][j]}`));
    if (rail.tops.length) assert.strictEqual(rail.opacity, '1', `rail ${i} shown`);
  });
}

// The compass target of the gauge, as a screen angle (0 right, clockwise).
function targetAngle(player, reference) {
  let w = ((player.windDir / DEG) % 360 + 180) % 360;   // blowing to
  if (reference === 'car') w = (w - player.yawNorth / DEG + 360) % 360;
  return (w - 90) * DEG;
}
const wrap = (a) => ((a + Math.PI) % (2 * Math.PI) + 2 * Math.PI) % (2 * Math.PI) - Math.PI;

before(async () => {
  await run.isolate();
  await run.display();
  await run.sim(['--race', '--cars', '22', '--seed', '4242']);
  // The livestream side of the program without its overlay manager, which would push one
  // settings record to every page: each page here keeps the record of its own storage.
  await run.program(path.join(BINARY_DIR, 'tools', 'halcyra-stream-harness'));
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  await run.close();
});

test('the radar lights the side the frame\'s spotter state says, with the cars where their lap fractions put them', async () => {
  const { page, errors } = await openSource('radar', {}, RADAR_REPORTER);
  await page.waitForFunction(() => window.__radar && window.__radar.last && window.__radar.last.frame.connected === true,
    null, { timeout: 20000 });
  // Clear track first: no blocks while the spotter says clear.
  const clear = await page.waitForFunction(() => {
    const r = window.__radar.last;
    return r.frame.player.carLeftRight === 1 && r;
  }, null, { timeout: 30000, polling: 50 });
  assertRailsMatch(await clear.jsonValue());
  // Then a car alongside (the field passes the player within a minute or so).
  const alongside = await page.waitForFunction(() => {
    const r = window.__radar.last;
    return r.frame.player.carLeftRight > 1 && r.rails.some((rail) => rail.tops.length > 0) && r;
  }, null, { timeout: 120000, polling: 20 });
  await saveShot(page, 'radar-alongside');
  const record = await alongside.jsonValue();
  assertRailsMatch(record);
  const counts = SIDE_COUNTS[record.frame.player.carLeftRight];
  record.rails.forEach((rail, i) => {
    if (counts[i] === 0) assert.strictEqual(rail.tops.length, 0, `rail ${i} is not the side the state says`);
  });
  assertRailsMatch(await page.evaluate(() => window.__radar.last));
  assert.deepStrictEqual(errors, []);
  await page.context().close();
});

test('the gauge points where the frame\'s wind blows: north up, and relative to the car', async () => {
  const north = await openSource('wind', { wind: { reference: 'north' } }, WIND_REPORTER);
  const car = await openSource('wind', {}, WIND_REPORTER);
  for (const { page } of [north, car]) {
    await page.waitForFunction(() => window.__wind && window.__wind.filter((w) => w.angle !== null).length > 60,
      null, { timeout: 30000 });
  }
  await saveShot(north.page, 'wind-north');
  await saveShot(car.page, 'wind-car');

  // North up: the wind turns slowly, so the settled gauge shows the frame's direction.
  const northSeen = await north.page.evaluate(() => window.__wind.slice(-30));
  for (const w of northSeen) {
    assert.ok(Math.abs(wrap(w.angle - targetAngle(w.player, 'north'))) < 0.002,
      `north up: drawn ${(w.angle / DEG).toFixed(2)}°, the frame says ${(targetAngle(w.player, 'north') / DEG).toFixed(2)}°`);
    assert.ok(Math.abs(parseFloat(w.text) - w.player.windVel * 3.6) <= 0.1, `speed ${w.text} for ${w.player.windVel} m/s`);
  }

  // Relative to the car the heading moves the target all the time: each frame turns the
  // gauge from where it stood by the share of the way that frame's time gives.
  const carSeen = await car.page.evaluate(() => window.__wind.slice(-120));
  let checked = 0;
  let turned = 0;
  for (let i = 1; i < carSeen.length; i++) {
    const prev = carSeen[i - 1];
    const now = carSeen[i];
    if (now.passes === prev.passes) continue;   // nothing new drawn
    const k = Math.min(1, Math.max(0.01, Math.min(0.1, (now.t - prev.t) / 1000) * 14));
    const expected = prev.angle + k * wrap(targetAngle(now.player, 'car') - prev.angle);
    assert.ok(Math.abs(wrap(now.angle - expected)) < 0.002,
      `relative to the car: drawn ${(now.angle / DEG).toFixed(2)}°, expected ${(expected / DEG).toFixed(2)}°`);
    turned += Math.abs(wrap(now.angle - prev.angle));
    checked += 1;
  }
  assert.ok(checked > 30, `only ${checked} frames drawn`);
  assert.ok(turned > 0.01, 'the gauge turned with the car');
  assert.deepStrictEqual(north.errors.concat(car.errors), []);
  await north.page.context().close();
  await car.page.context().close();
});
