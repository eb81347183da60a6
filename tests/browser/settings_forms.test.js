// The overlay manager's option forms in headless Chromium (desktop mode over the recording
// stand-in host): every option kind and its storing rules, pictures, column order, the
// catalogue against the settings defaults, colours in markup, and the translations of every
// text the manager shows.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { managerStage, timedRace, stored, commands, frame, go } = require('./support/manager.js');

const open = managerStage(test);

// One row per option kind: what the user does, then the stored value and its type.
const setField = (selector, value) => async (page) => {
  await page.fill(selector, value);
};
const slide = (selector, value) => (page) => page.$eval(selector, (el, v) => {
  el.value = v;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}, value);
const KINDS = [
  ['range', 'standings', slide('[data-k="standings.maxRows"]', '12'), 'standings.maxRows', 12,
    '[data-k="standings.maxRows"] + .val', '12'],
  ['range shown as a percentage', 'standings', slide('[data-k="standings.scale"]', '0.4'), 'standings.scale', 0.4,
    '[data-k="standings.scale"] + .val', '40%'],
  ['range with a suffix', 'standings', slide('[data-k="standings.opacity"]', '100'), 'standings.opacity', 100,
    '[data-k="standings.opacity"] + .val', '100%'],
  ['txt with quotes and brackets', 'setupcover', setField('[data-k="setupcover.text"]', 'a "b" <c>'), 'setupcover.text', 'a "b" <c>'],
  ['txt emptied', 'setupcover', setField('[data-k="setupcover.text"]', ''), 'setupcover.text', ''],
  ['toggle', 'standings', (page) => page.click('label:has([data-k="standings.overtakeAnimation"])'), 'standings.overtakeAnimation', false],
  ['select', 'standings', (page) => page.selectOption('[data-k="standings.gapMode"]', 'gap'), 'standings.gapMode', 'gap'],
  ['seg as text', 'standings', (page) => page.click('[data-k="standings.classFilter"] [data-v="mine"]'), 'standings.classFilter', 'mine'],
  ['seg as a number', 'fuel', (page) => page.click('[data-k="fuel.decimals"] [data-v="0"]'), 'fuel.decimals', 0],
  ['seg of another section', 'wind', (page) => page.click('[data-k="general.speedUnit"] [data-v="mph"]'), 'general.speedUnit', 'mph'],
  ['swatch preset', 'radar', (page) => page.click('[data-k="radar.warnColor"] [data-c="#3EA2FF"]'), 'radar.warnColor', '#3EA2FF'],
  ['swatch custom colour', 'radar', (page) => page.$eval('input[type=color][data-k="radar.dangerColor"]', (el) => {
    el.value = '#12ab34';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }), 'radar.dangerColor', '#12ab34'],
  ['column switch', 'standings', (page) => page.click('.colrow[data-col="tyre"] label'), 'standings.showTyre', false],
  ['column moved down', 'relative', (page) => page.click('.colrow[data-col="pos"] [data-mv="1"]'), 'relative.columns',
    ['num', 'pos', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pits', 'rel']],
  ['items in display order', 'standings', (page) => page.click('[data-items="standings.headerItems"] [data-item="sof"]'),
    'standings.headerItems', ['laps', 'time', 'sof', 'cars', 'trackTemp']],
];

test('every option kind stores its value with its type', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' } } });
  for (const [name, widget, act, path, expected, shownAt, shown] of KINDS) {
    await go(page, widget);
    await act(page);
    assert.deepEqual(await stored(page, path), expected, name);
    assert.equal(typeof (await stored(page, path)), typeof expected, name);
    if (shownAt) assert.equal(await page.textContent(shownAt), shown, name);
  }
  // After a render the controls show what is stored: the custom colour equal to a preset
  // selects the preset; a text with quotes stands in its field exactly.
  await page.evaluate(() => { const s = HC.loadSettings(); s.radar.dangerColor = '#ff3b3b'; s.setupcover.text = 'a "b" <c>'; HC.saveSettings(s); });
  await go(page, 'radar');
  assert.deepEqual(await page.$$eval('[data-k="radar.dangerColor"] .sel', (els) => els.map((e) => e.getAttribute('data-c'))), ['#FF3B3B']);
  await go(page, 'setupcover');
  assert.equal(await page.inputValue('[data-k="setupcover.text"]'), 'a "b" <c>');
  // Language and start with the system have their side effects.
  await go(page, 'general');
  await page.click('label:has([data-k="general.startWithWindows"])');
  assert.deepEqual(await commands(page, 'set_autostart'), [{ enabled: true }]);
  await page.click('[data-k="general.language"] [data-v="pt"]');
  assert.equal(await page.textContent('#pageTitle'), 'Geral');
  assert.equal(await page.textContent('#editBtn'), 'Editar disposição');
  assert.equal(await page.textContent('#generalBox .sec'), 'GERAL');
  await context.close();
});

test('a value between slider steps or out of range is shown as stored until the slider moves', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' }, standings: { maxRows: 55 } } });
  assert.equal(await page.textContent('[data-k="standings.maxRows"] + .val'), '55');
  await go(page, 'inputgraph');
  assert.equal(await page.textContent('[data-k="inputgraph.height"] + .val'), '96');
  assert.equal(await stored(page, 'inputgraph.height'), 96);
  assert.equal(await page.textContent('[data-k="inputgraph.scale"] + .val'), '100%');
  await context.close();
});

test('number fields store every finite value, also outside the field\'s bounds; an empty field stores nothing', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' } } });
  // The calculator's form holds the number fields; a form of one such field stands in for it.
  await page.evaluate(() => {
    const m = window.__HC_TEST__.manager;
    m.FORM_LISTS.set('calc', [{ key: 'minutes', label: 'Race time', type: 'num', min: 5, max: 600, step: 1, unit: () => 'min' }]);
    const box = document.createElement('div');
    box.id = 'numForm';
    box.innerHTML = m.formHtml('calc', m.FORM_LISTS.get('calc'), HC.loadSettings());
    document.body.appendChild(box);
    m.bindForm(box);
  });
  assert.equal(await page.textContent('#numForm .unit'), 'min');
  const field = '#numForm [data-k="calc.minutes"]';
  for (const [typed, expected] of [['45', 45], ['', 45], ['2', 2], ['601', 601], ['-5', -5], ['', -5], ['1e9', 1e9], ['90.5', 90.5],
    ['600', 600]]) {
    await page.fill(field, typed);
    assert.equal(await stored(page, 'calc.minutes'), expected, `typed "${typed}"`);
    assert.equal(await page.inputValue(field), typed, 'the field keeps what was typed');
  }
  await context.close();
});

test('pictures: up to 600 KB stored as a data URL, larger refused, removable', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' } } });
  await go(page, 'telemetry');
  const messages = [];
  page.on('dialog', (d) => { messages.push(d.message()); d.accept(); });
  const input = '[data-img="telemetry.wheelImage"]';
  const refused = page.waitForEvent('dialog', { timeout: 30000 }).catch(() => assert.fail('no message for a picture too large'));
  await page.setInputFiles(input, { name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(614401, 1) });
  await refused;
  assert.deepEqual(messages, ['Image too large (max 600 KB)']);
  assert.equal(await stored(page, 'telemetry.wheelImage'), '');
  const scroll = await page.evaluate(() => { const o = document.getElementById('opts'); o.scrollTop = o.scrollHeight; return o.scrollTop; });
  assert.ok(scroll > 0);
  await page.setInputFiles(input, { name: 'ok.png', mimeType: 'image/png', buffer: Buffer.alloc(614400, 1) });
  await page.waitForFunction(() => HC.loadSettings().telemetry.wheelImage !== '');
  const url = await stored(page, 'telemetry.wheelImage');
  assert.match(url, /^data:image\/png;base64,AQEB/);
  assert.equal(Buffer.from(url.split(',')[1], 'base64').length, 614400);
  assert.equal(await page.textContent('.imgpick label'), 'Change');
  assert.equal(await page.$$eval('.imgpick img', (els) => els.length), 1);
  assert.equal(await page.evaluate(() => document.getElementById('opts').scrollTop), scroll, 'the column keeps its scroll');
  await page.click('[data-clear="telemetry.wheelImage"]');
  assert.equal(await stored(page, 'telemetry.wheelImage'), '');
  assert.equal(await page.textContent('.imgpick label'), 'Choose');
  assert.equal(await page.$$eval('.imgpick img', (els) => els.length), 0);
  await context.close();
});

test('columns: the arrows at the ends do nothing, a drag stores the order it leaves', async () => {
  // Tall enough that the whole column list shows: a drag starts where the pointer is pressed.
  const { context, page } = await open({ record: { general: { language: 'en' } }, viewport: { width: 1120, height: 1500 } });
  const order = () => page.$$eval('#opts .colrow', (rows) => rows.map((r) => r.getAttribute('data-col')));
  const before = await order();
  await page.click('.colrow[data-col="pos"] [data-mv="-1"]');
  await page.click('.colrow[data-col="gap"] [data-mv="1"]');
  assert.deepEqual(await order(), before);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('halcyra.settings.v1') || '{}').standings), undefined,
    'nothing stored');
  await page.dragAndDrop('.colrow[data-col="gap"]', '.colrow[data-col="pos"]', { targetPosition: { x: 20, y: 4 } });
  const moved = ['gap', ...before.filter((k) => k !== 'gap')];
  assert.deepEqual(await order(), moved);
  assert.deepEqual(await stored(page, 'standings.columns'), moved);
  assert.equal(await page.$$eval('.colrow.dragging', (r) => r.length), 0);
  // A drag that ends outside the list (or is cancelled) stores the order that the live moves
  // left: the row follows the pointer over the list, then the drag ends without a drop.
  await page.evaluate(() => {
    const row = (k) => document.querySelector(`#opts .colrow[data-col="${k}"]`);
    const fire = (el, type, y) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientY: y,
      dataTransfer: new DataTransfer() }));
    const below = (el) => el.getBoundingClientRect().bottom - 2;
    fire(row('pos'), 'dragstart', 0);
    fire(row('chg'), 'dragover', below(row('chg')));
    fire(row('num'), 'dragover', below(row('num')));
    fire(row('pos'), 'dragend', 0);
  });
  const live = ['gap', 'chg', 'num', 'pos', ...moved.slice(4)];
  assert.deepEqual(await order(), live);
  assert.deepEqual(await stored(page, 'standings.columns'), live);
  await context.close();
});

test('a form rebuilt during a switch click keeps the switch change', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' } } });
  // Something rebuilds the options column while the click on a switch label is on its way.
  await page.evaluate(() => document.addEventListener('click', (ev) => {
    if (ev.target.closest('.sw')) window.__HC_TEST__.manager.renderOpts();
  }));
  await page.click('label:has([data-k="standings.overtakeAnimation"])');
  await page.waitForFunction(() => HC.loadSettings().standings.overtakeAnimation === false)
    .catch(() => assert.fail('the switch change was not stored'));
  assert.equal(await page.isChecked('[data-k="standings.overtakeAnimation"]'), false);
  await page.click('label:has([data-enable="standings"])');
  await page.waitForFunction(() => HC.loadSettings().standings.enabled === false)
    .catch(() => assert.fail('the widget switch change was not stored'));
  assert.equal(await page.isChecked('[data-enable="standings"]'), false);
  await context.close();
});

test('stored colours reach style attributes only as #RRGGBB', async () => {
  const { context, page, errors } = await open({});
  // The radar's own defaults are no presets: its page opens with the custom swatch selected.
  await go(page, 'radar');
  assert.deepEqual(await page.$$eval('[data-k="radar.warnColor"] .sel', (els) => els.map((e) => e.className)), ['sw-custom sel']);
  assert.equal(await page.inputValue('input[type=color][data-k="radar.warnColor"]'), '#ff9900');
  for (const colour of ['red;background:url(http://x/)', '#12345"><img src=x onerror=alert(1)>', 'expression(1)', 42, null]) {
    await page.evaluate((c) => { const s = HC.loadSettings(); s.radar.warnColor = c; s.wind.color = c; HC.saveSettings(s); }, colour);
    for (const id of ['radar', 'wind']) {
      await go(page, id);
      const styles = await page.$$eval('#opts [style]', (els) => els.map((e) => e.getAttribute('style')));
      assert.deepEqual(styles.filter((s) => !/^background:#[0-9A-F]{6}$/.test(s)), [], `${id}: ${colour}`);
      assert.equal(await page.$$eval('#opts img', (els) => els.length), 0);
      const custom = await page.$eval('#opts .swatches', (w) => [w.querySelector('.sw-custom').classList.contains('sel'),
        w.querySelector('input[type=color]').value, Array.from(w.querySelectorAll('.sw-dot.sel')).map((d) => d.getAttribute('data-c'))]);
      assert.deepEqual(custom, [false, '#2ef2a0', ['#2EF2A0']], `${id}: ${colour} shows the first preset`);
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// The kind of value each control stores.
const STORED_TYPE = { range: 'number', num: 'number', toggle: 'boolean', select: 'string', txt: 'string', swatch: 'string',
  image: 'string', columns: 'array', items: 'array' };
const typeOf = (v) => (Array.isArray(v) ? 'array' : typeof v);

test('the catalogue and the settings defaults agree in both directions', async () => {
  const { context, page } = await open({});
  const { overlays, general, defaults, columns, infoItems } = await page.evaluate(() => {
    const m = window.__HC_TEST__.manager;
    const plain = (list) => list.map((e) => (typeof e === 'string' ? e : Object.assign({}, e, { unit: undefined })));
    return {
      overlays: m.OVERLAYS.map((o) => ({ id: o.id, list: plain(o.opts.concat(m.APPEARANCE)) })),
      general: plain(m.GENERAL), defaults: HC.DEFAULTS, columns: HC.COLUMNS, infoItems: HC.INFO_ITEMS.map((i) => i[0]),
    };
  });
  const widgetIds = Object.keys(defaults).filter((k) => !['general', 'mates', 'teams', 'calc'].includes(k));
  assert.deepEqual(overlays.map((o) => o.id).sort(), widgetIds.sort(), 'one entry per widget section');

  const check = (section, o) => {
    const where = `${section}: ${o.key}`;
    const home = o.section || section;
    assert.ok(Object.prototype.hasOwnProperty.call(defaults[home], o.key), `${where} has a default`);
    const d = defaults[home][o.key];
    const kind = o.type === 'seg' ? (o.num ? 'number' : 'string') : STORED_TYPE[o.type];
    assert.equal(typeOf(d), kind, `${where} stores a ${kind}`);
    if (o.type === 'range') assert.ok(d >= o.min && d <= o.max, `${where}: default ${d} in range`);
    if (o.type === 'select' || o.type === 'seg') assert.ok(o.options.some((c) => c[0] === String(d)), `${where}: default is a choice`);
    if (o.type === 'items') {
      const offered = (o.items || []).map((i) => i[0]);
      for (const k of d) assert.ok((o.items ? offered : infoItems).includes(k), `${where}: ${k} is offered`);
    }
    return o.type === 'columns' ? columns[section].filter((c) => c[2]).map((c) => c[2]).concat('columns') : [o.key];
  };
  for (const { id, list } of overlays) {
    const covered = new Set(['enabled']);
    for (const o of list) if (typeof o !== 'string') for (const k of check(id, o)) if (!o.section) covered.add(k);
    for (const k of columns[id] ? columns[id].filter((c) => c[2]).map((c) => c[2]) : []) assert.equal(typeof defaults[id][k], 'boolean', k);
    assert.deepEqual(Object.keys(defaults[id]).filter((k) => !covered.has(k)), [], `${id}: every key has a control`);
  }
  const coveredGeneral = new Set(general.filter((o) => typeof o !== 'string').map((o) => check('general', o)[0]));
  assert.deepEqual(Object.keys(defaults.general).filter((k) => !coveredGeneral.has(k)), ['editHotkey']);
  await context.close();
});

// Catalogue texts that stay the same in every language (units, decimal and name samples,
// language names), and those whose translation happens to be the English word.
const UNTRANSLATED = ['km/h', 'mph', 'kPa', 'psi', 'bar', '0', '0.0', '0.00', 'L. MOREAU', 'MOREAU', 'LUCAS MOREAU',
  'English', 'Español', 'Português'];
const SAME = {
  es: ['APP', 'General', 'GENERAL', 'Radar', 'iRating', 'SoF', 'Horizontal', 'Vertical', 'Rival', 'Roadmap'],
  pt: ['APP', 'Radar', 'iRating', 'SoF', 'Horizontal', 'Vertical', 'Rival', 'Roadmap'],
};

test('every text of the manager is translated in Spanish and Portuguese, and no key shows', async () => {
  const { context, page } = await open({ record: { general: { language: 'en' } } });
  const texts = await page.evaluate(() => {
    const m = window.__HC_TEST__.manager;
    const out = new Set(['IN-GAME', 'LIVESTREAM', 'TOOLS', 'DRIVER', 'APP', 'Live preview', 'Show overlay', 'Reset to default',
      'Edit layout', 'Done editing', 'Waiting for iRacing', 'iRacing connected', 'Demo mode', 'SESSION', 'Created by',
      'Copy', 'Copied', 'Open', 'Always', 'Choose', 'Change', 'Remove', 'Image too large (max 600 KB)', 'laps', 'left',
      'Race', 'Qualify', 'Warmup', 'Practice', 'Start a session in iRacing and your overlays appear automatically.',
      'tip_edit', 'tip_borderless']);
    const list = (l) => {
      for (const e of l) {
        if (typeof e === 'string') { out.add(e); continue; }
        for (const f of ['label', 'hint', 'placeholder']) if (e[f]) out.add(e[f]);
        for (const c of (e.options || []).concat(e.items || [])) out.add(c[1]);
      }
    };
    for (const o of m.OVERLAYS) { out.add(o.name); out.add(o.desc); list(o.opts); }
    list(m.APPEARANCE); list(m.GENERAL);
    for (const p of m.PAGES) out.add(p.title);
    for (const r of m.MANAGER_TEXTS) out.add(r[0]);
    for (const c of HC.COLUMNS.standings.concat(HC.COLUMNS.relative)) out.add(c[1]);
    for (const i of HC.INFO_ITEMS) out.add(i[1]);
    return Array.from(out);
  });
  const lookups = {};
  for (const lang of ['es', 'pt']) {
    lookups[lang] = await page.evaluate(([l, keys]) => {
      const s = HC.loadSettings(); s.general.language = l; HC.saveSettings(s);
      return Object.fromEntries(keys.map((k) => [k, HC.t(k)]));
    }, [lang, texts]);
    const missing = texts.filter((k) => lookups[lang][k] === k && !UNTRANSLATED.includes(k) && !SAME[lang].includes(k));
    assert.deepEqual(missing, [], `${lang}: texts without a translation`);
  }
  // On every page, in every language, no visible text is an English text that has a translation.
  for (const lang of ['es', 'pt']) {
    const english = new Set(texts.filter((k) => lookups[lang][k] !== k));
    await go(page, 'general');
    await page.click(`[data-k="general.language"] [data-v="${lang}"]`);
    await frame(page, timedRace());
    for (const id of (await page.evaluate(() => window.__HC_TEST__.manager.OVERLAYS.map((o) => o.id)
      .concat(window.__HC_TEST__.manager.PAGES.map((p) => p.id))))) {
      await go(page, id);
      const shown = await page.evaluate(() => {
        const out = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const el = n.parentElement;
          if (!el.closest('[hidden]') && n.data.trim() !== '') out.push(n.data.trim());
        }
        for (const el of document.querySelectorAll('[placeholder], [title]')) out.push(el.getAttribute('placeholder') || el.getAttribute('title'));
        return out;
      });
      assert.deepEqual(shown.filter((s) => english.has(s)), [], `${lang} ${id}: English texts shown`);
    }
  }
  await context.close();
});
