// The settings record and store of the page runtime: defaults, merge, load, save, listeners,
// the storage-change notification and the push to the native side.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage, makeScriptBridge, makeStorage } = require('./support/fake_window.js');

const KEY = 'halcyra.settings.v1';
const stored = (text) => ({ [KEY]: text });
const COMMON = ['enabled', 'scale', 'opacity'];

test('DEFAULTS: sections, keys and their order', () => {
  const { HC } = createPage({});
  const D = HC.DEFAULTS;
  assert.deepEqual(Object.keys(D), ['general', 'standings', 'relative', 'telemetry', 'radar', 'wind', 'fuel', 'inputs',
    'inputgraph', 'tyres', 'flags', 'pitstop', 'session', 'rivals', 'h2h', 'setupcover', 'mates', 'teams', 'calc']);
  const keys = {
    general: ['language', 'units', 'speedUnit', 'font', 'hideWhenDisconnected', 'demoWhenDisconnected', 'startWithWindows', 'editHotkey'],
    standings: [...COMMON, 'maxRows', 'fixedTop', 'otherClassRows', 'gapMode', 'nameFormat', 'classFilter', 'columns', 'rowStyle',
      'showCarNumber', 'showCarLogo', 'logoStyle', 'licenseStyle', 'fastestLap', 'showPosChange', 'showTyre', 'showLicense',
      'showIRating', 'showIRChange', 'showLastLap', 'showBestLap', 'showPitStops', 'overtakeAnimation', 'headerItems'],
    relative: [...COMMON, 'carsAhead', 'carsBehind', 'nameFormat', 'columns', 'rowStyle', 'showCarNumber', 'showCarLogo', 'logoStyle',
      'licenseStyle', 'fastestLap', 'showTyre', 'showLicense', 'showIRating', 'showIRChange', 'showLastLap', 'showBestLap',
      'showPitStops', 'headerItems', 'footerItems'],
    telemetry: [...COMMON, 'showInputs', 'showPedals', 'showPedalPercent', 'showClutch', 'wheelImage', 'showWheel', 'traceSeconds'],
    radar: [...COMMON, 'range', 'warnColor', 'dangerColor', 'dangerDistance', 'barWidth', 'barGap'],
    wind: [...COMMON, 'showUnit', 'decimals', 'glow', 'reference', 'arrow', 'color'],
    fuel: [...COMMON, 'safetyLaps', 'averageLaps', 'decimals', 'rowStyle'],
    inputs: [...COMMON, 'barWidth', 'showClutch', 'showSteering', 'showPercent'],
    inputgraph: [...COMMON, 'width', 'height', 'traceSeconds', 'showClutch'],
    tyres: [...COMMON, 'showTemps', 'showPressure', 'pressureUnit'],
    flags: [...COMMON, 'showBlue', 'showGreen', 'animate'],
    pitstop: [...COMMON, 'onlyInPits'],
    session: [...COMMON, 'rowStyle', 'rows'],
    rivals: [...COMMON, 'ahead', 'behind', 'layout'],
    h2h: [...COMMON, 'target', 'laps'],
    setupcover: [...COMMON, 'width', 'height', 'text', 'image', 'always'],
    calc: ['raceType', 'minutes', 'laps', 'lapTime', 'fuelPerLap', 'tank', 'formation', 'formationPct', 'margin', 'pitLoss'],
  };
  for (const [section, list] of Object.entries(keys)) assert.deepEqual(Object.keys(D[section]), list, section);
  const switches = {
    standings: [true, 92], relative: [true, 92], telemetry: [true, 92], radar: [true, 90], wind: [true, 95], fuel: [true, 92],
    inputs: [false, 92], inputgraph: [false, 85], tyres: [false, 92], flags: [true, 95], pitstop: [false, 92],
    session: [false, 92], rivals: [false, 95], h2h: [false, 95], setupcover: [true, 100],
  };
  for (const [section, [enabled, opacity]] of Object.entries(switches)) {
    assert.deepEqual([D[section].enabled, D[section].scale, D[section].opacity], [enabled, 1, opacity], section);
  }
  assert.equal(D.standings.maxRows, 20);
  assert.equal(D.relative.showIRChange, true);
  assert.equal(D.relative.showLastLap, true);
  assert.deepEqual([...D.relative.footerItems], ['laps', 'stint', 'time', 'incidents']);
  assert.deepEqual([...D.session.rows], ['time', 'laps', 'position', 'bestLap', 'lastLap', 'trackTemp', 'airTemp', 'sof', 'incidents']);
  assert.equal(D.radar.warnColor, '#FF9900');
  assert.equal(D.calc.fuelPerLap, 2.85);
  assert.equal(D.calc.lapTime, '1:50.500');
  assert.equal(D.setupcover.text, '');
  assert.equal(D.general.editHotkey, 'Ctrl+Shift+G');
  assert.deepEqual([D.mates.length, D.teams.length], [0, 0]);
  assert.ok(Object.isFrozen(D) && Object.isFrozen(D.standings) && Object.isFrozen(D.standings.columns));
});

test('the default language follows the browser', async (t) => {
  const cases = [['es-AR', 'es'], ['pt-BR', 'pt'], ['de-DE', 'en'], ['', 'en'], ['ES', 'es'], ['pt', 'pt'], [undefined, 'en'],
    ['en-US', 'en']];
  for (const [tag, lang] of cases) {
    await t.test(String(tag), () => {
      const p = createPage({ language: tag === undefined ? null : tag });
      assert.equal(p.HC.DEFAULTS.general.language, lang);
      assert.equal(p.HC.settings.general.language, lang);
    });
  }
});

test('loading a stored record', async (t) => {
  const defaults = createPage({}).json(createPage({}).HC.DEFAULTS);
  const cases = [
    ['nothing stored', {}, (s) => assert.deepEqual(s, defaults)],
    ['empty text', stored(''), (s) => assert.deepEqual(s, defaults)],
    ['not JSON', stored('{"general":'), (s) => assert.deepEqual(s, defaults)],
    ['null', stored('null'), (s) => assert.deepEqual(s, defaults)],
    ['a number', stored('5'), (s) => assert.deepEqual(s, defaults)],
    ['an array', stored('[1,2]'), (s) => assert.deepEqual(s, defaults)],
    ['one key of one section', stored('{"standings":{"scale":1.5}}'), (s) => {
      assert.deepEqual(s, Object.assign({}, defaults, { standings: Object.assign({}, defaults.standings, { scale: 1.5 }) }));
    }],
    ['a list replaces the default whole', stored('{"standings":{"columns":["driver","pos"]}}'),
      (s) => assert.deepEqual(s.standings.columns, ['driver', 'pos'])],
    ['a text scale stays a text', stored('{"relative":{"scale":"2"}}'), (s) => assert.equal(s.relative.scale, '2')],
    ['null replaces a value', stored('{"general":{"units":null}}'), (s) => assert.equal(s.general.units, null)],
    ['unknown members come after the known ones', stored('{"zzz":1,"general":{"extra":true,"units":"imperial"}}'), (s) => {
      assert.deepEqual(Object.keys(s).slice(-2), ['calc', 'zzz']);
      assert.deepEqual(Object.keys(s.general).slice(-2), ['editHotkey', 'extra']);
      assert.equal(s.general.units, 'imperial');
    }],
    ['sections stored as null, a number or a text', stored('{"radar":null,"wind":3,"fuel":"x"}'), (s) => {
      assert.deepEqual([s.radar, s.wind, s.fuel], [defaults.radar, defaults.wind, defaults.fuel]);
    }],
    ['a section stored as an array merges by index', stored('{"flags":["a"]}'),
      (s) => assert.deepEqual(s.flags, Object.assign({}, defaults.flags, { 0: 'a' }))],
  ];
  for (const [name, storage, check] of cases) {
    await t.test(name, () => {
      const p = createPage({ storage });
      check(p.json(p.HC.loadSettings()));
      check(p.json(p.HC.settings));
    });
  }
  await t.test('unreadable storage gives the defaults and writes nothing', () => {
    const st = makeStorage(stored('{"general":{"units":"imperial"}}'));
    st.failReads = true;
    const p = createPage({ storage: st });
    assert.deepEqual(p.json(p.HC.settings), defaults);
    assert.equal(st.writes, 0);
  });
});

test('members named __proto__, constructor and prototype stay plain data', () => {
  const text = '{"__proto__":{"polluted":1},"constructor":{"name":"x"},"prototype":2,'
    + '"general":{"__proto__":{"units":"imperial"},"constructor":5},"standings":{"__proto__":null}}';
  const p = createPage({ storage: stored(text) });
  const check = (s, pg = p) => {
    const ObjectProto = pg.run('Object.prototype');
    assert.equal(Object.getPrototypeOf(s), ObjectProto);
    assert.equal(Object.getPrototypeOf(s.general), ObjectProto);
    assert.equal(s.polluted, undefined);
    assert.equal(s.general.units, 'metric');
    assert.ok(Object.prototype.hasOwnProperty.call(s, '__proto__'));
    assert.deepEqual(p.json(Object.getOwnPropertyDescriptor(s, '__proto__').value), { polluted: 1 });
    assert.deepEqual(p.json(s.constructor), { name: 'x' });
    assert.equal(s.prototype, 2);
    assert.equal(s.general.constructor, 5);
    assert.equal(Object.getOwnPropertyDescriptor(s.standings, '__proto__').value, null);
    assert.equal(pg.run('({}).polluted'), undefined);
  };
  check(p.HC.settings);
  check(p.HC.loadSettings());
  p.HC.saveSettings(p.HC.loadSettings());
  const again = JSON.parse(p.storage.peek(KEY));
  assert.deepEqual(again.__proto__, { polluted: 1 }); // eslint-disable-line no-proto
  const reloaded = createPage({ storage: stored(p.storage.peek(KEY)) });
  check(reloaded.HC.settings, reloaded);
  // a caller's record built with such members merges the same way
  const q = createPage({});
  q.HC.saveSettings(q.run(`JSON.parse(${JSON.stringify(text)})`));
  check(q.HC.settings, q);
});

test('records never share objects with DEFAULTS', () => {
  const p = createPage({});
  const s = p.HC.loadSettings();
  s.standings.maxRows = 5;
  s.standings.columns.push('zzz');
  s.mates.push({ name: 'x' });
  p.HC.saveSettings(s);
  assert.equal(p.HC.DEFAULTS.standings.maxRows, 20);
  assert.equal(p.HC.DEFAULTS.standings.columns.length, 13);
  assert.equal(p.HC.DEFAULTS.mates.length, 0);
  assert.equal(p.HC.loadSettings().standings.maxRows, 5);
  assert.notEqual(p.HC.loadSettings().general, p.HC.loadSettings().general);
});

test('saving: store, listeners, push', async (t) => {
  await t.test('desktop: stores compact JSON, calls listeners in order, pushes once', () => {
    const bridge = makeScriptBridge();
    const p = createPage({ bridge });
    const seen = [];
    p.HC.onSettings((s) => seen.push(['a', s.standings.maxRows]));
    p.HC.onSettings((s) => seen.push(['b', s === p.HC.settings]));
    const next = p.HC.loadSettings();
    next.standings.maxRows = 12;
    p.HC.saveSettings(next);
    const text = p.storage.peek(KEY);
    assert.equal(text, JSON.stringify(p.HC.settings));
    assert.doesNotMatch(text, /\s/);
    assert.match(text, /"scale":1,/);
    assert.deepEqual(seen, [['a', 12], ['b', true]]);
    assert.deepEqual(p.json(bridge.calls), [['invoke', 'push_settings', { json: text }]]);
  });
  for (const [name, opts] of [
    ['browser', {}],
    ['embed', { url: 'http://127.0.0.1/widgets/fuel.html?embed', bridge: makeScriptBridge() }],
    ['stream', { url: 'http://127.0.0.1/widgets/fuel.html?stream' }],
  ]) {
    await t.test(`${name}: stores and notifies, pushes nothing`, () => {
      const p = createPage(opts);
      let calls = 0;
      p.HC.onSettings(() => calls++);
      p.HC.saveSettings({ fuel: { decimals: 1 } });
      p.HC.pushStreamSettings();
      assert.equal(calls, 1);
      assert.equal(JSON.parse(p.storage.peek(KEY)).fuel.decimals, 1);
      assert.deepEqual(opts.bridge ? opts.bridge.calls : [], []);
    });
  }
  await t.test('a failing write changes nothing else; a rejected push is ignored', async () => {
    const bridge = makeScriptBridge({ rejectInvoke: true });
    const st = makeStorage();
    st.failWrites = true;
    const p = createPage({ bridge, storage: st });
    let got = null;
    p.HC.onSettings((s) => { got = s.fuel.decimals; });
    p.HC.saveSettings({ fuel: { decimals: 0 } });
    assert.equal(got, 0);
    assert.equal(p.HC.settings.fuel.decimals, 0);
    assert.equal(bridge.calls.length, 1);
    await new Promise((r) => setImmediate(r));
  });
  await t.test('a throwing listener stops the rest and the push, and reaches the caller', () => {
    const bridge = makeScriptBridge();
    const p = createPage({ bridge });
    let later = 0;
    p.HC.onSettings(() => { throw new Error('listener'); });
    p.HC.onSettings(() => later++);
    assert.throws(() => p.HC.saveSettings({}), /listener/);
    assert.equal(later, 0);
    assert.equal(bridge.calls.length, 0);
    assert.ok(p.storage.peek(KEY), 'the record was stored first');
  });
});

test('storage-change notification from another window', () => {
  const st = makeStorage();
  const p = createPage({ storage: st });
  const seen = [];
  p.HC.onSettings((s) => seen.push(s.general.units));
  st.setItem(KEY, '{"general":{"units":"imperial"}}');
  p.storageEvent('something.else');
  p.storageEvent(null);
  assert.deepEqual(seen, []);
  assert.equal(p.HC.settings.general.units, 'metric');
  p.storageEvent(KEY);
  assert.deepEqual(seen, ['imperial']);
  assert.equal(p.HC.settings.general.units, 'imperial');
  st.setItem(KEY, 'garbage');
  p.storageEvent(KEY);
  assert.deepEqual(seen, ['imperial', 'metric']);
});
