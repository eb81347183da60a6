'use strict';
// Every table page of ui/widgets (a page with a column-head row, .hc-cols) in Chromium, in
// stream mode, with every column it offers switched on: no column head is cut in any of the
// three languages, in a race and in qualifying; and the information items of header and
// footer read as one line of text ("LAP 4/20", no space before "/20").
// Pages are found by their markup, so a table page added later is checked without change.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./support/browser');
const { UI_DIR, makeCar } = require('./support/stream_stage');
const { openWidget } = require('./support/widget_page');

const WIDGETS = path.join(UI_DIR, 'widgets');
const TABLE_PAGES = fs.readdirSync(WIDGETS).filter((f) => f.endsWith('.html'))
  .filter((f) => /class="[^"]*\bhc-cols\b/.test(fs.readFileSync(path.join(WIDGETS, f), 'utf8')))
  .map((f) => f.replace(/\.html$/, ''))
  .sort();

const LANGUAGES = ['en', 'es', 'pt'];

// Session and settings variants under which the heads can read differently (a gap column's
// head follows the session and the gap mode). Keys a page does not know are ignored by it.
const VARIANTS = [
  { name: 'race, interval', sessionType: 'RACE', settings: { gapMode: 'interval' } },
  { name: 'race, gap', sessionType: 'RACE', settings: { gapMode: 'gap' } },
  { name: 'qualifying', sessionType: 'QUALIFY', settings: {} },
];

// Six cars with lap times, ratings and one car on pit road (so a pit column shows).
const cars = () => Array.from({ length: 6 }, (_, i) => makeCar(i, {
  lastLap: 90 + i, bestLap: 89 + i, onPit: i === 4, lapDistPct: 0.3 + i * 0.05, lap: 5,
}));

// Runs in the page: every column head whose text is wider than the room inside it.
function cutHeads() {
  const cut = [];
  for (const span of document.querySelectorAll('.hc-cols > span')) {
    if (!span.textContent) continue;
    const cs = getComputedStyle(span);
    const room = span.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const range = document.createRange();
    range.selectNodeContents(span);
    const text = range.getBoundingClientRect().width;
    if (text > room + 0.5) cut.push(`${span.className} "${span.textContent}": ${text.toFixed(1)} px in ${room} px`);
  }
  return cut;
}

// Runs in the page: for every information item whose value is followed by a "/" total,
// the distance in px between the value and the total.
function totalGaps() {
  const gaps = [];
  for (const bold of document.querySelectorAll('.hc-info > b')) {
    const next = bold.nextSibling;
    if (!next || next.nodeType !== Node.TEXT_NODE || !next.data.startsWith('/')) continue;
    const range = document.createRange();
    range.setStart(next, 0);
    range.setEnd(next, 1);
    gaps.push({ item: bold.parentNode.textContent, gap: range.getBoundingClientRect().left - bold.getBoundingClientRect().right });
  }
  return gaps;
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

test('the table pages are found', () => {
  for (const page of ['standings', 'relative']) assert.ok(TABLE_PAGES.includes(page), `${page} is a table page`);
});

for (const id of TABLE_PAGES) {
  describe(`${id}: column heads and information items`, () => {
    let shown;
    let allColumns;
    before(async () => {
      shown = await openWidget(browser, id, { read: () => document.fonts.ready.then(() => null),
        viewport: { width: 1400, height: 900 }, deviceScaleFactor: 1 });
      // Every column switch of the page's section on, the fastest-lap column at the end.
      allColumns = await shown.page.evaluate((section) => {
        const out = {};
        for (const [k, v] of Object.entries(HC.DEFAULTS[section])) if (k.startsWith('show') && typeof v === 'boolean') out[k] = true;
        return Object.assign(out, { fastestLap: 'end', headerItems: ['laps', 'time', 'incidents'], footerItems: ['laps', 'time'] });
      }, id);
    });
    after(async () => { await shown.close(); });

    async function show(language, variant, extra = {}) {
      shown.settings(Object.assign({}, allColumns, variant.settings), { language });
      await shown.frame(Object.assign({ sessionType: variant.sessionType, playerIdx: 2, cars: cars() }, extra));
    }
    for (const language of LANGUAGES) {
      test(`no column head is cut in "${language}"`, async () => {
        for (const variant of VARIANTS) {
          await show(language, variant);
          const heads = await shown.page.evaluate(() => document.querySelectorAll('.hc-cols > span').length);
          assert.ok(heads > 0, 'the page shows its column heads');
          assert.deepEqual(await shown.page.evaluate(cutHeads), [], `${variant.name}`);
        }
      });
    }

    test('an item with a total reads "LAP 5/20": no space before the total', async () => {
      await show('en', VARIANTS[0], { root: { sessionLapsTotal: 20 } });
      const gaps = await shown.page.evaluate(totalGaps);
      assert.ok(gaps.some((g) => /^LAP 5\/20$/.test(g.item)), `a laps item with its total (${JSON.stringify(gaps)})`);
      for (const g of gaps) assert.ok(Math.abs(g.gap) < 0.5, `${g.item}: ${g.gap.toFixed(2)} px before the total`);
    });
  });
}
