'use strict';
// What every widget page does alike, in stream mode with the page clock in the test's hands:
// outside text (driver, car, class and track names, car numbers, licences, tyre compounds,
// the user's own texts) is shown as text, never run as markup; and a frame that changes
// nothing writes nothing into the document and draws nothing on a canvas.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./support/browser');
const { UI_DIR, makeCar } = require('./support/stream_stage');
const { CANVAS_SPY } = require('./support/canvas_spy');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// Markup that would show as an element, or run, if a page wrote it as HTML.
const MARKUP = '<img src=x onerror="window.__hit=1"><b class="hc-injected">X</b>';

// Three cars with markup in every text of theirs; the player is car 1, on pit road in the
// garage (where the pit and setup pages show), with lap times for the lap-time pages.
const cars = () => [0, 1, 2].map((idx) => makeCar(idx, {
  name: `Ann${idx} Lee${MARKUP}`, number: `${idx}${MARKUP}`, carName: `Car${MARKUP}`, className: `GT${MARKUP}`,
  license: `A${MARKUP}`, pos: idx + 1, classPos: idx + 1, lap: 4, lastLap: 90 + idx, bestLap: 89 + idx,
}));
const frameFields = () => ({
  playerIdx: 1, cars: cars(), trackName: `Ring${MARKUP}`, tires: [`Hard${MARKUP}`, 'Wet'],
  player: { onPitRoad: true, inGarage: true, pitSvFlags: 0x1F, pitSvFuel: 20, lap: 4, lapLast: 91, lapBest: 90 },
});

// Each page with what turns it on and shows the most of it (the fields of `player` and
// `root` laid over the frame's); `what` names a second case of one page; `texts`: the page
// writes some outside text into the document (canvas pages draw theirs); `trace`: every frame
// is a new sample of the page's input trace, drawn even when its values repeat (the
// telemetry card is shown without its trace).
const CASES = [
  { id: 'standings', texts: true },
  { id: 'relative', texts: true },
  { id: 'telemetry', section: { showInputs: false } },
  { id: 'radar' },
  { id: 'wind' },
  { id: 'fuel', what: 'with a lap history', root: { demo: true, sessionLapsTotal: 30 },
    player: { lap: 14, lapDistPct: 0, demoFuelHistory: [2, 4, 3], fuelLevel: 18.5 } },
  { id: 'inputs', section: { enabled: true } },
  { id: 'inputgraph', section: { enabled: true }, trace: true },
  { id: 'tyres', section: { enabled: true } },
  { id: 'flags', what: 'a yellow flag', root: { sessionFlags: 0x20 } },
  { id: 'flags', what: 'no flag', root: { sessionFlags: 0 } },
  { id: 'pitstop', section: { enabled: true, onlyInPits: false }, root: { fastRepairsLimit: 1 }, player: { speed: 15, engineWarnings: 0x10 } },
  { id: 'session', texts: true,
    section: { enabled: true, rows: ['time', 'laps', 'position', 'bestLap', 'sof', 'trackTemp', 'incidents'] } },
  { id: 'rivals', section: { enabled: true, ahead: 1, behind: 1 }, texts: true },
  { id: 'h2h', section: { enabled: true }, texts: true },
  { id: 'setupcover', section: { always: true, text: `BRB${MARKUP}` }, texts: true },
];

// What one frame did: the changes it made to the document, the canvas drawing passes so far,
// and whether any markup became an element or ran.
function watchWrites() {
  window.__writes = 0;
  new MutationObserver((list) => { window.__writes += list.length; })
    .observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
}
const readWrites = () => ({
  writes: window.__writes,
  passes: window.__draws.length,
  injected: document.querySelectorAll('.hc-injected, img[onerror]').length,
  ran: window.__hit !== undefined,
  text: document.body.textContent.toLowerCase().includes('class="hc-injected"'),
});

test('every widget page is in the table', () => {
  const ids = fs.readdirSync(path.join(UI_DIR, 'widgets')).filter((f) => f.endsWith('.html')).map((f) => f.slice(0, -5));
  assert.deepEqual(ids.sort(), [...new Set(CASES.map((c) => c.id))].sort());
});

for (const c of CASES) {
  test(`${c.id}${c.what ? ', ' + c.what : ''}: outside text is shown as text; a frame that changes nothing writes and draws nothing`, async () => {
    await closing(openWidget(browser, c.id, { clock: true, init: [CANVAS_SPY], read: readWrites, viewport: { width: 1000, height: 800 } }), async (w) => {
      w.settings(c.section || {});
      const fields = frameFields();
      Object.assign(fields.player, c.player);
      fields.root = c.root || {};
      const first = await w.frame(fields, { at: 1000 });
      assert.equal(first.injected, 0, 'no markup became an element');
      assert.equal(first.ran, false, 'no markup ran');
      if (c.texts) assert.equal(first.text, true, 'the markup is shown as text');
      // Once time-bound state has settled (a needle turning, a flag waiting its turn), the
      // same frame at the same page time changes nothing.
      const settled = await w.frame(fields, { at: 5000 });
      await w.page.evaluate(watchWrites);
      const again = await w.frame(fields, { at: 5000 });
      assert.equal(again.writes, 0, 'the document is not written');
      if (!c.trace) assert.equal(again.passes, settled.passes, 'no canvas is drawn');
    });
  });
}
