// The overlay manager at its minimum window size (900 x 600) and at its default size
// (1120 x 720), in English, Spanish and Portuguese: every page reads whole (nothing runs
// past its column or is cut short but the addresses, which are cut with an ellipsis), the
// stream list keeps the widget names and sizes, the preview's tag stays on the stage, event
// rows keep their 92 px date column beside the name and the days to go, and, at the default
// size, the stint table's head is one 22 px line and the calculator's figures stand in three
// columns.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { managerStage, go } = require('./support/manager.js');

const open = managerStage(test);

const PAGES = ['standings', 'relative', 'fuel', 'telemetry', 'radar', 'wind', 'inputs', 'inputgraph', 'tyres', 'flags',
  'pitstop', 'session', 'rivals', 'h2h', 'setupcover', 'stream', 'calc', 'events', 'mates', 'teams', 'roadmap', 'feedback',
  'general', 'about'];
const SIZES = [[900, 600], [1120, 720]];
const RECORD = (language) => ({
  general: { language },
  calc: { minutes: 180 },
  mates: [{ name: 'Lucas Moreau', color: '#2EF2A0', note: 'League friend' }],
  teams: [{ id: 'a', name: 'KRT Racing Endurance Squad', tag: 'KRT', color: '#3EA2FF', members: ['Lucas Moreau'] }],
});

// What the page shown does not show whole: elements that run past the right edge of their
// column, and texts cut short (clipped or ending in an ellipsis).
const cutShort = () => {
  const found = [];
  const what = (el) => `${el.tagName.toLowerCase()}.${el.className || el.id} "${el.textContent.trim().slice(0, 40)}"`;
  const title = document.getElementById('pageTitle');
  if (title.scrollWidth > title.clientWidth + 1 || title.scrollHeight > title.clientHeight + 1) found.push('title ' + what(title));
  for (const column of document.querySelectorAll('.view:not([hidden]) > *')) {
    const edge = column.getBoundingClientRect().right;
    for (const el of column.querySelectorAll('*')) {
      if (el.offsetParent === null || el.closest('svg') || el.id === 'pv') continue;
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.right > edge + 0.5) found.push(`past the column: ${what(el)}`);
      const cs = getComputedStyle(el);
      const clips = cs.overflowX !== 'visible' || cs.textOverflow === 'ellipsis';
      if (clips && !el.classList.contains('url') && !el.classList.contains('col') && !el.classList.contains('page')
        && el.id !== 'stage' && el.scrollWidth > el.clientWidth + 1) found.push(`cut: ${what(el)}`);
    }
  }
  return found;
};

for (const language of ['en', 'es', 'pt']) {
  test(`every page reads whole at 900 x 600 and 1120 x 720 (${language})`, async () => {
    for (const [width, height] of SIZES) {
      const size = `${width}x${height} ${language}`;
      const { context, page, errors } = await open({ record: RECORD(language), viewport: { width, height } });
      for (const id of PAGES) {
        await go(page, id);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.deepEqual(await page.evaluate(cutShort), [], `${size} ${id}`);
      }

      await go(page, 'stream');
      const names = await page.$$eval('#streamList .srow .n', (els) => els.map((n) => [n.clientWidth, n.scrollWidth]));
      assert.equal(names.length, 15);
      for (const [shown, whole] of names) assert.ok(shown >= whole && shown > 100, `${size}: a stream row shows its name and size (${shown} of ${whole} px)`);

      await go(page, 'standings');
      const [tag, stage] = await page.evaluate(() => ['.cap .tag', '#stage'].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return [r.left, r.right];
      }));
      assert.ok(tag[0] >= stage[0] && tag[1] <= stage[1], `${size}: the "Live preview" tag lies on the stage`);

      await go(page, 'events');
      const rows = await page.$$eval('#evList .evrow', (els) => els.map((row) => {
        const [d, n, w] = Array.from(row.children, (c) => c.getBoundingClientRect());
        return { date: Math.round(d.width), side: d.right <= n.left && n.right <= w.left, top: Math.abs(d.top + d.height / 2 - (n.top + n.height / 2)) < 30 };
      }));
      assert.ok(rows.length > 0);
      for (const r of rows) assert.deepEqual(r, { date: 92, side: true, top: true }, `${size}: an event row on its grid`);

      if (width === 1120) {
        await go(page, 'calc');
        assert.equal(await page.$eval('#calcOut .stints thead tr', (tr) => tr.getBoundingClientRect().height), 22, `${size}: stint head`);
        const figureColumns = await page.$$eval('#calcOut .fig', (figs) => new Set(figs.map((f) => Math.round(f.getBoundingClientRect().left))).size);
        assert.equal(figureColumns, 3, `${size}: the six figures stand in three columns`);
      }
      assert.deepEqual(errors, [], size);
      await context.close();
    }
  });
}
