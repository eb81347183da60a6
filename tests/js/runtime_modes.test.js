// Run modes and frame sources of the page runtime, edit mode with dragging and wheel
// scaling, window fitting and widget registration.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage, makeScriptBridge, makeElement } = require('./support/fake_window.js');

const KEY = 'halcyra.settings.v1';
const W = 'http://127.0.0.1:7369/widgets/standings.html';
const demoOn = { [KEY]: '{"general":{"demoWhenDisconnected":true}}' };
const DISCONNECTED = { connected: false, demo: false, cars: [], player: {} };
const live = (n) => ({ connected: true, demo: false, n, cars: [], player: {} });

test('run mode', async (t) => {
  const cases = [
    // url, protocol, bridge, embed, desktop, stream, demo wanted
    [W, null, false, false, false, false, true],
    [W + '?embed', null, true, true, false, false, true],
    [W + '?embed&stream', null, true, true, false, false, true],
    [W, null, true, false, true, false, false],
    [W + '?demo', null, true, false, true, false, true],
    [W + '?stream', null, true, false, true, false, false],
    [W + '?stream', null, false, false, false, true, false],
    [W + '?stream=0&demo=no', null, false, false, false, true, true],
    ['https://example.test/w.html?x=1&stream', null, false, false, false, true, false],
    ['file:///ui/widgets/standings.html?stream', null, false, false, false, false, true],
    [W + '?streams', null, false, false, false, false, true],
  ];
  for (const [url, protocol, withBridge, embed, desktop, stream, wanted] of cases) {
    await t.test(`${url}${withBridge ? ' with bridge' : ''}`, () => {
      const p = createPage({ url, protocol, bridge: withBridge ? makeScriptBridge() : null });
      assert.deepEqual([p.HC.isEmbed, p.HC.isDesktop, p.HC.isStream], [embed, desktop, stream]);
      assert.equal(p.hook.demoWanted(), wanted);
    });
  }
  await t.test('demoWhenDisconnected must be exactly true', () => {
    const on = createPage({ bridge: makeScriptBridge(), storage: demoOn });
    assert.equal(on.hook.demoWanted(), true);
    const text = createPage({ url: W + '?stream', storage: { [KEY]: '{"general":{"demoWhenDisconnected":"true"}}' } });
    assert.equal(text.hook.demoWanted(), false);
  });
});

test('desktop: live frames from the bridge', async (t) => {
  await t.test('demo not wanted: disconnected frames are handed out and hide the widgets', () => {
    const bridge = makeScriptBridge();
    const p = createPage({ bridge });
    const got = [];
    p.HC.onFrame((f) => got.push(f.connected));
    p.ready();
    assert.equal(bridge.listening('telemetry'), 1);
    assert.equal(p.pendingFrames(), 0, 'no demo loop');
    bridge.emit('telemetry', DISCONNECTED);
    assert.ok(p.body.classList.contains('hc-hidden'));
    bridge.emit('telemetry', live(1));
    assert.ok(!p.body.classList.contains('hc-hidden'));
    bridge.emit('telemetry', 'not a frame');
    bridge.emit('telemetry', null);
    assert.deepEqual(got, [false, true]);
    assert.equal(p.HC.frame.n, 1);
  });
  await t.test('hideWhenDisconnected off keeps them shown', () => {
    const bridge = makeScriptBridge();
    const p = createPage({ bridge, storage: { [KEY]: '{"general":{"hideWhenDisconnected":false}}' } });
    p.ready();
    bridge.emit('telemetry', DISCONNECTED);
    assert.ok(!p.body.classList.contains('hc-hidden'));
  });
  await t.test('demo wanted: the demo fills in while the simulator is away', () => {
    const bridge = makeScriptBridge();
    const p = createPage({ bridge, storage: demoOn });
    const got = [];
    p.HC.onFrame((f) => got.push(f.demo ? 'demo' : f.connected ? 'live' : 'off'));
    p.ready();
    assert.equal(p.tick(16), 1);
    assert.deepEqual(got, ['demo']);
    const clockAt = p.HC.frame.sessionTimeRemain;
    bridge.emit('telemetry', live(1));
    p.tick(16);
    p.tick(16);
    bridge.emit('telemetry', DISCONNECTED);
    assert.deepEqual(got, ['demo', 'live'], 'live frames replace the demo, disconnected ones are dropped');
    p.tick(16);
    assert.deepEqual(got, ['demo', 'live', 'demo']);
    assert.ok(Math.abs(clockAt - 0.016 - p.HC.frame.sessionTimeRemain) < 1e-9, 'the demo went on from where it stood');
  });
  await t.test('edit mode follows the event', () => {
    const bridge = makeScriptBridge();
    const p = createPage({ bridge });
    p.ready();
    bridge.emit('edit-mode', true);
    assert.ok(p.body.classList.contains('edit-mode'));
    assert.equal(p.hook.editMode, true);
    bridge.emit('edit-mode', false);
    assert.ok(!p.body.classList.contains('edit-mode'));
  });
  await t.test('a bridge without events runs the demo', () => {
    const p = createPage({ bridge: makeScriptBridge({ event: false }) });
    p.ready();
    assert.equal(p.pendingFrames(), 1);
  });
});

test('embed: the bridge is ignored, demo frames, never hidden, scale 1', () => {
  const bridge = makeScriptBridge();
  const p = createPage({ url: W + '?embed', bridge, storage: { [KEY]: '{"standings":{"scale":2,"opacity":50}}' } });
  p.HC.widget('standings', makeElement('div'));
  p.ready();
  assert.equal(bridge.listening('telemetry'), 0);
  assert.equal(p.intervals.length, 0, 'no window fitting');
  p.tick(16);
  assert.equal(p.HC.frame.demo, true);
  assert.equal(p.root.style.getPropertyValue('--scale'), '1');
  assert.equal(p.root.style.getPropertyValue('--opacity'), '0.50');
  p.HC.saveSettings({ general: { hideWhenDisconnected: true } });
  assert.ok(!p.body.classList.contains('hc-hidden'));
  assert.equal(bridge.calls.length, 0);
});

test('a preview scales a widget larger than its frame down to fit it whole', () => {
  // [case, query, stored scale, frame view, widget layout size, shown scale]
  const cases = [
    ['embed: wider than its frame', '?embed', 2, [420, 140], [450, 120], '0.915'],
    ['embed: taller than its frame', '?embed', 1, [280, 230], [268, 232], '0.956'],
    ['embed: fits', '?embed', 2, [600, 640], [546, 554], '1'],
    ['embed: nothing laid out yet', '?embed', 1, [420, 140], [0, 0], '1'],
    ['browser: the stored scale, down to the frame', '', 1.5, [310, 250], [392, 200], '0.77'],
    ['browser: a smaller stored scale that fits', '', 0.5, [310, 250], [392, 200], '0.5'],
    ['stream: never fitted', '?stream', 1, [420, 140], [450, 120], '1'],
  ];
  for (const [name, query, scale, [vw, vh], [w, h], want] of cases) {
    const p = createPage({ url: W + query, storage: { [KEY]: JSON.stringify({ standings: { scale } }) } });
    Object.assign(p.window, { innerWidth: vw, innerHeight: vh });
    const root = Object.assign(makeElement('div'), { offsetWidth: w, offsetHeight: h, scrollWidth: w, scrollHeight: h });
    p.HC.widget('standings', root);
    assert.equal(p.root.style.getPropertyValue('--scale'), want, name);
  }
});

test('stream: frames and settings over Server-Sent Events', async (t) => {
  await t.test('frames and settings messages', () => {
    const p = createPage({ url: W + '?stream' });
    const frames = [];
    const records = [];
    p.HC.onFrame((f) => frames.push(f.n));
    p.HC.onSettings((s) => records.push(s.fuel.decimals));
    p.ready();
    assert.equal(p.sources.length, 1);
    assert.equal(p.sources[0].url, '/telemetry');
    const es = p.sources[0];
    es.send(JSON.stringify(live(1)));
    es.send('{broken');
    es.send('42');
    es.send(JSON.stringify(DISCONNECTED));
    assert.deepEqual(frames, [1, undefined]);
    es.sendEvent('settings', '{"fuel":{"decimals":0}}');
    es.sendEvent('settings', 'not json');
    assert.deepEqual(records, [0]);
    assert.equal(JSON.parse(p.storage.peek(KEY)).fuel.decimals, 0);
    assert.equal(p.HC.settings.fuel.decimals, 0);
    assert.equal(p.pendingFrames(), 0);
  });
  await t.test('settings that arrive later and want the demo start it', () => {
    const p = createPage({ url: W + '?stream' });
    const frames = [];
    p.HC.onFrame((f) => frames.push(f.demo));
    p.ready();
    const es = p.sources[0];
    es.send(JSON.stringify(DISCONNECTED));
    es.sendEvent('settings', '{"general":{"demoWhenDisconnected":true}}');
    assert.equal(p.hook.demoRunning, true);
    p.tick(16);
    assert.deepEqual(frames, [false, true]);
    es.sendEvent('settings', '{"general":{"demoWhenDisconnected":false}}');
    p.tick(16);
    assert.deepEqual(frames, [false, true, true], 'a running loop is never stopped');
  });
  await t.test('a reloaded stream page starts with the record its browser stored', () => {
    const p = createPage({ url: W + '?stream', storage: { [KEY]: '{"fuel":{"decimals":1}}' } });
    assert.equal(p.HC.settings.fuel.decimals, 1);
  });
});

test('frame listeners', () => {
  const p = createPage({});
  const order = [];
  p.HC.onFrame(() => { order.push('a'); throw new Error('boom'); });
  p.HC.onFrame(() => order.push('b'));
  p.ready();
  p.tick(16);
  p.tick(16);
  assert.deepEqual(order, ['a', 'b', 'a', 'b']);
  assert.equal(p.logs.length, 2);
  let late = null;
  p.HC.onFrame((f) => { late = f; });
  assert.equal(late, p.HC.frame, 'a late listener gets the last frame at once');
  const fresh = createPage({});
  let called = false;
  fresh.HC.onFrame(() => { called = true; });
  assert.equal(called, false);
  assert.equal(fresh.HC.frame, null);
});

test('widget frame listeners: the registered widget\'s section, and the root hidden while it is disabled', () => {
  const p = createPage({ url: W + '?stream' });
  const root = makeElement('div');
  p.HC.widget('fuel', root);
  const got = [];
  p.HC.onWidgetFrame((f, cfg, settings) => got.push([f.n, cfg.decimals, settings === p.HC.settings]),
    () => got.push('hidden'));
  p.ready();
  const es = p.sources[0];
  es.sendEvent('settings', '{"fuel":{"enabled":true,"decimals":1}}');
  es.send(JSON.stringify(live(1)));
  es.send('[]');
  es.sendEvent('settings', '{"fuel":{"enabled":false}}');
  es.send(JSON.stringify(live(2)));
  assert.equal(root.style.display, 'none');
  es.sendEvent('settings', '{"fuel":{"enabled":true,"decimals":0}}');
  es.send(JSON.stringify(live(3)));
  assert.equal(root.style.display, '');
  assert.deepEqual(got, [[1, 1, true], 'hidden', [3, 0, true]]);
});

test('wheel scaling in edit mode', async (t) => {
  const cases = [
    ['up at 2.48', 2.48, -1, 2.5], ['down at 0.42', 0.42, 1, 0.4], ['down at 1', 1, 1, 0.95], ['up at 1', 1, -3, 1.05],
    ['horizontal wheel counts as down', 1.5, 0, 1.45], ['a text scale', '2', -1, 2.05], ['an unusable scale', 'big', -1, 1.05],
    ['up at the top', 2.5, -1, 2.5],
  ];
  for (const [name, scale, deltaY, want] of cases) {
    await t.test(name, () => {
      const bridge = makeScriptBridge();
      const p = createPage({ bridge, url: W + '?edit', storage: { [KEY]: JSON.stringify({ radar: { scale } }) } });
      p.HC.widget('radar', makeElement('div'));
      p.wheel(deltaY);
      assert.equal(p.HC.settings.radar.scale, want);
      assert.equal(JSON.parse(p.storage.peek(KEY)).radar.scale, want);
      assert.equal(p.root.style.getPropertyValue('--scale'), String(want));
      assert.equal(bridge.calls.filter((c) => c[1] === 'push_settings').length, 1);
    });
  }
  await t.test('nothing without edit mode or without a widget', () => {
    const p = createPage({});
    p.HC.widget('radar', makeElement('div'));
    p.wheel(-1);
    const q = createPage({ url: W + '?edit' });
    q.wheel(-1);
    assert.equal(p.storage.peek(KEY), null);
    assert.equal(q.storage.peek(KEY), null);
  });
});

test('dragging in edit mode', () => {
  const bridge = makeScriptBridge();
  const p = createPage({ bridge });
  p.ready();
  p.mouseDown(0);
  bridge.emit('edit-mode', true);
  p.mouseDown(2);
  p.mouseDown(1);
  assert.deepEqual(bridge.calls, []);
  p.mouseDown(0);
  assert.deepEqual(p.json(bridge.calls), [['startDragging']]);
  const noWindow = createPage({ bridge: makeScriptBridge({ window: false }), url: W + '?edit' });
  noWindow.HC.widget('radar', makeElement('div'));
  noWindow.mouseDown(0);
});

test('window fitting', () => {
  const bridge = makeScriptBridge();
  const p = createPage({ bridge, storage: { [KEY]: '{"standings":{"scale":1.5}}' } });
  const root = makeElement('div');
  Object.assign(root, { offsetWidth: 300, offsetHeight: 200, scrollWidth: 300, scrollHeight: 120 });
  p.HC.widget('standings', root);
  assert.deepEqual(p.intervals.map((i) => i.ms), [500]);
  p.runIntervals();
  p.runIntervals();
  assert.deepEqual(p.json(bridge.calls), [['setSize', 458, 308]]);
  root.scrollWidth = 340; // a badge beyond the box
  p.runIntervals();
  assert.deepEqual(p.json(bridge.calls.at(-1)), ['setSize', 518, 308]);
  p.HC.saveSettings(p.HC.loadSettings()); // a settings change sends the size again
  p.runIntervals();
  assert.deepEqual(p.json(bridge.calls.filter((c) => c[0] === 'setSize')), [['setSize', 458, 308], ['setSize', 518, 308],
    ['setSize', 518, 308]]);
  Object.assign(root, { offsetWidth: 0, offsetHeight: 0, scrollWidth: 0, scrollHeight: 0 });
  p.runIntervals();
  assert.deepEqual(p.json(bridge.calls.at(-1)), ['setSize', 8, 8]);
  p.HC.fitWindow(null);
  const browser = createPage({});
  browser.HC.widget('standings', root);
  browser.HC.fitWindow(root);
  assert.equal(browser.intervals.length, 0);
});

test('widget registration', () => {
  const p = createPage({ storage: { [KEY]: '{"general":{"font":"modern"},"wind":{"opacity":"x"}}' } });
  const root = makeElement('div');
  p.HC.widget('standings', root);
  assert.equal(p.HC.widgetId, 'standings');
  assert.equal(root.children.length, 1);
  assert.equal(root.children[0].className, 'hc-edit-tag');
  assert.equal(root.children[0].textContent, 'HALCYRA · STANDINGS');
  assert.equal(p.root.style.getPropertyValue('--scale'), '1');
  assert.equal(p.root.style.getPropertyValue('--opacity'), '0.92');
  assert.ok(p.root.classList.contains('font-modern'));
  assert.equal(p.HC.fontFamily(), "'Big Shoulders', 'Archivo', 'Segoe UI', sans-serif");
  p.HC.saveSettings({ general: { font: 'basic' }, standings: { opacity: 40 } });
  assert.ok(!p.root.classList.contains('font-modern'));
  assert.equal(p.root.style.getPropertyValue('--opacity'), '0.40');
  assert.equal(p.HC.fontFamily(), "'Archivo', 'Segoe UI', sans-serif");
  assert.equal(p.hook.editMode, false);
  const wind = createPage({ storage: { [KEY]: '{"wind":{"opacity":"x"}}' } });
  wind.HC.widget('wind', makeElement('div'));
  assert.equal(wind.root.style.getPropertyValue('--opacity'), '0.95', 'an unusable opacity takes the default');
  const none = createPage({});
  assert.equal(none.HC.widgetId, null);
});

test('fonts are asked for when the script starts', () => {
  const p = createPage({});
  assert.deepEqual(p.fontLoads, ['400 16px "Archivo"', '600 16px "Archivo"', '700 16px "Archivo"', '800 16px "Archivo"',
    '400 16px "Big Shoulders"', '600 16px "Big Shoulders"', '700 16px "Big Shoulders"', '800 16px "Big Shoulders"']);
});

test('commands and addresses', async () => {
  const bridge = makeScriptBridge();
  const p = createPage({ bridge });
  assert.equal(await p.HC.invoke('set_edit_mode', { enabled: true }), null);
  await p.HC.openUrl('https://example.test/');
  assert.deepEqual(p.json(bridge.calls), [['invoke', 'set_edit_mode', { enabled: true }], ['openUrl', 'https://example.test/']]);
  const refused = createPage({ bridge: makeScriptBridge({ rejectInvoke: true }) });
  await assert.rejects(refused.HC.invoke('set_autostart', { enabled: true }));
  const b = createPage({});
  assert.equal(await b.HC.invoke('set_edit_mode', { enabled: true }), null);
  assert.equal(b.HC.openUrl('mailto:team@example.test'), undefined);
  assert.deepEqual(b.opened, [['mailto:team@example.test', '_blank', 'noopener']]);
});
