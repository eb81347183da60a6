// Markup helpers, column catalogue, information items, translations and the shape of
// window.HC.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('./support/fake_window.js');

const page = createPage({});
const HC = page.HC;

test('window.HC lists exactly its members, in order', () => {
  assert.deepEqual(Object.keys(HC), [
    'VERSION', 'AUTHOR', 'AUTHOR_URL', 'openUrl', 'DEFAULTS', 'fmt', 'widgetId', 'settings', 'saveSettings',
    'loadSettings', 'onSettings', 'onFrame', 'onWidgetFrame', 'FRAME_GAP_MS', 'frame', 'fitWindow', 'isDesktop', 'isEmbed', 'isStream', 'STREAM_URL',
    'pushStreamSettings', 'invoke', 'widget', 't', 'fontFamily', 'applyFont', 'addStrings', 'translatePage',
    'brandOf', 'logoHtml', 'logoFallback', 'tyreHtml', 'irChanges', 'pitTracker', 'COLUMNS', 'columnOrder',
    'columnOn', 'licence', 'fastestBadge', 'mateMark', 'teamTag', 'esc', 'isMulticlass', 'sof', 'INFO_ITEMS',
    'infoItem', 'itemsWriter', 'stintTimer', 'shade', 'ink', 'playerCar', 'relativeSeconds', 'relativeMetres', 'isNum', 'toNumber', 'positive', 'UNITS',
    'SESSION_FLAGS', 'changeWriter', 'neededWidth', 'timingTable', 'tableCell', 'elements', 'showRoot',
    'onFontsLoaded', 'testHook', 'driverInputs', 'canvasPainter',
  ]);
  assert.equal(HC.VERSION, '2.13.0');
  assert.equal(HC.AUTHOR, 'Orbetta');
  assert.equal(HC.STREAM_URL, 'http://127.0.0.1:7369');
  assert.deepEqual(Object.keys(page.hook).sort().includes('createDemo'), true);
  const plain = createPage({ testHook: false });
  assert.equal(plain.window.__HC_TEST__, undefined);
  assert.deepEqual(Object.keys(plain.HC), Object.keys(HC));
});

test('brands and logos', async (t) => {
  const cases = [
    ['Mercedes-AMG GT3 2020', 'mercedes', 'MER'], ['Ford Mustang GT4', 'ford', 'FOR'], ['VW Jetta TDI', 'volkswagen', 'VW'],
    ['Jetta VW', 'volkswagen', 'VW'], ['Aston Martin Vantage GT4', 'aston-martin', 'AST'], ['AMG GT', 'mercedes', 'MER'],
    ['Chevrolet Corvette Z06 GT3.R', 'chevrolet', 'CHE'], ['Skip Barber Formula 2000', null, null], ['', null, null],
  ];
  for (const [name, slug, label] of cases) {
    await t.test(name || '(empty)', () => {
      const b = HC.brandOf(name);
      assert.deepEqual(b && page.json(b), slug ? { slug, label } : null);
    });
  }
  await t.test('logo cells', () => {
    const p = createPage({});
    assert.equal(p.HC.logoHtml('Skip Barber', 'white'), '<span class="hc-logo nologo"></span>');
    assert.equal(p.HC.logoHtml('Porsche 911', 'text'), '<span class="hc-logo nologo" title="POR"><b>POR</b></span>');
    assert.equal(p.HC.logoHtml('Porsche 911', 'white'), '<span class="hc-logo white" title="POR"><img src="../assets/brands/porsche.png"'
      + ' alt="" data-slug="porsche" onerror="HC.logoFallback(this)"><b>POR</b></span>');
    assert.match(p.HC.logoHtml('Porsche 911', 'original'), /^<span class="hc-logo original" /);
    // PNG fails, then the SVG; rows built later ask for no file
    const attrs = { src: '../assets/brands/porsche.png', 'data-slug': 'porsche' };
    const parent = { classList: { list: [], add(c) { this.list.push(c); } } };
    const img = { getAttribute: (k) => attrs[k], setAttribute: (k, v) => { attrs[k] = v; }, parentNode: parent };
    p.HC.logoFallback(img);
    assert.equal(attrs.src, '../assets/brands/porsche.svg');
    assert.match(p.HC.logoHtml('Porsche 911', 'white'), /porsche\.svg/);
    p.HC.logoFallback(img);
    assert.deepEqual(parent.classList.list, ['nologo']);
    assert.equal(p.HC.logoHtml('Porsche 911', 'white'), '<span class="hc-logo white nologo" title="POR"><b>POR</b></span>');
    assert.match(p.HC.logoHtml('BMW M4', 'white'), /bmw\.png/, 'other brands keep their own state');
  });
});

test('tyre icons', async (t) => {
  const tires = ['Soft', 'Medium', 'Hard', 'Wet', 'Intermediate', 'Rain'];
  const cases = [[0, 's'], [1, 'm'], [2, 'h'], [3, 'w'], [4, 'i'], [5, 'w'], [9, 'h']];
  for (const [tire, letter] of cases) {
    await t.test(`${tires[tire] || 'beyond the list'}`, () => assert.equal(HC.tyreHtml({ tires }, { tire }),
      `<img class="hc-tyre" src="../assets/tyres/tyre_${letter}.png" alt="${letter.toUpperCase()}">`));
  }
  await t.test('no compound', () => {
    for (const c of [{ tire: -1 }, { tire: null }, {}]) assert.equal(HC.tyreHtml({ tires }, c), '');
    assert.match(HC.tyreHtml({}, { tire: 0 }), /tyre_h/);
  });
});

test('colours and the licence cell', async (t) => {
  await t.test('shade and ink', () => {
    assert.equal(HC.shade('#0153DB', 0.22), 'rgb(57,121,227)');
    assert.equal(HC.shade('#0153DB', -0.18), 'rgb(1,68,180)');
    assert.equal(HC.shade('#0153DB', -0.38), 'rgb(1,51,136)');
    assert.equal(HC.shade('#fff', -0.5), 'rgb(128,128,128)');
    assert.equal(HC.shade(undefined, 0.5), 'rgb(128,128,128)');
    assert.equal(HC.shade('zz', 0), 'rgb(0,0,0)');
    assert.equal(HC.ink('#0153DB'), '#fff');
    assert.equal(HC.ink('#FEEC04'), '#0C0E12');
    assert.equal(page.hook.safeColor('#2eF2a0'), '#2eF2a0');
    for (const bad of ['red', '#12345', '#1234567', null, '#12345g']) assert.equal(page.hook.safeColor(bad), '#2EF2A0');
  });
  await t.test('filled cell', () => {
    const l = HC.licence({ license: 'A 3.45', licColor: '#0153DB' }, 'cell');
    assert.deepEqual(page.json(l), {
      html: 'A3.45',
      css: 'background:linear-gradient(170deg,rgb(57,121,227) 0%,#0153DB 45%,rgb(1,68,180) 75%,rgb(1,51,136) 100%);color:#fff',
    });
    assert.match(HC.licence({ license: 'C 2.46', licColor: '#FEEC04' }).css, /color:#0C0E12$/);
    assert.match(HC.licence({ license: 'R 1.00' }).css, /,#888888 45%,/);
    assert.deepEqual(page.json(HC.licence({ licColor: '#fff' })), { html: '', css: '' });
    assert.deepEqual(page.json(HC.licence({ license: '' })), { html: '', css: '' });
  });
  await t.test('text style uses a readable colour', () => {
    assert.equal(HC.licence({ license: 'C 2.46', licColor: '#FEEC04' }, 'text').html, '<span style="color:#FEEC04">C2.46</span>');
    assert.equal(HC.licence({ license: 'A 1.00', licColor: '#0153DB' }, 'text').html,
      `<span style="color:${HC.shade('#0153DB', 0.45)}">A1.00</span>`);
  });
  await t.test('outside text never reaches markup or styles raw', () => {
    const evil = { license: 'A<img src=x onerror=alert(1)> 1', licColor: '#FFFFFF"><script>x</script>' };
    const cell = HC.licence(evil, 'cell');
    const text = HC.licence(evil, 'text');
    assert.equal(cell.html, 'A&lt;img src=x onerror=alert(1)&gt; 1'.replace(' ', ''));
    assert.doesNotMatch(cell.css, /[<>"]/);
    assert.doesNotMatch(text.html, /<script|<img/);
    assert.match(text.html, /^<span style="color:#FFFFFF">A&lt;img/);
  });
  await t.test('escaping', () => {
    assert.equal(HC.esc(`<a href="x">Tom & 'Jerry'</a>`), '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;');
    assert.equal(HC.esc(null), '');
    assert.equal(HC.esc(undefined), '');
    assert.equal(HC.esc(42), '42');
  });
});

test('mate and team markers', () => {
  const settings = {
    mates: [{ name: 'lucas  MOREAU', color: 'red', note: 'friend <b>"x"</b>' }, { name: 'Lucas Moreau', color: '#123456' }],
    teams: [
      { id: 't1', name: 'No tag', tag: '', color: '#ABCDEF', members: ['Jonas Keller'] },
      { id: 't2', name: 'Orbetta <Racing>', tag: '<ORB>', color: '#00FF00', members: [' Lucas   Moreau '] },
      { id: 't3', name: '', tag: '', color: 'bad', members: ['Marco Bellini'] },
    ],
  };
  const p = createPage({ storage: { 'halcyra.settings.v1': JSON.stringify(settings) } });
  assert.equal(p.HC.mateMark('Lucas Moreau'),
    '<span class="hc-mate" style="background:#2EF2A0" title="friend &lt;b&gt;&quot;x&quot;&lt;/b&gt;"></span>');
  assert.equal(p.HC.mateMark('Jonas Keller'), '');
  assert.equal(p.HC.teamTag('Lucas Moreau'), '<span class="hc-team" style="color:#00FF00">&lt;ORB&gt;</span>');
  assert.equal(p.HC.teamTag('Jonas Keller'), '<span class="hc-team" style="color:#ABCDEF">No tag</span>');
  assert.equal(p.HC.teamTag('Marco Bellini'), '<span class="hc-team" style="color:#2EF2A0"></span>');
  assert.equal(p.HC.teamTag('Somebody'), '');
  const broken = createPage({ storage: { 'halcyra.settings.v1': '{"mates":{"name":"x"},"teams":[null,{"members":"x"}]}' } });
  assert.equal(broken.HC.mateMark('x'), '');
  assert.equal(broken.HC.teamTag('x'), '');
});

test('column catalogue and order', async (t) => {
  await t.test('catalogue', () => {
    assert.deepEqual(page.json(HC.COLUMNS.standings), [
      ['pos', 'Position', null], ['chg', 'Positions gained / lost', 'showPosChange'], ['num', 'Car number', 'showCarNumber'],
      ['brand', 'Car brand', 'showCarLogo'], ['driver', 'Driver name', null], ['tyre', 'Tyre', 'showTyre'],
      ['lic', 'Licence', 'showLicense'], ['ir', 'iRating', 'showIRating'], ['irc', 'iRating change', 'showIRChange'],
      ['last', 'Last lap', 'showLastLap'], ['best', 'Best lap', 'showBestLap'], ['pits', 'Pit stops', 'showPitStops'],
      ['gap', 'Gap column', null]]);
    assert.deepEqual(page.json(HC.COLUMNS.relative.map((r) => r[0])),
      ['pos', 'num', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pits', 'rel']);
    assert.equal(HC.COLUMNS.relative.at(-1)[2], null);
    assert.deepEqual(page.json(HC.DEFAULTS.standings.columns), page.json(HC.COLUMNS.standings.map((r) => r[0])));
  });
  const cases = [
    ['relative', ['driver', 'pos'], 'driver,num,brand,pos,tyre,lic,ir,irc,last,best,pits,rel'],
    ['relative', ['rel', 'nope', 'pos'], 'rel,num,brand,driver,tyre,lic,ir,irc,last,best,pits,pos'],
    ['relative', 'not a list', 'pos,num,brand,driver,tyre,lic,ir,irc,last,best,pits,rel'],
    ['relative', ['pos', 'pos', 'rel', 'rel'], 'pos,num,brand,driver,tyre,lic,ir,irc,last,best,pits,rel'],
    ['standings', ['gap', 'chg'], 'pos,gap,num,brand,driver,tyre,lic,ir,irc,last,best,pits,chg'],
    ['other', ['pos'], ''],
  ];
  for (const [id, columns, want] of cases) {
    await t.test(`${id} ${JSON.stringify(columns)}`, () => {
      const cfg = { columns };
      assert.equal(HC.columnOrder(id, cfg).join(','), want);
      assert.deepEqual(cfg.columns, columns, 'cfg is left as it was');
    });
  }
  await t.test('columnOn', () => {
    const cfg = { showTyre: true, showLicense: false, showIRating: 'true' };
    assert.equal(HC.columnOn('standings', cfg, 'tyre'), true);
    assert.equal(HC.columnOn('standings', cfg, 'lic'), false);
    assert.equal(HC.columnOn('standings', cfg, 'ir'), false);
    assert.equal(HC.columnOn('standings', cfg, 'last'), false);
    assert.equal(HC.columnOn('standings', cfg, 'pos'), true);
    assert.equal(HC.columnOn('relative', {}, 'rel'), true);
    assert.equal(HC.columnOn('standings', {}, 'unknown'), true);
  });
});

test('information items', async (t) => {
  assert.deepEqual(HC.INFO_ITEMS.map((r) => r.join('=')).join(' '), 'laps=Laps time=Session time sof=SoF delta=Live delta '
    + 'cars=Cars trackTemp=Track temperature airTemp=Air temperature humidity=Humidity wetness=Track wetness '
    + 'incidents=Incidents stint=Stint time clock=Clock');
  const strip = (html) => html.replace(/<svg.*?<\/svg>/g, '[icon]');
  const cars = [{ idx: 0, iRating: 2000 }, { idx: 1, iRating: 1000 }, { idx: 2, isPaceCar: true, iRating: 5000 }];
  const demoLike = {
    sessionLapsTotal: null, sessionTimeRemain: 600, sessionTimeTotal: 2700, trackTemp: 31.6, airTemp: 22.4,
    humidity: 0.55, trackWetness: 1, incidents: 2, incidentLimit: 17, cars,
    player: { lap: 5, lapDistPct: 0.5, refLap: 100, deltaBest: -0.123 },
  };
  // a native frame with nulls where values are missing
  const nativeNulls = {
    sessionLapsTotal: null, sessionTimeRemain: 754, sessionTimeTotal: null, trackTemp: null, airTemp: null,
    humidity: null, trackWetness: null, incidents: 0, incidentLimit: null, cars: [],
    player: { lap: 0, lapDistPct: null, refLap: null, lapBest: null, lapLast: null, deltaBest: null },
  };
  const disconnected = { connected: false, demo: false, cars: [], player: {} };
  const cases = [
    ['laps', demoLike, {}, '<span class="hc-info">LAP <b>5</b>/≈11.5</span>'],
    ['laps', Object.assign({}, demoLike, { sessionLapsTotal: 30 }), {}, '<span class="hc-info">LAP <b>5</b>/30</span>'],
    ['laps', nativeNulls, {}, '<span class="hc-info">LAP <b>1</b></span>'],
    ['laps', disconnected, {}, '<span class="hc-info">LAP <b>1</b></span>'],
    ['time', demoLike, {}, '<span class="hc-info">[icon]<b>10:00</b>/45m</span>'],
    ['time', nativeNulls, {}, '<span class="hc-info">[icon]<b>12:34</b></span>'],
    ['time', disconnected, {}, ''],
    ['sof', demoLike, {}, '<span class="hc-info">SOF <b>1.4k</b></span>'],
    ['sof', demoLike, { cars: [{ iRating: 800 }] }, '<span class="hc-info">SOF <b>800</b></span>'],
    ['sof', nativeNulls, {}, ''],
    ['delta', demoLike, {}, '<span class="hc-info"><b class="up">-0.12</b></span>'],
    ['delta', { player: { deltaBest: 0.5 } }, {}, '<span class="hc-info"><b class="down">+0.50</b></span>'],
    ['delta', nativeNulls, {}, ''],
    ['cars', demoLike, {}, '<span class="hc-info">[icon]<b>2</b></span>'],
    ['cars', disconnected, {}, '<span class="hc-info">[icon]<b>0</b></span>'],
    ['trackTemp', demoLike, {}, '<span class="hc-info">[icon]<b>32°C</b></span>'],
    ['trackTemp', nativeNulls, {}, ''],
    ['airTemp', demoLike, {}, '<span class="hc-info">[icon]<b>22°C</b></span>'],
    ['humidity', demoLike, {}, '<span class="hc-info">[icon]<b>55%</b></span>'],
    ['humidity', nativeNulls, {}, ''],
    ['wetness', demoLike, {}, '<span class="hc-info">[icon]<b>DRY</b></span>'],
    ['wetness', { trackWetness: 3 }, {}, '<span class="hc-info">[icon]<b>DAMP</b></span>'],
    ['wetness', { trackWetness: 5 }, {}, '<span class="hc-info">[icon]<b>WET</b></span>'],
    ['wetness', { trackWetness: 0 }, {}, ''],
    ['incidents', demoLike, {}, '<span class="hc-info">[icon]<b>2x</b>/17</span>'],
    ['incidents', nativeNulls, {}, '<span class="hc-info">[icon]<b>0x</b></span>'],
    ['incidents', disconnected, {}, ''],
    ['stint', demoLike, { stint: 754 }, '<span class="hc-info">[icon]<b>12:34</b></span>'],
    ['stint', demoLike, {}, ''],
    ['nope', demoLike, {}, ''],
  ];
  for (const [key, frame, ctx, want] of cases) {
    await t.test(`${key} ${JSON.stringify(ctx)} ${frame === nativeNulls ? '(nulls)' : frame === disconnected ? '(disconnected)' : ''}`,
      () => assert.equal(strip(HC.infoItem(key, frame, ctx)), want));
  }
  await t.test('clock shows the local time', () => assert.match(strip(HC.infoItem('clock', {}, {})),
    /^<span class="hc-info">\[icon\]<b>\d\d:\d\d<\/b><\/span>$/));
  await t.test('no output ever shows null, NaN or a stray slash', () => {
    for (const frame of [nativeNulls, disconnected, {}, null]) {
      for (const [key] of HC.INFO_ITEMS) {
        const html = HC.infoItem(key, frame, {});
        assert.doesNotMatch(html, /null|NaN|undefined|\/<\/span>|\/$/, `${key}: ${html}`);
      }
    }
  });
  await t.test('icons are stroked line drawings', () => {
    assert.match(HC.infoItem('time', demoLike, {}), /^<span class="hc-info"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="13" r="8"\/><path d="M12 9v4l2.5 2M9.5 2h5"\/><\/svg>/);
  });
});

test('translations', async (t) => {
  await t.test('lookup by the chosen language, no fallback to English', () => {
    const p = createPage({ storage: { 'halcyra.settings.v1': '{"general":{"language":"es"}}' } });
    p.HC.addStrings('es', { PIT: 'BOX', EMPTY: '' });
    assert.equal(p.HC.t('PIT'), 'BOX');
    assert.equal(p.HC.t('Lucas Moreau'), 'Lucas Moreau');
    assert.equal(p.HC.t('EMPTY'), 'EMPTY');
    assert.equal(p.HC.t('tip_edit'), 'tip_edit', 'the English table is not a fallback');
    p.HC.addStrings('es', { PIT: 'BOXES' });
    assert.equal(p.HC.t('PIT'), 'BOXES', 'later entries replace earlier ones');
    assert.equal(p.HC.t('constructor'), 'constructor');
  });
  await t.test('English ids, unknown languages', () => {
    const en = createPage({ language: 'en-US' });
    assert.equal(en.HC.t('PIT'), 'PIT');
    assert.equal(en.HC.t('tip_borderless'), 'Run iRacing in <b>borderless windowed</b> mode so the overlays are drawn on top of the sim.');
    assert.match(en.HC.t('tip_edit'), /^Press \{key\} to move overlays/);
    const xx = createPage({ storage: { 'halcyra.settings.v1': '{"general":{"language":"__proto__"}}' } });
    assert.equal(xx.HC.t('PIT'), 'PIT');
    assert.equal(xx.HC.t('tip_edit'), 'tip_edit');
  });
  await t.test('with lang.js', () => {
    const es = createPage({ lang: true, storage: { 'halcyra.settings.v1': '{"general":{"language":"es"}}' } });
    assert.equal(es.HC.t('PIT'), 'BOX');
    const pt = createPage({ lang: true, storage: { 'halcyra.settings.v1': '{"general":{"language":"pt"}}' } });
    assert.match(pt.HC.t('tip_edit'), /\{key\}/);
    assert.equal(Object.keys(es.window).filter((k) => !['HC', '__HC_TEST__'].includes(k)).length,
      Object.keys(createPage({}).window).filter((k) => !['HC', '__HC_TEST__'].includes(k)).length,
      'lang.js defines no global of its own');
  });
});
