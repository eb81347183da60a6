// Halcyra page runtime: loaded first by every page (then "/shared/lang.js"). Publishes one
// global object, window.HC: the settings store, the frame source (native bridge, livestream
// Server-Sent Events or the built-in demo race), edit mode, window fitting, widget
// registration, translations, and the race and markup helpers the widget pages share.
//
// Plain script, no modules. Nothing here throws on bad input: frames, stored settings and
// stream messages are read defensively, and every outside text is escaped before it goes
// into markup.
//
// Test hook: when a page defines window.__HC_TEST__ as an object before this script runs,
// the runtime puts a few of its internals on it (the merge, the demo race, run-mode
// checks). Nothing in window.HC changes.
(function () {
  'use strict';

  const VERSION = '2.13.0';
  const AUTHOR = 'Orbetta';
  const AUTHOR_URL = 'https://halcyra.app/';
  const STREAM_URL = 'http://127.0.0.1:7369';
  const SETTINGS_KEY = 'halcyra.settings.v1';

  const SCALE_MIN = 0.4;
  const SCALE_MAX = 2.5;
  const SCALE_STEP = 0.05;
  const FIT_INTERVAL_MS = 500;
  const FIT_MARGIN_PX = 8;
  const DEMO_MAX_DT = 0.1;
  // Frames come every 16 ms from the simulator (33 ms over the stream); a longer pause than
  // this between two frames means they stopped coming (a stalled page, a dropped stream, a
  // sleeping computer), and what the car did meanwhile was not seen.
  const FRAME_GAP_MS = 2000;

  // Unit factors: figures are kept in metric units and converted only where they are shown.
  const UNITS = Object.freeze({ KMH_PER_MS: 3.6, MPH_PER_KMH: 0.621371, GALLONS_PER_LITRE: 0.264172 });

  // Session flag bits, as the simulator defines them (the simulator stand-in writes the same).
  const SESSION_FLAGS = Object.freeze({
    CHECKERED: 0x1, WHITE: 0x2, GREEN: 0x4, YELLOW: 0x8, RED: 0x10, BLUE: 0x20, DEBRIS: 0x40,
    YELLOW_WAVING: 0x100, GREEN_HELD: 0x400, CAUTION: 0x4000, CAUTION_WAVING: 0x8000, BLACK: 0x10000,
    DISQUALIFY: 0x20000, SERVICIBLE: 0x40000, REPAIR: 0x100000, START_HIDDEN: 0x10000000,
  });

  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const isObject = (v) => v !== null && typeof v === 'object';
  const isPlainObject = (v) => isObject(v) && !Array.isArray(v);
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
  // A stored size or length, or `fallback` where it is no positive number (a span of 0 would
  // put every point of a trace at x = NaN).
  const positive = (v, fallback) => (isNum(v) && v > 0 ? v : fallback);
  const pad2 = (n) => (n < 10 ? '0' : '') + n;
  const now = () => (window.performance && typeof window.performance.now === 'function'
    ? window.performance.now() : Date.now());

  // A number from a stored value that may be a number or a numeric text; NaN otherwise.
  function toNumber(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'string' && v.trim() !== '') return Number(v);
    return NaN;
  }

  // Sets an own data member, also for the names "__proto__", "constructor" and "prototype"
  // (a plain assignment of "__proto__" would change the object's prototype instead).
  function setOwn(obj, key, value) {
    Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
  }

  // ---------------------------------------------------------------------------------------
  // Settings record and store
  // ---------------------------------------------------------------------------------------

  function browserLanguage() {
    let tag = '';
    try { tag = String((window.navigator && window.navigator.language) || '').toLowerCase(); } catch (e) { tag = ''; }
    if (tag === '') tag = 'en';
    if (tag.startsWith('es')) return 'es';
    if (tag.startsWith('pt')) return 'pt';
    return 'en';
  }

  function widgetSection(enabled, opacity, rest) {
    return Object.assign({ enabled, scale: 1, opacity }, rest);
  }

  function deepFreeze(v) {
    if (isObject(v)) {
      Object.freeze(v);
      for (const k of Object.keys(v)) deepFreeze(v[k]);
    }
    return v;
  }

  const DEFAULTS = deepFreeze({
    general: {
      language: browserLanguage(),
      units: 'metric',
      speedUnit: 'kmh',
      font: 'basic',
      hideWhenDisconnected: true,
      demoWhenDisconnected: false,
      startWithWindows: false,
      editHotkey: 'Ctrl+Shift+G',
    },
    standings: widgetSection(true, 92, {
      maxRows: 20,
      fixedTop: 3,
      otherClassRows: 3,
      gapMode: 'auto',
      nameFormat: 'initial',
      classFilter: 'grouped',
      columns: ['pos', 'chg', 'num', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pits', 'gap'],
      rowStyle: 'striped',
      showCarNumber: true,
      showCarLogo: true,
      logoStyle: 'white',
      licenseStyle: 'cell',
      fastestLap: 'name',
      showPosChange: true,
      showTyre: true,
      showLicense: true,
      showIRating: true,
      showIRChange: false,
      showLastLap: false,
      showBestLap: false,
      showPitStops: true,
      overtakeAnimation: true,
      headerItems: ['laps', 'time', 'trackTemp', 'cars'],
    }),
    relative: widgetSection(true, 92, {
      carsAhead: 4,
      carsBehind: 4,
      nameFormat: 'initial',
      columns: ['pos', 'num', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pits', 'rel'],
      rowStyle: 'striped',
      showCarNumber: true,
      showCarLogo: true,
      logoStyle: 'white',
      licenseStyle: 'cell',
      fastestLap: 'name',
      showTyre: true,
      showLicense: true,
      showIRating: true,
      showIRChange: true,
      showLastLap: true,
      showBestLap: false,
      showPitStops: false,
      headerItems: ['sof', 'delta'],
      footerItems: ['laps', 'stint', 'time', 'incidents'],
    }),
    telemetry: widgetSection(true, 92, {
      showInputs: true,
      showPedals: true,
      showPedalPercent: false,
      showClutch: false,
      wheelImage: '',
      showWheel: true,
      traceSeconds: 5,
    }),
    radar: widgetSection(true, 90, {
      range: 8,
      warnColor: '#FF9900',
      dangerColor: '#FF1E1E',
      dangerDistance: 2,
      barWidth: 8,
      barGap: 180,
    }),
    wind: widgetSection(true, 95, {
      showUnit: false,
      decimals: true,
      glow: true,
      reference: 'car',
      arrow: 'to',
      color: '#2EF2A0',
    }),
    fuel: widgetSection(true, 92, {
      safetyLaps: 1,
      averageLaps: 5,
      decimals: 2,
      rowStyle: 'striped',
    }),
    inputs: widgetSection(false, 92, {
      barWidth: 170,
      showClutch: false,
      showSteering: true,
      showPercent: true,
    }),
    inputgraph: widgetSection(false, 85, {
      width: 320,
      height: 96,
      traceSeconds: 6,
      showClutch: false,
    }),
    tyres: widgetSection(false, 92, {
      showTemps: true,
      showPressure: true,
      pressureUnit: 'kpa',
    }),
    flags: widgetSection(true, 95, {
      showBlue: true,
      showGreen: true,
      animate: true,
    }),
    pitstop: widgetSection(false, 92, {
      onlyInPits: true,
    }),
    session: widgetSection(false, 92, {
      rowStyle: 'striped',
      rows: ['time', 'laps', 'position', 'bestLap', 'lastLap', 'trackTemp', 'airTemp', 'sof', 'incidents'],
    }),
    rivals: widgetSection(false, 95, {
      ahead: 2,
      behind: 1,
      layout: 'horizontal',
    }),
    h2h: widgetSection(false, 95, {
      target: 'auto',
      laps: 4,
    }),
    setupcover: widgetSection(true, 100, {
      width: 960,
      height: 540,
      text: '',
      image: '',
      always: false,
    }),
    mates: [],
    teams: [],
    calc: {
      raceType: 'time',
      minutes: 60,
      laps: 30,
      lapTime: '1:50.500',
      fuelPerLap: 2.85,
      tank: 120,
      formation: true,
      formationPct: 70,
      margin: 1,
      pitLoss: 60,
    },
  });

  // A deep copy of a value taken from the defaults (or from a stored record).
  function copyValue(v) {
    if (Array.isArray(v)) return v.map(copyValue);
    if (isObject(v)) {
      const out = {};
      for (const k of Object.keys(v)) setOwn(out, k, copyValue(v[k]));
      return out;
    }
    return v;
  }

  // The merge of a stored record (or section) over the defaults: the defaults' members
  // first, in their order, then any stored member the defaults lack. Plain objects of the
  // base merge recursively; every other stored value replaces the default whole.
  function deepMerge(base, extra) {
    const out = {};
    for (const k of Object.keys(base)) setOwn(out, k, copyValue(base[k]));
    if (!isObject(extra)) return out;
    for (const k of Object.keys(extra)) {
      const b = hasOwn(base, k) ? base[k] : undefined;
      if (isPlainObject(b)) setOwn(out, k, deepMerge(b, extra[k]));
      else setOwn(out, k, extra[k]);
    }
    return out;
  }

  // A whole record over the defaults. A stored record that is no plain object (null, a
  // number, a text or an array) counts as empty.
  function mergeRecord(stored) {
    return deepMerge(DEFAULTS, isPlainObject(stored) ? stored : {});
  }

  function storage() {
    try { return window.localStorage || null; } catch (e) { return null; }
  }

  function loadSettings() {
    let stored = {};
    try {
      const st = storage();
      const text = st ? st.getItem(SETTINGS_KEY) : null;
      if (typeof text === 'string' && text !== '') stored = JSON.parse(text);
    } catch (e) {
      stored = {};
    }
    return mergeRecord(stored);
  }

  function writeSettings(record) {
    try {
      const st = storage();
      if (st) st.setItem(SETTINGS_KEY, JSON.stringify(record));
    } catch (e) { /* a failing write is ignored */ }
  }

  let settings = loadSettings();
  const settingsListeners = [];

  // The record has been replaced: the runtime's own reaction, then every listener in
  // registration order (unprotected: an error stops the rest and reaches the caller).
  function settingsReplaced() {
    ensureDemoWhenWanted();
    for (const fn of settingsListeners.slice()) fn(settings);
  }

  function saveSettings(next) {
    settings = mergeRecord(next);
    writeSettings(settings);
    settingsReplaced();
    pushStreamSettings();
  }

  function onSettings(fn) {
    if (typeof fn === 'function') settingsListeners.push(fn);
  }

  // ---------------------------------------------------------------------------------------
  // Run mode and the native bridge
  // ---------------------------------------------------------------------------------------

  // Query flags of the page address, tested for presence only.
  const queryFlags = (function () {
    const flags = new Set();
    let search = '';
    try { search = String((window.location && window.location.search) || ''); } catch (e) { search = ''; }
    for (const part of search.replace(/^\?/, '').split('&')) {
      if (part === '') continue;
      let name = part.split('=')[0].replace(/\+/g, ' ');
      try { name = decodeURIComponent(name); } catch (e) { /* keep it as written */ }
      flags.add(name);
    }
    return flags;
  })();
  const hasFlag = (name) => queryFlags.has(name);

  const pageProtocol = (function () {
    try { return String((window.location && window.location.protocol) || ''); } catch (e) { return ''; }
  })();

  const isEmbed = hasFlag('embed');
  const bridge = (!isEmbed && isObject(window.__HALCYRA__)) ? window.__HALCYRA__ : null;
  const isDesktop = bridge !== null;
  const isStream = !isDesktop && !isEmbed && (pageProtocol === 'http:' || pageProtocol === 'https:') && hasFlag('stream');

  function bridgeFn(group, name) {
    if (!bridge) return null;
    const g = bridge[group];
    if (!isObject(g) || typeof g[name] !== 'function') return null;
    return g[name].bind(g);
  }
  const bridgeInvoke = bridgeFn('core', 'invoke');
  const bridgeListen = bridgeFn('event', 'listen');
  const bridgeDrag = bridgeFn('window', 'startDragging');
  const bridgeSetSize = bridgeFn('window', 'setSize');
  const bridgeOpenUrl = bridgeFn('opener', 'openUrl');

  // Calls a bridge operation whose result nobody waits for; failures are ignored.
  function fireAndForget(fn, ...args) {
    try {
      const p = fn(...args);
      if (p && typeof p.then === 'function') p.then(null, () => {});
    } catch (e) { /* ignored */ }
  }

  function pushStreamSettings() {
    if (!bridgeInvoke) return;
    let json;
    try { json = JSON.stringify(settings); } catch (e) { return; }  // a record that cannot be written
    fireAndForget(bridgeInvoke, 'push_settings', { json });
  }

  function invoke(cmd, args) {
    if (!bridgeInvoke) return Promise.resolve(null);
    try {
      return Promise.resolve(bridgeInvoke(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function openUrl(url) {
    if (bridgeOpenUrl) {
      try { return bridgeOpenUrl(url); } catch (e) { return Promise.reject(e); }
    }
    try { window.open(url, '_blank', 'noopener'); } catch (e) { /* nothing to open with */ }
    return undefined;
  }

  // ---------------------------------------------------------------------------------------
  // Frames
  // ---------------------------------------------------------------------------------------

  const frameListeners = [];
  let lastFrame = null;
  let liveConnected = false;
  let frameSourceStarted = false;
  let demoRunning = false;
  let demo = null;

  function demoWanted() {
    const onWhenAway = isPlainObject(settings.general) && settings.general.demoWhenDisconnected === true;
    if (isStream) return hasFlag('demo') || onWhenAway;
    return !isDesktop || hasFlag('demo') || onWhenAway;
  }

  function setBodyClass(name, on) {
    const body = window.document && window.document.body;
    if (body && body.classList) body.classList.toggle(name, !!on);
  }

  function emit(frame) {
    lastFrame = frame;
    const hide = !isEmbed && frame.connected !== true && settings.general.hideWhenDisconnected === true;
    setBodyClass('hc-hidden', hide);
    for (const fn of frameListeners.slice()) {
      try { fn(frame); } catch (e) { try { console.error(e); } catch (e2) { /* no console */ } }
    }
  }

  function onFrame(fn) {
    if (typeof fn !== 'function') return;
    frameListeners.push(fn);
    if (lastFrame !== null) fn(lastFrame);
  }

  // HC.onFrame: a listener of the page's own, which wants every frame whatever the widget's
  // settings (see listenLive).
  let pageFrameListeners = 0;
  function onPageFrame(fn) {
    if (typeof fn === 'function') pageFrameListeners += 1;
    onFrame(fn);
  }

  // A frame from the native side or the stream: kept when connected, or when the demo race
  // is not standing in for a missing simulator.
  function takeLiveFrame(frame) {
    if (!isPlainObject(frame)) return;
    liveConnected = frame.connected === true;
    if (frame.connected === true || !demoWanted()) emit(frame);
  }

  function requestTick(fn) {
    if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(fn);
    else window.setTimeout(() => fn(now()), 16);
  }

  function startDemoLoop() {
    if (demoRunning) return;
    demoRunning = true;
    if (!demo) demo = createDemo();
    let last = now();
    const tick = function () {
      const t = now();
      let dt = (t - last) / 1000;
      if (!(dt >= 0)) dt = 0;
      if (dt > DEMO_MAX_DT) dt = DEMO_MAX_DT;
      last = t;
      requestTick(tick);
      if (!liveConnected) emit(demo.step(dt));
    };
    requestTick(tick);
  }

  // Once the frame source runs, settings that make demo frames wanted start the demo loop
  // when none runs yet (a running loop is never stopped).
  function ensureDemoWhenWanted() {
    if (frameSourceStarted && !demoRunning && demoWanted()) startDemoLoop();
  }

  function startLive() {
    followWidgetSettings();
    onSettings(followWidgetSettings);
    fireAndForget(bridgeListen, 'edit-mode', (ev) => setEditMode(!!(isObject(ev) && ev.payload)));
    if (demoWanted()) startDemoLoop();
  }

  // The live frames reach a page only while it has something to do with them: a widget its
  // settings hide (and whose page has no frame listener of its own) stops listening, so the
  // host sends it none and it parses and hands out none, and listens again once shown. Its
  // root is hidden or shown at once, since no frame may come to do it.
  function followWidgetSettings() {
    if (widgetRoot && pageFrameListeners === 0) showRoot(widgetRoot, settings[widgetId]);
    listenLive();
  }
  let liveWanted = false;
  let liveUnlisten = null;
  function listenLive() {
    const wanted = pageFrameListeners > 0 || widgetRoot === null || widgetShown(settings[widgetId]);
    if (wanted === liveWanted) return;
    liveWanted = wanted;
    if (!wanted) {
      if (liveUnlisten) liveUnlisten();
      liveUnlisten = null;
      return;
    }
    let listening;
    try {
      // A handler of its own each time: the bridge keeps one of each.
      listening = bridgeListen('telemetry', (ev) => takeLiveFrame(isObject(ev) ? ev.payload : undefined));
    } catch (e) { return; }
    Promise.resolve(listening).then((unlisten) => {
      if (typeof unlisten !== 'function') return;
      // Kept while wanted and no later listening took its place.
      if (liveWanted && liveUnlisten === null) liveUnlisten = unlisten;
      else unlisten();
    }, () => {});
  }

  // One stream message of each kind, as the page handles it.
  function takeStreamFrame(text) {
    let frame;
    try { frame = JSON.parse(text); } catch (e) { return; }
    takeLiveFrame(frame);
  }
  function takeStreamSettings(text) {
    let record;
    try { record = JSON.parse(text); } catch (e) { return; }
    settings = mergeRecord(record);
    writeSettings(settings);
    settingsReplaced();
  }

  // The page's own event stream on "/telemetry"; onFrame and onSettings get each message's
  // text. False when the browser has no EventSource or refuses to open one.
  function openEventStream(onFrame, onSettings) {
    if (typeof window.EventSource !== 'function') return false;
    let source = null;
    try { source = new window.EventSource('/telemetry'); } catch (e) { source = null; }
    if (!source) return false;
    source.onmessage = (ev) => onFrame(String(ev.data));
    source.addEventListener('settings', (ev) => onSettings(String(ev.data)));
    return true;
  }

  // The stream pages of one origin in one browser share one event stream: browsers allow
  // six HTTP/1.1 connections per host and profile, and the browser sources of a streaming
  // program share one profile, so a page per stream would leave the seventh page without
  // its document. Where the browser runs shared workers, the worker STREAM_RELAY_WORKER reads
  // the stream on a thread of its own and posts each page the newest frame whenever that page
  // is free for it, so no page waits for another page's work nor falls behind the stream
  // (shareStreamWorker). Elsewhere one of the pages reads it and passes it on over a
  // broadcast channel (shareEventStream); without either a page keeps a stream of its own.
  const STREAM_SHARE = 'halcyra.stream';
  const STREAM_RELAY_WORKER = '/shared/stream_relay.js';
  // How long a page waits for the shared worker's welcome before it gives the worker up as
  // failed. The worker welcomes a page as soon as its script runs; one whose script cannot
  // load does not always say so: with two pages connecting while it loads, the browser may
  // fire the error at one of them only, and the other would wait for ever.
  const RELAY_WORKER_PATIENCE_MS = 5000;
  // The page's relay workers, held for the life of the page: a worker object that nothing
  // holds may be collected before its script fails to load, and its error then never comes,
  // which would leave the page waiting for a relay that never starts.
  const relayWorkers = [];

  // How a page takes the page relay's messages. A welcome (the last settings text and the
  // newest frame text, or null) comes first: a page handles frames only once welcomed, so a
  // page that joins gets the settings record before its first frame, as on a connection of
  // its own. A page takes a frame by keeping its text and, unless one is on its way, posting
  // itself a task that handles the frame kept then. Messages that reached the page while it
  // was busy are all taken before that task runs, so a busy page handles only the newest
  // frame once it is free, never a queue of them. A settings record first handles the frame
  // kept before it, so records and frames keep the stream's order.
  function relayReader(onFrame, onSettings) {
    let welcomed = false;
    // The newest frame taken and not handled yet, and the task that will handle it: posted
    // on a message channel of the page's own, behind the messages already waiting.
    let pendingFrame = null;
    let handling = false;
    let wake = null;
    try { wake = new window.MessageChannel(); } catch (e) { wake = null; }
    const flushFrame = () => {
      const text = pendingFrame;
      pendingFrame = null;
      if (text !== null) onFrame(text);
    };
    if (wake) wake.port1.onmessage = () => { handling = false; flushFrame(); };
    const takeFrame = (text) => {
      pendingFrame = text;
      if (!wake) { flushFrame(); return; }
      if (handling) return;
      handling = true;
      try { wake.port2.postMessage(null); } catch (e) { handling = false; flushFrame(); }
    };
    const takeSettings = (text) => { flushFrame(); onSettings(text); };
    return {
      welcome(settingsText, frameText) {
        welcomed = true;
        // The frame follows the record even when a settings listener throws.
        try {
          if (typeof settingsText === 'string') takeSettings(settingsText);
        } finally {
          if (typeof frameText === 'string') takeFrame(frameText);
        }
      },
      settings(text) { if (typeof text === 'string') takeSettings(text); },
      frame(text) { if (welcomed && typeof text === 'string') takeFrame(text); },
    };
  }

  // The shared worker's relay (messages in ui/shared/stream_relay.js). The worker sends the
  // page a welcome or frame only once the page has said it handled the one before, and then
  // the newest frame it has, so the page handles each message as it comes and says so once
  // its frame listeners have run; the welcome (settings before frame) comes first, so a page
  // that joins gets the record before its first frame. A worker that cannot start (its
  // script not served, workers refused) fails, or stays silent, before its welcome; the page
  // then goes on with `fallBack`. False when the browser has no shared workers.
  function shareStreamWorker(onFrame, onSettings, fallBack) {
    if (typeof window.SharedWorker !== 'function') return false;
    let worker;
    try { worker = new window.SharedWorker(STREAM_RELAY_WORKER, { name: STREAM_SHARE }); } catch (e) { return false; }
    relayWorkers.push(worker);
    const port = worker.port;
    let welcomed = false;
    let failed = false;
    const handled = () => {
      try { port.postMessage({ kind: 'handled' }); } catch (e) { /* closed already */ }
    };
    port.onmessage = (ev) => {
      const m = ev.data;
      if (failed || !isPlainObject(m)) return;
      if (m.kind === 'welcome') {
        welcomed = true;
        // The frame follows the record, and the worker hears of it, even when a settings
        // listener throws.
        try {
          if (typeof m.settings === 'string') onSettings(m.settings);
        } finally {
          try {
            if (typeof m.frame === 'string') onFrame(m.frame);
          } finally {
            handled();
          }
        }
      } else if (m.kind === 'settings') {
        if (typeof m.data === 'string') onSettings(m.data);
      } else if (m.kind === 'frame' && welcomed) {
        try {
          if (typeof m.data === 'string') onFrame(m.data);
        } finally {
          handled();
        }
      }
    };
    const giveUp = () => {
      if (failed || welcomed) return;
      failed = true;
      try { port.postMessage({ kind: 'leave' }); } catch (e) { /* closed already */ }
      try { port.close(); } catch (e) { /* closed already */ }
      fallBack();
    };
    worker.onerror = giveUp;
    window.setTimeout(giveUp, RELAY_WORKER_PATIENCE_MS);
    // A page that goes away for good stops the worker's posting to it.
    window.addEventListener('pagehide', (ev) => {
      if (ev && ev.persisted) return;
      try { port.postMessage({ kind: 'leave' }); } catch (e) { /* closed already */ }
    });
    return true;
  }

  // The broadcast channel's relay: the page that holds the lock STREAM_SHARE has the stream
  // read and every message passed on over the broadcast channel of the same name, at once as
  // it is read; the other pages wait for the lock and listen there. When the holder goes away
  // the browser releases its lock and the next waiting page takes over with a stream of its
  // own. The holder reads the stream in a dedicated worker (STREAM_RELAY_WORKER, which then
  // also answers the pages that join), so the reading never waits for any page's drawing and
  // the holder hears the messages on its channel as every other page does. Where workers
  // cannot run, the holder reads the stream on the thread that draws it; under load the
  // pages then wait for the holder's drawing.
  // Messages on the channel:
  //   {kind: 'join', id}                        a page that listens from now on
  //   {kind: 'welcome', to, settings, frame}     the holder's answer (to: the joining page's
  //                                              id, or null for every page when a new
  //                                              holder takes over): the last settings text
  //                                              and the newest frame text it has, or null
  //   {kind: 'settings', data} / {kind: 'frame', data}   each message of the stream
  // A holder reading on its own thread hears its own messages back on a second channel
  // object and handles them as every other page does, so its stream is read at once whatever
  // the page's own handling costs. False when the browser offers no locks or broadcast
  // channels.
  function shareEventStream(onFrame, onSettings) {
    const locks = window.navigator && window.navigator.locks;
    if (typeof window.BroadcastChannel !== 'function' || !isObject(locks) || typeof locks.request !== 'function' ||
        typeof window.EventSource !== 'function') return false;
    let channel;
    try { channel = new window.BroadcastChannel(STREAM_SHARE); } catch (e) { return false; }
    const id = String(Math.random()).slice(2) + '-' + now();
    let holding = false;
    let lastSettings = null;
    let lastFrame = null;
    const post = (message) => { try { channel.postMessage(message); } catch (e) { /* channel closed */ } };
    const reader = relayReader(onFrame, onSettings);

    // A welcome, settings or frame message, as every page (the holder too) handles it.
    const take = (m) => {
      if (m.kind === 'welcome' && (m.to === null || m.to === id)) reader.welcome(m.settings, m.frame);
      else if (m.kind === 'settings') reader.settings(m.data);
      else if (m.kind === 'frame') reader.frame(m.data);
    };
    channel.onmessage = (ev) => {
      const m = ev.data;
      if (!isPlainObject(m)) return;
      if (!holding) take(m);
      else if (m.kind === 'join') post({ kind: 'welcome', to: m.id, settings: lastSettings, frame: lastFrame });
    };

    // The holder's page reads the stream itself.
    const readHere = () => {
      holding = true;
      let echo = null;
      try { echo = new window.BroadcastChannel(STREAM_SHARE); } catch (e) { echo = null; }
      if (echo) echo.onmessage = (ev) => { if (isPlainObject(ev.data)) take(ev.data); };
      // Without the echo the holder takes each message as it reads it.
      post({ kind: 'welcome', to: null, settings: null, frame: null });
      openEventStream(
        (text) => {
          lastFrame = text;
          post({ kind: 'frame', data: text });
          if (!echo) reader.frame(text);
        },
        (text) => {
          lastSettings = text;
          post({ kind: 'settings', data: text });
          if (!echo) reader.settings(text);
        });
    };
    // The dedicated worker reads it; a worker that cannot start (its script not served,
    // workers refused) fails before it says it is reading, and the page reads it itself.
    const readInWorker = () => {
      if (typeof window.Worker !== 'function') return false;
      let worker;
      try { worker = new window.Worker(STREAM_RELAY_WORKER, { name: STREAM_SHARE }); } catch (e) { return false; }
      relayWorkers.push(worker);
      let reading = false;
      worker.onmessage = (ev) => { if (isPlainObject(ev.data) && ev.data.kind === 'reading') reading = true; };
      worker.onerror = () => {
        if (reading || holding) return;
        try { worker.terminate(); } catch (e) { /* ended already */ }
        readHere();
      };
      return true;
    };
    const hold = () => {
      if (!readInWorker()) readHere();
      return new Promise(() => {});   // held for the life of the page
    };
    let request;
    try { request = locks.request(STREAM_SHARE, hold); } catch (e) { request = null; }
    if (!request || typeof request.then !== 'function') { channel.close(); return false; }
    // A refused lock request (a page the browser does not let take locks) falls back to a
    // stream of the page's own.
    request.then(null, () => {
      if (holding) return;
      channel.close();
      openEventStream(onFrame, onSettings);
    });
    post({ kind: 'join', id });
    return true;
  }

  function startStream() {
    const withoutWorker = () => {
      if (!shareEventStream(takeStreamFrame, takeStreamSettings)) openEventStream(takeStreamFrame, takeStreamSettings);
    };
    if (!shareStreamWorker(takeStreamFrame, takeStreamSettings, withoutWorker)) withoutWorker();
    if (demoWanted()) startDemoLoop();
  }

  function startFrameSource() {
    if (frameSourceStarted) return;
    frameSourceStarted = true;
    if (editFlag) setBodyClass('edit-mode', true);
    if (bridgeListen) startLive();
    else if (isStream) startStream();
    else startDemoLoop();
  }

  // ---------------------------------------------------------------------------------------
  // Edit mode, wheel scaling, window fitting, widget registration
  // ---------------------------------------------------------------------------------------

  let editFlag = false;
  let widgetId = null;
  let widgetRoot = null;
  let lastSizeSent = '';

  // Previews (embed mode in the overlay manager, browser mode on the test stage) show the
  // widget in a frame of a set size: a widget that draws larger than its frame is scaled
  // down to fit it whole rather than cut.
  const isFramed = !isDesktop && !isStream;

  function setEditMode(on) {
    editFlag = !!on;
    setBodyClass('edit-mode', editFlag);
  }

  function onMouseDown(ev) {
    if (!editFlag || !ev || ev.button !== 0 || !bridgeDrag) return;
    fireAndForget(bridgeDrag);
  }

  function onWheel(ev) {
    if (!editFlag || widgetId === null) return;
    const next = loadSettings();
    const section = hasOwn(next, widgetId) ? next[widgetId] : null;
    if (!isPlainObject(section)) return;
    let scale = toNumber(section.scale);
    if (!Number.isFinite(scale)) scale = 1;
    scale += (ev && ev.deltaY < 0) ? SCALE_STEP : -SCALE_STEP;
    scale = Math.min(SCALE_MAX, Math.max(SCALE_MIN, scale));
    section.scale = Math.round(scale * 100) / 100;
    saveSettings(next);
  }

  // The widget section's scale as a positive number (1 when it is missing or unusable).
  function widgetScale() {
    const section = widgetId !== null && hasOwn(settings, widgetId) ? settings[widgetId] : null;
    if (!isPlainObject(section)) return 1;
    const s = toNumber(section.scale);
    return Number.isFinite(s) && s > 0 ? s : 1;
  }

  // The scale the theme shows the widget at: its section's, 1 in the preview.
  function shownScale() {
    return isEmbed ? 1 : widgetScale();
  }

  // The scale at which content of w x h CSS px (measured at scale 1), drawn at `scale`,
  // fits a view of viewW x viewH with the fitting margin: `scale` itself when it fits or
  // when there is nothing to measure.
  function frameFitScale(w, h, viewW, viewH, scale) {
    if (!(w > 0 && h > 0 && viewW > FIT_MARGIN_PX && viewH > FIT_MARGIN_PX)) return scale;
    const fit = Math.min((viewW - FIT_MARGIN_PX) / w, (viewH - FIT_MARGIN_PX) / h);
    return fit < scale ? Math.floor(fit * 1000) / 1000 : scale;
  }

  function applyScale() {
    const root = window.document && window.document.documentElement;
    if (!root || !root.style) return;
    let scale = shownScale();
    const el = widgetRoot;
    if (isFramed && el) {
      scale = frameFitScale(Math.max(el.offsetWidth || 0, el.scrollWidth || 0), Math.max(el.offsetHeight || 0, el.scrollHeight || 0),
        window.innerWidth, window.innerHeight, scale);
    }
    if (root.style.getPropertyValue('--scale') !== String(scale)) root.style.setProperty('--scale', String(scale));
  }

  function fitWindow(el) {
    if (!bridgeSetSize || !el) return;
    const s = widgetScale();
    const w = Math.ceil(Math.max(el.offsetWidth || 0, el.scrollWidth || 0) * s) + FIT_MARGIN_PX;
    const h = Math.ceil(Math.max(el.offsetHeight || 0, el.scrollHeight || 0) * s) + FIT_MARGIN_PX;
    const key = w + 'x' + h;
    if (key === lastSizeSent) return;
    lastSizeSent = key;
    fireAndForget(bridgeSetSize, w, h);
  }

  function applyFont() {
    const root = window.document && window.document.documentElement;
    if (root && root.classList) root.classList.toggle('font-modern', settings.general.font === 'modern');
  }

  function fontFamily() {
    return settings.general.font === 'modern'
      ? "'Big Shoulders', 'Archivo', 'Segoe UI', sans-serif"
      : "'Archivo', 'Segoe UI', sans-serif";
  }

  function applyWidgetStyle() {
    applyFont();
    if (widgetId === null || !hasOwn(settings, widgetId) || !isPlainObject(settings[widgetId])) return;
    const root = window.document && window.document.documentElement;
    if (!root || !root.style) return;
    const section = settings[widgetId];
    applyScale();
    let opacity = toNumber(section.opacity);
    if (!Number.isFinite(opacity)) {
      const d = hasOwn(DEFAULTS, widgetId) ? DEFAULTS[widgetId].opacity : 100;
      opacity = typeof d === 'number' ? d : 100;
    }
    root.style.setProperty('--opacity', (opacity / 100).toFixed(2));
  }

  function widget(id, rootEl) {
    widgetId = id;
    widgetRoot = rootEl || null;
    applyWidgetStyle();
    onSettings(() => {
      applyWidgetStyle();
      lastSizeSent = '';
      translatePage();
    });
    translatePage();
    if (rootEl && typeof rootEl.appendChild === 'function') {
      const tag = window.document.createElement('div');
      tag.className = 'hc-edit-tag';
      tag.textContent = 'HALCYRA · ' + String(id).toUpperCase();
      rootEl.appendChild(tag);
    }
    if (isDesktop) window.setInterval(() => fitWindow(rootEl), FIT_INTERVAL_MS);
    if (isFramed && rootEl && typeof window.ResizeObserver === 'function') {
      new window.ResizeObserver(applyScale).observe(rootEl);
      window.addEventListener('resize', applyScale);
    }
    if (hasFlag('edit')) setEditMode(true);
  }

  // ---------------------------------------------------------------------------------------
  // Translations
  // ---------------------------------------------------------------------------------------

  const STRINGS = Object.create(null);
  STRINGS.en = Object.create(null);
  STRINGS.en.tip_borderless = 'Run iRacing in <b>borderless windowed</b> mode so the overlays are drawn on top of the sim.';
  STRINGS.en.tip_edit = 'Press {key} to move overlays with the mouse and resize them with the wheel. Press it again to lock them.';

  function t(key) {
    const general = settings && isPlainObject(settings.general) ? settings.general : null;
    const lang = general && typeof general.language === 'string' ? general.language : 'en';
    const table = STRINGS[lang];
    if (table && typeof key === 'string') {
      const text = table[key];
      if (typeof text === 'string' && text !== '') return text;
    }
    return key;
  }

  function addStrings(lang, table) {
    if (!isObject(table)) return;
    const name = String(lang);
    if (!STRINGS[name]) STRINGS[name] = Object.create(null);
    const target = STRINGS[name];
    for (const k of Object.keys(table)) target[k] = table[k];
  }

  function translatePage(root) {
    const scope = root || window.document;
    if (!scope || typeof scope.querySelectorAll !== 'function') return;
    const own = (sel) => (typeof scope.matches === 'function' && scope.matches(sel) ? [scope] : []);
    for (const el of own('[data-t]').concat(Array.from(scope.querySelectorAll('[data-t]')))) {
      const text = t(el.getAttribute('data-t'));
      if (el.textContent !== text) el.textContent = text;
    }
    for (const el of own('[data-th]').concat(Array.from(scope.querySelectorAll('[data-th]')))) {
      const html = t(el.getAttribute('data-th'));
      if (el.innerHTML !== html) el.innerHTML = html;
    }
  }

  // ---------------------------------------------------------------------------------------
  // Race helpers
  // ---------------------------------------------------------------------------------------

  const NO_LAP = '--:--.---';

  // m:ss.fff with the seconds rounded to three decimals; a rounding that reaches 60 s
  // carries into the minutes. (Taking off whole minutes is exact in binary, so the
  // rounding of the rest equals that of the whole value.)
  function lapText(sec) {
    let m = Math.floor(sec / 60);
    let rest = (sec - m * 60).toFixed(3);
    if (rest === '60.000') { m += 1; rest = '0.000'; }
    return m + ':' + (rest.length < 6 ? '0' + rest : rest);
  }

  // Seconds below one minute as s.fff; from one minute on (also when the rounding reaches
  // it) as m:ss.fff.
  function gapText(abs) {
    const s = abs.toFixed(3);
    return (abs >= 60 || s === '60.000') ? lapText(abs) : s;
  }

  const fmt = {
    lap(sec) {
      if (!isNum(sec) || !(sec > 0)) return NO_LAP;
      return lapText(sec);
    },
    gap(sec) {
      if (!isNum(sec)) return '';
      if (sec >= 0) return '+' + gapText(sec);
      const text = gapText(-sec);
      return (text === '0.000' ? '+' : '-') + text;
    },
    rel(sec) {
      if (!isNum(sec)) return '';
      const sign = sec > 0 ? '+' : sec < 0 ? '-' : '';
      return sign + Math.abs(sec).toFixed(1);
    },
    clock(sec) {
      if (!isNum(sec) || sec < 0) return '--:--';
      const s = Math.floor(sec);
      const h = Math.floor(s / 3600);
      const m = Math.floor((s % 3600) / 60);
      const ss = s % 60;
      if (h === 0) return m + ':' + pad2(ss);
      return h + ':' + pad2(m) + ':' + pad2(ss);
    },
    name(full, mode) {
      if (full === null || full === undefined) return '';
      const clean = String(full).replace(/\s+/g, ' ').trim();
      if (clean === '') return '';
      const words = clean.split(' ');
      if (words.length === 1) return clean.toUpperCase();
      const last = words.slice(1).join(' ');
      if (mode === 'full') return clean.toUpperCase();
      if (mode === 'last') return last.toUpperCase();
      return (Array.from(words[0])[0] + '. ' + last).toUpperCase();
    },
    dur(sec) {
      if (!isNum(sec) || !(sec > 0)) return '';
      const m = Math.round(sec / 60);
      if (m < 60) return m + 'm';
      const h = Math.floor(m / 60);
      const mm = m % 60;
      return h + 'h' + (mm !== 0 ? pad2(mm) + 'm' : '');
    },
    temp(c) {
      if (!isNum(c)) return '';
      if (settings.general.units === 'imperial') return Math.round(c * 9 / 5 + 32) + '°F';
      return Math.round(c) + '°C';
    },
    irating(r) {
      if (!isNum(r) || r === 0) return '';
      if (r >= 1000) return (r / 1000).toFixed(1) + 'k';
      return String(r);
    },
  };

  const isPace = (car) => car.isPaceCar === true;
  const carList = (cars) => (Array.isArray(cars) ? cars.filter(isPlainObject) : []);

  // Projected iRating change per car index, for the rated, placed cars of each class of at
  // least two.
  const BR = 1600 / Math.LN2;
  function chance(a, b) {
    const ea = Math.exp(-a / BR);
    const eb = Math.exp(-b / BR);
    return (1 - ea) * eb / ((1 - eb) * ea + (1 - ea) * eb);
  }
  function irChanges(cars) {
    const out = {};
    const groups = new Map();
    for (const c of carList(cars)) {
      if (!(isNum(c.iRating) && c.iRating > 0) || isPace(c)) continue;
      if (!((isNum(c.classPos) && c.classPos > 0) || (isNum(c.pos) && c.pos > 0))) continue;
      const cls = c.classId === undefined || c.classId === null ? 0 : c.classId;
      if (!groups.has(cls)) groups.set(cls, []);
      groups.get(cls).push(c);
    }
    for (const group of groups.values()) {
      const n = group.length;
      if (n < 2) continue;
      for (const c of group) {
        const P = isNum(c.classPos) && c.classPos > 0 ? c.classPos : c.pos;
        let expected = -0.5;
        for (const o of group) expected += chance(c.iRating, o.iRating);
        const correction = (n / 2 - P) / 100;
        out[c.idx] = Math.round((n - P - expected - correction) * 200 / n);
      }
    }
    return out;
  }

  function sof(cars) {
    let count = 0;
    let sum = 0;
    for (const c of carList(cars)) {
      if (!(isNum(c.iRating) && c.iRating > 0) || isPace(c)) continue;
      count += 1;
      sum += Math.exp(-c.iRating / BR);
    }
    if (count === 0) return 0;
    return Math.round(BR * Math.log(count / sum));
  }

  function isMulticlass(cars) {
    const classes = new Set();
    for (const c of carList(cars)) {
      if (isPace(c) || c.classId === null || c.classId === undefined) continue;
      classes.add(c.classId);
    }
    return classes.size > 1;
  }

  function playerOf(frame) {
    return isPlainObject(frame) && isPlainObject(frame.player) ? frame.player : {};
  }

  function playerCar(frame) {
    const idx = playerOf(frame).carIdx;
    if (!isNum(idx) || !isPlainObject(frame) || !Array.isArray(frame.cars)) return null;
    for (const c of frame.cars) if (isPlainObject(c) && c.idx === idx) return c;
    return null;
  }

  // Lap fraction of the car relative to the player, in -0.5..0.5 (NaN when either is unknown).
  function lapOffset(frame, car) {
    const p = playerOf(frame);
    if (!isPlainObject(car) || !isNum(car.lapDistPct) || !isNum(p.lapDistPct)) return NaN;
    let d = car.lapDistPct - p.lapDistPct;
    if (d > 0.5) d -= 1;
    if (d < -0.5) d += 1;
    return d;
  }

  function relativeSeconds(frame, car) {
    const p = playerOf(frame);
    let ref = 100;
    for (const v of [p.refLap, p.lapBest, p.lapLast]) {
      if (isNum(v) && v > 0) { ref = v; break; }
    }
    return lapOffset(frame, car) * ref;
  }

  function relativeMetres(frame, car) {
    const len = isPlainObject(frame) && isNum(frame.trackLengthM) && frame.trackLengthM > 0 ? frame.trackLengthM : 4000;
    return lapOffset(frame, car) * len;
  }

  function pitTracker() {
    const records = new Map();
    return function (car) {
      const c = isPlainObject(car) ? car : {};
      let rec = records.get(c.idx);
      if (!rec) {
        rec = { onPit: false, stops: 0, lap: null };
        records.set(c.idx, rec);
      }
      const pit = c.onPit === true;
      if (pit && !rec.onPit) {
        rec.stops += 1;
        rec.lap = c.lap === undefined ? null : c.lap;
      }
      if (c.lastPitLap !== undefined && c.lastPitLap !== null && rec.lap === null) {
        rec.lap = c.lastPitLap;
        rec.stops = Math.max(rec.stops, 1);
      }
      rec.onPit = pit;
      return rec;
    };
  }

  function stintTimer() {
    let start = now();
    let wasPit = false;
    return function (frame) {
      const pit = playerOf(frame).onPitRoad === true;
      if (wasPit && !pit) start = now();
      wasPit = pit;
      return pit ? 0 : (now() - start) / 1000;
    };
  }

  // ---------------------------------------------------------------------------------------
  // Demo race
  // ---------------------------------------------------------------------------------------

  const TRACK_LEN = 5200;
  const GT4_FROM = 16;
  const DEMO_CARS = 22;
  const PLAYER_IDX = 6;
  const RIVAL_IDX = 7;
  const PRE_RUN_STEPS = 38400;
  const DEMO_NAMES = ['Lucas Moreau', 'Jonas Keller', 'Marco Bellini', 'Tobias Renn', 'Ethan Walsh',
    'Felix Brandt', 'Hugo Lefevre', 'Alex Marin', 'Tomas Novak', 'Ryan Cole', 'Nico Albers',
    'Pablo Serra', 'Leon Fischer', 'Oscar Lind', 'Matteo Conti', 'Adrian Vidal', 'Sven Larsen',
    'Kai Nakamura', 'Liam Doyle', 'Victor Roux', 'Erik Holm', 'Bruno Costa'];
  const GT3_MODELS = ['Porsche 911 GT3 R (992)', 'Ferrari 296 GT3', 'BMW M4 GT3', 'Mercedes-AMG GT3 2020',
    'McLaren 720S GT3 EVO', 'Lamborghini Huracan GT3 EVO', 'Porsche 911 GT3 R (992)', 'Audi R8 LMS EVO II GT3',
    'Ford Mustang GT3', 'Aston Martin Vantage GT3 EVO', 'Chevrolet Corvette Z06 GT3.R', 'Acura NSX GT3 EVO 22',
    'BMW M4 GT3', 'Ferrari 296 GT3', 'Mercedes-AMG GT3 2020', 'Porsche 911 GT3 R (992)'];
  const GT4_MODELS = ['Porsche 718 Cayman GT4 Clubsport MR', 'BMW M4 G82 GT4', 'Mercedes-AMG GT4',
    'Aston Martin Vantage GT4', 'McLaren 570S GT4', 'Ford Mustang GT4'];
  const DEMO_NUMBERS = ['7', '11', '23', '4', '88', '14', '31', '2', '63', '9', '5', '44', '27', '16', '77',
    '3', '55', '10', '21', '8', '99', '18'];
  const LICENCES = [['A', '#0153DB'], ['B', '#00C702'], ['C', '#FEEC04'], ['D', '#FC8A27']];
  const DEMO_TYRES = [2, 2, 1, 2, 0, 2, 2, 1, 2, 2, 3, 2];
  const GEAR_LIMITS = [75, 115, 150, 185, 220];
  const TWO_PI = 2 * Math.PI;

  // The speed profile of the circuit in m/s at lap fraction x (0 <= x < 1):
  //   max(24, 52 + 18 sin(3p) + 10 sin(7p + 1.2) + 6 cos(11p)), p = 2 pi x.
  // speedAtDirect says it with the platform's sine and cosine. speedAt is the one the race
  // uses, since the pre-run asks for it 845,000 times: sin p and cos p come from one
  // polynomial (the argument reduced to a quarter turn around the nearest multiple of
  // x = 1/4), the multiples 3p, 7p and 11p from the angle-sum formulas. The two agree to
  // about 1e-13 m/s.
  function speedAtDirect(x) {
    const p = TWO_PI * x;
    const v = 52 + 18 * Math.sin(3 * p) + 10 * Math.sin(7 * p + 1.2) + 6 * Math.cos(11 * p);
    return v > 24 ? v : 24;
  }
  const SIN_1_2 = Math.sin(1.2);
  const COS_1_2 = Math.cos(1.2);
  function speedAt(x) {
    const k = Math.round(4 * x);
    const r = (x - k * 0.25) * TWO_PI;  // |r| <= pi / 4
    const z = r * r;
    const sr = r + r * z * (-1.66666666666666324348e-01 + z * (8.33333333332248946124e-03
      + z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06
      + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const cr = 1 - 0.5 * z + z * z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03
      + z * (2.48015872894767294178e-05 + z * (-2.75573143513906633035e-07
      + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const quarter = k & 3;
    const s1 = quarter === 0 ? sr : quarter === 1 ? cr : quarter === 2 ? -sr : -cr;
    const c1 = quarter === 0 ? cr : quarter === 1 ? -sr : quarter === 2 ? -cr : sr;
    const s2 = 2 * s1 * c1;
    const c2 = c1 * c1 - s1 * s1;
    const s3 = s2 * c1 + c2 * s1;
    const c3 = c2 * c1 - s2 * s1;
    const s4 = 2 * s2 * c2;
    const c4 = c2 * c2 - s2 * s2;
    const s7 = s4 * c3 + c4 * s3;
    const c7 = c4 * c3 - s4 * s3;
    const c11 = c7 * c4 - s7 * s4;
    const v = 52 + 18 * s3 + 10 * (s7 * COS_1_2 + c7 * SIN_1_2) + 6 * c11;
    return v > 24 ? v : 24;
  }

  // A page in a frame of another page of its origin (the overlay manager's live preview)
  // keeps what its demo race's pre-run left on that page's window, so that the next preview
  // there starts from a copy of it instead of racing the same 640 s again. Null when the page
  // is no embedded preview or its parent is out of reach.
  const PRE_RUN_SLOT = '__hcDemoPreRun';
  function preRunHolder() {
    if (!isEmbed) return null;
    try {
      const parent = window.parent;
      return isObject(parent) && parent !== window ? parent : null;
    } catch (e) {
      return null;
    }
  }

  // Lap fraction of a distance (a negative distance counts back from the line).
  function lapFraction(d) {
    const r = d - Math.floor(d / TRACK_LEN) * TRACK_LEN;
    return r >= TRACK_LEN ? 0 : r / TRACK_LEN;
  }

  function createDemo() {
    const cars = [];
    for (let i = 0; i < DEMO_CARS; i++) {
      const gt4 = i >= GT4_FROM;
      const lic = LICENCES[i % 4];
      cars.push({
        i,
        name: DEMO_NAMES[i],
        carName: gt4 ? GT4_MODELS[i - GT4_FROM] : GT3_MODELS[i],
        number: DEMO_NUMBERS[i],
        classColor: gt4 ? '#53D3F5' : '#FFDA59',
        classId: gt4 ? 2 : 1,
        className: gt4 ? 'GT4' : 'GT3',
        iRating: 1450 + ((397 * i) % 2600),
        license: lic[0] + ' ' + (1 + ((0.73 * i) % 3.9)).toFixed(2),
        licColor: lic[1],
        tire: DEMO_TYRES[i % 12],
        pace: (gt4 ? 0.9 : 1) * (1 - (i % 16) * 0.0011 + Math.sin(1.7 * i) * 0.0009),
        startPos: i + 1,
        classStartPos: gt4 ? i - 15 : i + 1,
        pitsHere: i === 15 || i === 9 || i === 18,
        d: -34 * i,
        lap: 0,
        lastLap: 0,
        bestLap: 0,
        lapStart: 0,
        onPit: false,
        lastPitLap: null,
        history: [],
        pos: i + 1,
        classPos: gt4 ? i - 15 : i + 1,
        f2Time: 0,
      });
    }
    // The values every step touches for every car live in typed arrays: distance D, whole
    // distance laps Q = floor(D / L), lap fraction X, speed V, pace P.
    const D = new Float64Array(DEMO_CARS);
    const Q = new Float64Array(DEMO_CARS);
    const X = new Float64Array(DEMO_CARS);
    const V = new Float64Array(DEMO_CARS);
    const P = new Float64Array(DEMO_CARS);
    for (let n = 0; n < DEMO_CARS; n++) {
      D[n] = cars[n].d;
      Q[n] = Math.floor(D[n] / TRACK_LEN);
      X[n] = lapFraction(D[n]);
      P[n] = cars[n].pace;
    }
    const player = cars[PLAYER_IDX];
    const order = cars.slice();
    const me = {
      throttle: 0, brake: 0, gear: 1, rpm: 4000, lastShift: null,
      fuel: 71.0, fuelHistory: [], lapFuel: 0, lapSeen: 0,
    };
    const clock = new Float64Array(1);  // the race clock t in seconds (kept unboxed)

    function advance(dt) {
      const t = clock[0] + dt;
      clock[0] = t;
      for (let n = 0; n < DEMO_CARS; n++) {
        const c = cars[n];
        const x = X[n];
        let v = speedAt(x) * P[n];
        if (c.pitsHere) {
          c.onPit = x > 0.97 && D[n] >= 0 && Q[n] % 3 === 1;
          if (c.onPit) {
            v = 22;
            c.lastPitLap = c.lap;
          }
        }
        const d = D[n] + v * dt;
        const lapNow = Math.floor(d / TRACK_LEN);
        if (lapNow > c.lap) {
          if (c.lap >= 1) {
            c.lastLap = t - c.lapStart;
            c.history.push([c.lap, c.lastLap]);
            if (c.history.length > 8) c.history.shift();
            if (c.bestLap === 0 || c.lastLap < c.bestLap) c.bestLap = c.lastLap;
          }
          c.lapStart = t;
          c.lap = lapNow;
        }
        D[n] = d;
        Q[n] = lapNow;
        const r = d - lapNow * TRACK_LEN;
        X[n] = r >= TRACK_LEN ? 0 : r / TRACK_LEN;
        V[n] = v;
      }

      const rivalD = D[PLAYER_IDX] + 7.5 * Math.sin(0.32 * t) - 1.5;
      D[RIVAL_IDX] = rivalD;
      Q[RIVAL_IDX] = Math.floor(rivalD / TRACK_LEN);
      X[RIVAL_IDX] = lapFraction(rivalD);

      const v = V[PLAYER_IDX];
      const x = X[PLAYER_IDX];
      const ahead = x + 0.006;
      const accel = speedAt(ahead >= 1 ? ahead - 1 : ahead) * P[PLAYER_IDX] - v;
      const thrTarget = accel > -0.4 ? Math.min(1, 0.55 + 0.25 * accel) : 0;
      me.throttle += (thrTarget - me.throttle) * Math.min(1, 10 * dt);
      const brkTarget = accel < -1.5 ? Math.min(1, -0.12 * accel) : 0;
      me.brake += (brkTarget - me.brake) * Math.min(1, 12 * dt);

      const k = v * UNITS.KMH_PER_MS;
      let gear = 1;
      while (gear < 6 && k > GEAR_LIMITS[gear - 1]) gear++;
      if (gear !== me.gear) {
        me.gear = gear;
        me.lastShift = t;
      }
      const lo = gear === 1 ? 0 : 0.82 * GEAR_LIMITS[gear - 2];
      const hi = gear === 6 ? 270 : GEAR_LIMITS[gear - 1];
      me.rpm = 4000 + 4200 * Math.min(1, Math.max(0, (k - lo) / (hi - lo)));

      me.fuel = Math.max(0, me.fuel - dt * (0.012 + 0.028 * me.throttle) * (1 + 0.05 * Math.sin(2.3 * player.lap)));
      if (player.lap !== me.lapSeen) {
        if (me.lapSeen > 0) {
          me.fuelHistory.push(me.lapFuel - me.fuel);
          if (me.fuelHistory.length > 10) me.fuelHistory.shift();
        }
        me.lapSeen = player.lap;
        me.lapFuel = me.fuel;
      }
    }

    // Running order (greatest distance first, index order on a tie) and the places.
    function placeCars() {
      for (let n = 1; n < order.length; n++) {
        const c = order[n];
        let j = n - 1;
        while (j >= 0 && (D[order[j].i] < D[c.i] || (D[order[j].i] === D[c.i] && order[j].i > c.i))) {
          order[j + 1] = order[j];
          j--;
        }
        order[j + 1] = c;
      }
      const leaderD = D[order[0].i];
      let gt3 = 0;
      let gt4 = 0;
      for (let n = 0; n < order.length; n++) {
        const c = order[n];
        c.pos = n + 1;
        c.classPos = c.classId === 2 ? ++gt4 : ++gt3;
        c.f2Time = n === 0 ? 0 : (leaderD - D[c.i]) / 51.5;
      }
    }

    function leftRight() {
      let left = 0;
      let right = 0;
      for (const c of cars) {
        if (c === player || !(Math.abs(D[c.i] - D[PLAYER_IDX]) < 5.2)) continue;
        if (c.i % 2 === 1) left++; else right++;
      }
      if (left > 0 && right > 0) return 4;
      if (left > 1) return 5;
      if (right > 1) return 6;
      if (left === 1) return 2;
      if (right === 1) return 3;
      return 1;
    }

    function flags(t) {
      const s = t % 40;
      if (s < 5) return SESSION_FLAGS.YELLOW;
      if (s > 20 && s < 24) return SESSION_FLAGS.BLUE;
      return SESSION_FLAGS.GREEN;
    }

    function frame() {
      const t = clock[0];
      placeCars();
      const v = V[PLAYER_IDX];
      const x = X[PLAYER_IDX];
      const tcCut = v < 52 && me.throttle > 0.62 && Math.sin(9 * t) > 0;
      const refLap = player.bestLap || player.lastLap || 101.2;
      const outCars = new Array(DEMO_CARS);
      for (let n = 0; n < DEMO_CARS; n++) {
        const c = cars[n];
        outCars[n] = {
          idx: c.i,
          name: c.name,
          carName: c.carName,
          number: c.number,
          classColor: c.classColor,
          classId: c.classId,
          className: c.className,
          iRating: c.iRating,
          license: c.license,
          licColor: c.licColor,
          pos: c.pos,
          classPos: c.classPos,
          startPos: c.startPos,
          classStartPos: c.classStartPos,
          lastPitLap: c.lastPitLap,
          lapHistory: c.history.map((pair) => [pair[0], pair[1]]),
          lap: c.lap,
          lapDistPct: X[n],
          lastLap: c.lastLap,
          bestLap: c.bestLap,
          onPit: c.onPit,
          f2Time: c.f2Time,
          isPlayer: c.i === PLAYER_IDX,
          tire: c.tire,
        };
      }
      return {
        connected: true,
        demo: true,
        sessionType: 'RACE',
        sessionTimeRemain: Math.max(0, 2700 - t),
        sessionLapsTotal: null,
        sessionTimeTotal: 2700,
        sessionTimeOfDay: 51600 + t,
        airTemp: 22.4,
        trackTemp: 31.6,
        humidity: 0.55,
        precipitation: 0,
        trackWetness: 1,
        incidents: 2,
        incidentLimit: 17,
        sessionFlags: flags(t),
        pitSpeedKmh: 60,
        fastRepairsLimit: 1,
        trackName: 'Demo Circuit',
        trackLengthM: TRACK_LEN,
        tires: ['Soft', 'Medium', 'Hard', 'Wet'],
        car: { redlineRpm: 8500, shiftRpm: 8100, gearCount: 6, fuelMaxL: 120 },
        player: {
          carIdx: PLAYER_IDX,
          speed: v,
          rpm: me.rpm,
          gear: me.gear,
          throttle: tcCut ? me.throttle * 0.78 : me.throttle,
          throttleRaw: me.throttle,
          brake: me.brake,
          fuelLevel: me.fuel,
          demoFuelHistory: me.fuelHistory.slice(-10),
          lap: player.lap,
          lapDistPct: x,
          lapCurrent: t - player.lapStart,
          lapLast: player.lastLap,
          lapBest: player.bestLap,
          deltaBest: 0.35 * Math.sin(0.21 * t),
          deltaBestOk: true,
          carLeftRight: leftRight(),
          steer: Math.sin(14 * Math.PI * x) * 0.9 * Math.min(1, Math.max(0, 1.2 - v / 70)),
          steerMax: 9.4,
          clutch: me.lastShift !== null && t - me.lastShift < 0.18 ? 0.1 : 1,
          abs: me.brake > 0.6 && Math.floor(9 * t) % 2 === 0,
          windDir: (220 + 25 * Math.sin(0.05 * t)) * Math.PI / 180,
          windVel: 3.6 + 1.2 * Math.sin(0.13 * t),
          yawNorth: TWO_PI * x + 0.6 * Math.sin(14 * Math.PI * x),
          onPitRoad: false,
          inGarage: false,
          engineWarnings: 0,
          pitSvFlags: 31,
          pitSvFuel: 45,
          pitRepairLeft: 0,
          pitOptRepairLeft: 0,
          fastRepairsUsed: 0,
          tyres: {
            lf: { t: [92, 96, 99], w: [0.86, 0.84, 0.82], p: 172 },
            rf: { t: [94, 91, 88], w: [0.88, 0.89, 0.9], p: 171 },
            lr: { t: [88, 92, 95], w: [0.9, 0.88, 0.87], p: 168 },
            rr: { t: [91, 89, 86], w: [0.91, 0.9, 0.9], p: 169 },
          },
          refLap,
        },
        cars: outCars,
      };
    }

    // The state the pre-run leaves, as plain data, and its restoration.
    function preRunState() {
      return {
        clock: clock[0],
        D: Array.from(D), Q: Array.from(Q), X: Array.from(X), V: Array.from(V),
        cars: cars.map((c) => [c.lap, c.lastLap, c.bestLap, c.lapStart, c.onPit, c.lastPitLap,
          c.history.map((pair) => [pair[0], pair[1]])]),
        me: Object.assign({}, me, { fuelHistory: me.fuelHistory.slice() }),
      };
    }
    function restorePreRun(saved) {
      clock[0] = saved.clock;
      D.set(saved.D);
      Q.set(saved.Q);
      X.set(saved.X);
      V.set(saved.V);
      cars.forEach((c, n) => {
        const r = saved.cars[n];
        [c.lap, c.lastLap, c.bestLap, c.lapStart, c.onPit, c.lastPitLap] = r;
        c.history = r[6].map((pair) => [pair[0], pair[1]]);
      });
      Object.assign(me, saved.me, { fuelHistory: saved.me.fuelHistory.slice() });
    }
    const usable = (saved) => isObject(saved) && isObject(saved.me) && Array.isArray(saved.me.fuelHistory)
      && ['D', 'Q', 'X', 'V', 'cars'].every((k) => Array.isArray(saved[k]) && saved[k].length === DEMO_CARS)
      && saved.cars.every((r) => Array.isArray(r) && r.length === 7 && Array.isArray(r[6]));

    const holder = preRunHolder();
    let saved = null;
    try { saved = holder ? holder[PRE_RUN_SLOT] : null; } catch (e) { saved = null; }
    if (usable(saved)) {
      restorePreRun(saved);
    } else {
      for (let n = 0; n < PRE_RUN_STEPS; n++) advance(1 / 60);
      try {
        // Copied into the parent's own realm where it can, so that the copy does not hold
        // this page's window alive after the preview moves on.
        const state = preRunState();
        if (holder) holder[PRE_RUN_SLOT] = typeof holder.structuredClone === 'function' ? holder.structuredClone(state) : state;
      } catch (e) { /* the next preview runs its own pre-run */ }
    }

    return {
      step(dt) {
        advance(isNum(dt) && dt > 0 ? dt : 0);
        return frame();
      },
    };
  }

  // ---------------------------------------------------------------------------------------
  // Markup helpers, columns and information items
  // ---------------------------------------------------------------------------------------

  const BRANDS = [
    ['aston martin', 'aston-martin', 'AST'], ['mercedes', 'mercedes', 'MER'], ['amg', 'mercedes', 'MER'],
    ['porsche', 'porsche', 'POR'], ['ferrari', 'ferrari', 'FER'], ['lamborghini', 'lamborghini', 'LAM'],
    ['mclaren', 'mclaren', 'MCL'], ['bmw', 'bmw', 'BMW'], ['audi', 'audi', 'AUD'], ['ford', 'ford', 'FOR'],
    ['mustang', 'ford', 'FOR'], ['chevrolet', 'chevrolet', 'CHE'], ['corvette', 'chevrolet', 'CHE'],
    ['camaro', 'chevrolet', 'CHE'], ['cadillac', 'cadillac', 'CAD'], ['acura', 'acura', 'ACU'],
    ['honda', 'honda', 'HON'], ['toyota', 'toyota', 'TOY'], ['mazda', 'mazda', 'MAZ'],
    ['hyundai', 'hyundai', 'HYU'], ['nissan', 'nissan', 'NIS'], ['lotus', 'lotus', 'LOT'],
    ['renault', 'renault', 'REN'], ['volkswagen', 'volkswagen', 'VW'], ['vw ', 'volkswagen', 'VW'],
    ['subaru', 'subaru', 'SUB'], ['ligier', 'ligier', 'LIG'], ['dallara', 'dallara', 'DAL'],
    ['radical', 'radical', 'RAD'], ['ktm', 'ktm', 'KTM'], ['kia', 'kia', 'KIA'],
    ['pontiac', 'pontiac', 'PON'], ['alpine', 'alpine', 'ALP'], ['oreca', 'oreca', 'ORE'],
    ['genesis', 'genesis', 'GEN'],
  ];
  const logoExt = Object.create(null);  // slug -> "png" | "svg" | "none"

  const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function esc(text) {
    if (text === null || text === undefined) return '';
    return String(text).replace(/[&<>"']/g, (ch) => ESC[ch]);
  }

  function brandOf(carName) {
    const name = ' ' + String(carName === null || carName === undefined ? '' : carName).toLowerCase() + ' ';
    for (const row of BRANDS) {
      if (name.includes(row[0])) return { slug: row[1], label: row[2] };
    }
    return null;
  }

  function logoHtml(carName, style) {
    const b = brandOf(carName);
    if (!b) return '<span class="hc-logo nologo"></span>';
    const badge = '<b>' + esc(b.label) + '</b>';
    if (style === 'text') return '<span class="hc-logo nologo" title="' + esc(b.label) + '">' + badge + '</span>';
    const ext = logoExt[b.slug] || 'png';
    const cls = 'hc-logo ' + (style === 'original' ? 'original' : 'white') + (ext === 'none' ? ' nologo' : '');
    const img = ext === 'none' ? ''
      : '<img src="../assets/brands/' + b.slug + '.' + ext + '" alt="" data-slug="' + b.slug
        + '" onerror="HC.logoFallback(this)">';
    return '<span class="' + cls + '" title="' + esc(b.label) + '">' + img + badge + '</span>';
  }

  function logoFallback(img) {
    if (!img || typeof img.getAttribute !== 'function') return;
    const slug = img.getAttribute('data-slug') || '';
    const src = img.getAttribute('src') || '';
    if (src.endsWith('.png')) {
      logoExt[slug] = 'svg';
      img.setAttribute('src', src.slice(0, -4) + '.svg');
    } else {
      logoExt[slug] = 'none';
      if (img.parentNode && img.parentNode.classList) img.parentNode.classList.add('nologo');
    }
  }

  function tyreHtml(frame, car) {
    if (!isPlainObject(car) || !isNum(car.tire) || car.tire < 0) return '';
    const tires = isPlainObject(frame) && Array.isArray(frame.tires) ? frame.tires : [];
    const entry = tires[car.tire];
    const name = typeof entry === 'string' ? entry.toLowerCase() : '';
    let letter = 'h';
    if (name.includes('soft')) letter = 's';
    else if (name.includes('inter')) letter = 'i';  // before "med": Intermediate holds "med"
    else if (name.includes('med')) letter = 'm';
    else if (name.includes('wet') || name.includes('rain')) letter = 'w';
    return '<img class="hc-tyre" src="../assets/tyres/tyre_' + letter + '.png" alt="' + letter.toUpperCase() + '">';
  }

  function fastestBadge() {
    return '<span class="hc-fl"><img src="../assets/icons/fastest_lap.png" alt=""></span>';
  }

  function normName(name) {
    if (name === null || name === undefined) return '';
    return String(name).toLowerCase().replace(/\s+/g, ' ').trim();
  }

  function safeColor(v) {
    return typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : '#2EF2A0';
  }

  function mateMark(name) {
    const mates = settings.mates;
    if (!Array.isArray(mates)) return '';
    const key = normName(name);
    for (const m of mates) {
      if (!isPlainObject(m) || normName(m.name) !== key) continue;
      return '<span class="hc-mate" style="background:' + safeColor(m.color) + '" title="' + esc(m.note) + '"></span>';
    }
    return '';
  }

  function teamTag(name) {
    const teams = settings.teams;
    if (!Array.isArray(teams)) return '';
    const key = normName(name);
    for (const team of teams) {
      if (!isPlainObject(team) || !Array.isArray(team.members)) continue;
      if (!team.members.some((m) => normName(m) === key)) continue;
      const label = team.tag ? esc(team.tag) : team.name ? esc(team.name) : '';
      return '<span class="hc-team" style="color:' + safeColor(team.color) + '">' + label + '</span>';
    }
    return '';
  }

  // Colour channels of "#RGB", "#RRGGBB" and the like: the first "#" dropped, a three-digit
  // form doubled, the leading hexadecimal digits read as one number.
  function channels(hex) {
    let s = hex === null || hex === undefined ? '#000' : String(hex);
    s = s.replace('#', '');
    if (/^[0-9a-fA-F]{3}$/.test(s)) s = s[0] + s[0] + s[1] + s[1] + s[2] + s[2];
    const digits = /^[0-9a-fA-F]*/.exec(s)[0];
    const n = digits === '' ? 0 : parseInt(digits, 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  const luminance = (c) => 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];

  // The colour as it may stand in a style: unchanged when it is a plain "#RGB" or "#RRGGBB"
  // colour, else rewritten from its channels (never outside text).
  function cssColor(hex) {
    if (typeof hex === 'string' && /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(hex)) return hex;
    return '#' + channels(hex).map((v) => (v < 16 ? '0' : '') + v.toString(16).toUpperCase()).join('');
  }

  function shade(hex, amount) {
    const c = channels(hex).map((v) => Math.round(amount >= 0 ? v + (255 - v) * amount : v * (1 + amount)));
    return 'rgb(' + c.join(',') + ')';
  }

  function ink(hex) {
    return luminance(channels(hex)) > 150 ? '#0C0E12' : '#fff';
  }

  function readable(hex) {
    return luminance(channels(hex)) >= 90 ? cssColor(hex) : shade(hex, 0.45);
  }

  function licence(car, style) {
    if (!isPlainObject(car) || car.license === null || car.license === undefined || car.license === '') {
      return { html: '', css: '' };
    }
    const colour = cssColor(car.licColor ? car.licColor : '#888888');
    const text = esc(String(car.license).replace(/\s+/, ''));
    if (style === 'text') {
      return { html: '<span style="color:' + readable(colour) + '">' + text + '</span>', css: '' };
    }
    return { html: text, css: licenceBadge(colour) };
  }

  // The badge style of a licence colour, kept once made: a field has a few licence colours,
  // and every row of every frame asks for one.
  const LICENCE_BADGES_KEPT = 64;  // far more colours than a field has; past it, made anew
  const licenceBadges = new Map();
  function licenceBadge(colour) {
    let css = licenceBadges.get(colour);
    if (css === undefined) {
      if (licenceBadges.size >= LICENCE_BADGES_KEPT) licenceBadges.clear();
      css = 'background:linear-gradient(170deg,' + shade(colour, 0.22) + ' 0%,' + colour + ' 45%,'
        + shade(colour, -0.18) + ' 75%,' + shade(colour, -0.38) + ' 100%);color:' + ink(colour);
      licenceBadges.set(colour, css);
    }
    return css;
  }

  const COLUMN_ROWS = [
    ['pos', 'Position', null, null],
    ['chg', 'Positions gained / lost', 'showPosChange', undefined],
    ['num', 'Car number', 'showCarNumber', 'showCarNumber'],
    ['brand', 'Car brand', 'showCarLogo', 'showCarLogo'],
    ['driver', 'Driver name', null, null],
    ['tyre', 'Tyre', 'showTyre', 'showTyre'],
    ['lic', 'Licence', 'showLicense', 'showLicense'],
    ['ir', 'iRating', 'showIRating', 'showIRating'],
    ['irc', 'iRating change', 'showIRChange', 'showIRChange'],
    ['last', 'Last lap', 'showLastLap', 'showLastLap'],
    ['best', 'Best lap', 'showBestLap', 'showBestLap'],
    ['pits', 'Pit stops', 'showPitStops', 'showPitStops'],
    ['gap', 'Gap column', null, undefined],
    ['rel', 'Relative time', undefined, null],
  ];
  const COLUMNS = deepFreeze({
    standings: COLUMN_ROWS.filter((r) => r[2] !== undefined).map((r) => [r[0], r[1], r[2]]),
    relative: COLUMN_ROWS.filter((r) => r[3] !== undefined).map((r) => [r[0], r[1], r[3]]),
  });

  function catalogue(id) {
    return typeof id === 'string' && hasOwn(COLUMNS, id) ? COLUMNS[id] : [];
  }

  function columnOrder(id, cfg) {
    const keys = catalogue(id).map((r) => r[0]);
    const saved = isObject(cfg) && Array.isArray(cfg.columns) ? cfg.columns : [];
    const out = [];
    for (const k of saved) if (keys.includes(k) && !out.includes(k)) out.push(k);
    keys.forEach((k, i) => {
      if (!out.includes(k)) out.splice(Math.min(out.length, i), 0, k);
    });
    return out;
  }

  function columnOn(id, cfg, key) {
    const row = catalogue(id).find((r) => r[0] === key);
    if (!row || !row[2]) return true;
    return isObject(cfg) && cfg[row[2]] === true;
  }

  const INFO_ITEMS = deepFreeze([
    ['laps', 'Laps'], ['time', 'Session time'], ['sof', 'SoF'], ['delta', 'Live delta'], ['cars', 'Cars'],
    ['trackTemp', 'Track temperature'], ['airTemp', 'Air temperature'], ['humidity', 'Humidity'],
    ['wetness', 'Track wetness'], ['incidents', 'Incidents'], ['stint', 'Stint time'], ['clock', 'Clock'],
  ]);

  const svg = (inner) => '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.2"'
    + ' stroke-linecap="round" stroke-linejoin="round">' + inner + '</svg>';
  const ICONS = {
    timer: svg('<circle cx="12" cy="13" r="8"/><path d="M12 9v4l2.5 2M9.5 2h5"/>'),
    car: svg('<path d="M5 16h14M6.5 16l1.6-5.2A2 2 0 0 1 10 9.4h4a2 2 0 0 1 1.9 1.4L17.5 16M4 16v2.5M20 16v2.5"/>'
      + '<circle cx="8" cy="16" r="1.4"/><circle cx="16" cy="16" r="1.4"/>'),
    road: svg('<path d="M8 3 5 21M16 3l3 18M12 4v3M12 11v3M12 18v2"/>'),
    thermo: svg('<path d="M14 14.8V5a2 2 0 0 0-4 0v9.8a4 4 0 1 0 4 0z"/>'),
    drop: svg('<path d="M12 3s6 6.6 6 11a6 6 0 0 1-12 0c0-4.4 6-11 6-11z"/>'),
    inc: svg('<path d="M12 3 2.5 20h19z"/><path d="M12 10v4M12 17v.5"/>'),
    stint: svg('<path d="M4 20V4M4 4h12l-2 4 2 4H4"/>'),
    clock: svg('<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>'),
  };

  const item = (icon, content) => '<span class="hc-info">' + (icon ? ICONS[icon] : '') + content + '</span>';
  const bold = (text) => '<b>' + text + '</b>';

  function infoItem(key, frame, ctx) {
    const f = isPlainObject(frame) ? frame : {};
    const c = isObject(ctx) ? ctx : {};
    const p = playerOf(f);
    const cars = Array.isArray(c.cars) ? c.cars : (Array.isArray(f.cars) ? f.cars : []);
    switch (key) {
      case 'laps': {
        const lapNo = isNum(p.lap) ? p.lap : 0;
        const start = esc(t('LAP')) + ' ' + bold(Math.max(1, lapNo));
        if (isNum(f.sessionLapsTotal) && f.sessionLapsTotal !== 0) return item(null, start + '/' + f.sessionLapsTotal);
        let ref = 0;
        for (const v of [p.refLap, p.lapBest, p.lapLast]) {
          if (isNum(v) && v !== 0) { ref = v; break; }
        }
        if (isNum(f.sessionTimeRemain) && ref > 0) {
          const est = lapNo + (isNum(p.lapDistPct) ? p.lapDistPct : 0) + f.sessionTimeRemain / ref;
          return item(null, start + '/≈' + est.toFixed(1));
        }
        return item(null, start);
      }
      case 'time': {
        if (!isNum(f.sessionTimeRemain)) return '';
        const total = isNum(f.sessionTimeTotal) && f.sessionTimeTotal !== 0 ? fmt.dur(f.sessionTimeTotal) : '';
        return item('timer', bold(fmt.clock(f.sessionTimeRemain)) + (total !== '' ? '/' + total : ''));
      }
      case 'sof': {
        const v = sof(cars);
        return v === 0 ? '' : item(null, 'SOF ' + bold(fmt.irating(v)));
      }
      case 'delta': {
        const d = p.deltaBest;
        if (!isNum(d)) return '';
        return item(null, '<b class="' + (d <= 0 ? 'up' : 'down') + '">' + (d > 0 ? '+' : '') + d.toFixed(2) + '</b>');
      }
      case 'cars': {
        let n = 0;
        for (const car of cars) if (isPlainObject(car) && !isPace(car)) n++;
        return item('car', bold(n));
      }
      case 'trackTemp':
      case 'airTemp': {
        const text = fmt.temp(f[key]);
        return text === '' ? '' : item(key === 'trackTemp' ? 'road' : 'thermo', bold(text));
      }
      case 'humidity':
        return isNum(f.humidity) ? item('drop', bold(Math.round(f.humidity * 100) + '%')) : '';
      case 'wetness': {
        const w = f.trackWetness;
        if (!isNum(w) || w < 1) return '';
        return item('drop', bold(esc(t(w < 2 ? 'DRY' : w < 4 ? 'DAMP' : 'WET'))));
      }
      case 'incidents': {
        if (!isNum(f.incidents)) return '';
        const limit = isNum(f.incidentLimit) && f.incidentLimit !== 0 ? '/' + f.incidentLimit : '';
        return item('inc', bold(f.incidents + 'x') + limit);
      }
      case 'stint':
        return isNum(c.stint) ? item('stint', bold(fmt.clock(c.stint))) : '';
      case 'clock': {
        const d = new Date();
        return item('clock', bold(pad2(d.getHours()) + ':' + pad2(d.getMinutes())));
      }
      default:
        return '';
    }
  }

  // ---------------------------------------------------------------------------------------
  // Change writers and the timing tables (standings and relative)
  // ---------------------------------------------------------------------------------------

  // Writers that touch the document only when what is shown changes: each kind of write
  // remembers, by the name it is given, the value it last wrote.
  function changeWriter() {
    const texts = Object.create(null);
    const htmls = Object.create(null);
    const classes = Object.create(null);
    const styles = Object.create(null);
    const values = Object.create(null);
    // Whether `v` differs from the value last given under `name`; remembers it.
    function changed(name, v) {
      if (values[name] === v) return false;
      values[name] = v;
      return true;
    }
    return {
      changed,
      // A text node's data (cheaper to lay out than new nodes).
      text(name, node, s) { if (texts[name] !== s) { texts[name] = s; node.data = s; } },
      html(name, el, s) { if (htmls[name] !== s) { htmls[name] = s; el.innerHTML = s; } },
      cls(name, el, s) { if (classes[name] !== s) { classes[name] = s; el.className = s; } },
      style(name, el, prop, s) { if (styles[name] !== s) { styles[name] = s; el.style[prop] = s; } },
      // A node placed in `parent` while `on`, taken out otherwise.
      attached(name, parent, node, on) {
        if (changed(name, on)) { if (on) parent.appendChild(node); else node.remove(); }
      },
      bodyClass(name, on) {
        if (changed('body.' + name, on)) document.body.classList.toggle(name, on);
      },
    };
  }

  // The information items of a header or footer, written into `container` one slot per
  // item: a frame rewrites only the items whose markup changed (a live delta rewrites its own
  // number, not the items beside it). A slot makes no box of its own (display: contents), so
  // an item that shows nothing leaves no gap. Returns write(htmls): htmls holds one markup
  // text per item ('' for one that shows nothing); says whether anything was written.
  function itemsWriter(container) {
    const slots = [];
    const shown = [];
    return function write(htmls) {
      let wrote = false;
      while (slots.length > htmls.length) { slots.pop().remove(); shown.pop(); wrote = true; }
      for (let i = 0; i < htmls.length; i++) {
        if (i === slots.length) {
          const slot = document.createElement('span');
          slot.className = 'hc-slot';
          container.appendChild(slot);
          slots.push(slot);
          shown.push('');
          wrote = true;
        }
        if (shown[i] !== htmls[i]) { shown[i] = htmls[i]; slots[i].innerHTML = htmls[i]; wrote = true; }
      }
      return wrote;
    };
  }

  // The width a panel needs for its header or footer `container` when the content is wider
  // than the panel (0 when it fits). A container's scroll width leaves out its end padding,
  // which is added back so that the last item `items` keeps its distance from the edge.
  function neededWidth(container, items) {
    if (container.scrollWidth <= container.clientWidth) return 0;
    const end = items.offsetLeft - container.offsetLeft + items.offsetWidth;
    const padEnd = parseFloat(getComputedStyle(container).paddingRight) || 0;
    return Math.ceil(Math.max(container.scrollWidth, end + padEnd));
  }

  const TABLE_SIDE_PADDING = 20;   // px, the rows' left and right padding together

  // The column machinery of one timing table. `spec`: widget (its id), width (px per
  // column; the driver's is a minimum), label (column-head texts, English keys translated
  // when shown), headIds (optional: column key -> its head's element id), textCells (columns
  // whose cells hold plain text; the others hold markup) and driverFullW (the driver column
  // with the "full" name format). Adds one width rule per column, shared by heads and cells.
  function timingTable(spec) {
    let css = '';
    for (const key in spec.width) {
      if (key !== 'driver') css += '.hc-cols>.c-' + key + ',.hc-row>.c-' + key + '{width:' + spec.width[key] + 'px}';
    }
    const style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);

    // The columns shown, in order; the pit column only once a car has stopped.
    function columns(cfg, pitAllowed) {
      const keys = columnOrder(spec.widget, cfg).filter((key) => columnOn(spec.widget, cfg, key) &&
        (key !== 'pits' || pitAllowed));
      if (cfg.fastestLap === 'end') keys.push('fl');
      return keys;
    }
    function driverWidth(cfg) { return cfg.nameFormat === 'full' ? spec.driverFullW : spec.width.driver; }

    // The column heads' markup and the table's width (side padding and every column).
    function heads(cols, driverW) {
      let html = '';
      let width = TABLE_SIDE_PADDING;
      for (const key of cols) {
        const id = spec.headIds && spec.headIds[key] ? ' id="' + spec.headIds[key] + '"' : '';
        html += '<span class="c-' + key + '"' + id + '>' + (spec.label[key] ? esc(t(spec.label[key])) : '') + '</span>';
        width += key === 'driver' ? driverW : spec.width[key];
      }
      return { html, width };
    }

    // A row's element (not yet placed) with one cell per column: {el, cells, w}.
    function makeRow(cols, className) {
      const el = document.createElement('div');
      el.className = className;
      const cells = {};
      for (const key of cols) {
        const span = document.createElement('span');
        if (key === 'driver') {
          span.className = 'c-driver';
          span.innerHTML = '<span class="hc-class"></span><span class="mk"></span><span class="name"></span><span class="tags"></span>';
          cells.bar = span.children[0];
          cells.mk = span.children[1];
          cells.name = span.children[2].appendChild(document.createTextNode(''));
          cells.tags = span.children[3];
        } else if (key === 'pos') {
          span.className = 'c-pos';
          span.innerHTML = '<span class="hc-pos num"></span>';
          cells.pos = span.firstChild.appendChild(document.createTextNode(''));
        } else {
          span.className = 'c-' + key + ' num';
          cells[key] = span;
          if (spec.textCells.has(key)) cells[key + 'Text'] = span.appendChild(document.createTextNode(''));
        }
        el.appendChild(span);
      }
      return { el, cells, w: changeWriter() };
    }

    // Writes a row's cells from their views (tableCell's shapes; `pos` a text).
    function writeCells(rec, views, cols) {
      const cells = rec.cells;
      const w = rec.w;
      for (const key of cols) {
        const c = views[key];
        switch (key) {
          case 'pos':
            w.text('pos', cells.pos, c);
            break;
          case 'num':
            w.text('num', cells.numText, c.text);
            w.style('num', cells.num, 'color', c.color);
            break;
          case 'brand':
            if (w.changed('brand', c.key)) {
              cells.brand.setAttribute('data-k', c.key);
              cells.brand.innerHTML = logoHtml(c.car, c.style);
            }
            break;
          case 'driver':
            w.style('bar', cells.bar, 'background', c.bar);
            w.text('name', cells.name, c.name);
            w.html('mk', cells.mk, c.mk);
            w.html('tags', cells.tags, c.tags);
            break;
          case 'tyre':
            if (w.changed('tyre', c)) { cells.tyre.setAttribute('data-k', c); cells.tyre.innerHTML = c; }
            break;
          case 'lic':
            w.cls('lic', cells.lic, c.cls);
            w.html('lic', cells.lic, c.html);
            w.style('licCss', cells.lic, 'cssText', c.css);
            break;
          case 'fl':
            w.html('fl', cells.fl, c);
            break;
          default:   // text cells
            w.text(key, cells[key + 'Text'], c.text);
            w.cls(key, cells[key], c.cls);
        }
      }
    }

    return { columns, driverWidth, heads, makeRow, writeCells };
  }

  const hasLapTime = (v) => isNum(v) && v > 0;

  // What a timing-table cell shows for `car`, for the columns both tables share; `fastest`
  // is the fastest car of the car's class or block (or null). `ctx`: cfg (the widget's
  // settings), frame, irc (car idx -> projected rating change, or null), stops (car idx ->
  // pit record) and numberColour (the car number in its class colour).
  function tableCell(key, car, fastest, ctx) {
    const cfg = ctx.cfg;
    const isFastest = fastest === car;
    switch (key) {
      case 'num':
        return { text: '#' + (car.number == null ? '' : String(car.number)),
          color: ctx.numberColour && car.classColor ? String(car.classColor) : '' };
      case 'brand':
        return { key: (car.carName || '') + '|' + cfg.logoStyle, car: car.carName, style: cfg.logoStyle };
      case 'driver': {
        let tags = teamTag(car.name);
        if (car.onPit === true) tags += '<span class="hc-tag pit">' + esc(t('PIT')) + '</span>';
        if (isFastest && cfg.fastestLap === 'name') tags += fastestBadge();
        return { bar: car.classColor ? String(car.classColor) : 'transparent',
          name: fmt.name(car.name, cfg.nameFormat), mk: mateMark(car.name), tags };
      }
      case 'tyre':
        return tyreHtml(ctx.frame, car);
      case 'lic': {
        const lic = licence(car, cfg.licenseStyle);
        return { cls: cfg.licenseStyle === 'text' ? 'c-lic lic-cell text' : 'c-lic lic-cell', html: lic.html, css: lic.css };
      }
      case 'ir':
        return { text: fmt.irating(car.iRating), cls: 'c-ir num' };
      case 'irc': {
        const change = ctx.irc ? ctx.irc[car.idx] : undefined;
        if (typeof change !== 'number') return { text: '', cls: 'c-irc num dim' };
        return { text: (change > 0 ? '+' : '') + change, cls: 'c-irc num ' + (change > 0 ? 'up' : change < 0 ? 'down' : 'dim') };
      }
      case 'last': {
        const has = hasLapTime(car.lastLap);
        let mark = '';
        if (has && fastest && car.lastLap === fastest.bestLap) mark = ' sb';
        else if (has && car.lastLap === car.bestLap) mark = ' pb';
        return { text: has ? fmt.lap(car.lastLap) : '', cls: 'c-last num' + mark };
      }
      case 'best':
        return { text: hasLapTime(car.bestLap) ? fmt.lap(car.bestLap) : '', cls: isFastest ? 'c-best num sb' : 'c-best num' };
      case 'pits': {
        const stop = ctx.stops.get(car.idx);
        return { text: !stop || stop.lap == null ? '' : t('L') + stop.lap, cls: 'c-pits num' };
      }
      case 'fl':
        return isFastest ? fastestBadge() : '';
    }
    return null;
  }

  // ---------------------------------------------------------------------------------------
  // Driver inputs (telemetry, inputs and input graph widgets) and canvas painting
  // ---------------------------------------------------------------------------------------

  const INPUT_COLORS = Object.freeze({
    throttle: '#2EF2A0', throttleTc: '#9ADCFF', brake: '#FF4D5E', brakeAbs: '#FFB547', clutch: '#4DA3FF',
    shift: '#FF3B3B', gear: '#FFFFFF',
  });
  const ABS_TAG = Object.freeze({ text: 'ABS', bg: '#FFB547', ink: '#1F1200' });
  const TC_TAG = Object.freeze({ text: 'TC', bg: '#9ADCFF', ink: '#04121F' });
  const TC_CUT = 0.04;          // throttle taken away by traction control before it counts as cutting
  const SHIFT_OF_REDLINE = 0.97;

  const numOr0 = (v) => (isNum(v) ? v : 0);
  const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

  // Traction control cuts while the car gives less throttle than the pedal asks for.
  function tcCutting(p) {
    return isNum(p.throttleRaw) && isNum(p.throttle) && p.throttleRaw - p.throttle > TC_CUT;
  }
  // The frame's clutch reads 1 released and 0 pressed; the input is how far it is pressed.
  function clutchInput(p) {
    return isNum(p.clutch) ? clamp01(1 - p.clutch) : 0;
  }
  function shiftPoint(car) {
    const c = isPlainObject(car) ? car : {};
    if (isNum(c.shiftRpm) && c.shiftRpm !== 0) return c.shiftRpm;
    if (isNum(c.redlineRpm) && c.redlineRpm !== 0) return c.redlineRpm * SHIFT_OF_REDLINE;
    return null;
  }
  function atShiftPoint(frame) {
    const p = playerOf(frame);
    const point = shiftPoint(isPlainObject(frame) ? frame.car : null);
    return point !== null && isNum(p.rpm) && p.rpm >= point && isNum(p.gear) && p.gear > 0;
  }
  function gearLabel(gear) {
    const g = numOr0(gear);
    return g < 0 ? 'R' : g === 0 ? 'N' : String(g);
  }
  // The speed as a whole number in the chosen unit, with the unit's text.
  function speedReading(p, speedUnit) {
    const mph = speedUnit === 'mph';
    const kmh = numOr0(p.speed) * UNITS.KMH_PER_MS;
    return { value: String(Math.round(mph ? kmh * UNITS.MPH_PER_KMH : kmh)), unit: mph ? 'MPH' : 'KM/H' };
  }
  // One trace sample of the player's inputs, stamped with page time t (ms).
  function inputSample(p, t) {
    return { t, thr: numOr0(p.throttle), brk: numOr0(p.brake), clt: clutchInput(p), abs: p.abs === true, tc: tcCutting(p) };
  }
  // The tags of a sample, each with its slot counted from the right: ABS in slot 0, TC in
  // slot 1 beside it, or in slot 0 alone.
  function inputTags(sample) {
    const tags = [];
    if (sample.abs) tags.push({ tag: ABS_TAG, slot: 0 });
    if (sample.tc) tags.push({ tag: TC_TAG, slot: sample.abs ? 1 : 0 });
    return tags;
  }
  // Drops the samples older than spanMs from the front of the list.
  function trimTrace(samples, now, spanMs) {
    let old = 0;
    while (old < samples.length && now - samples[old].t > spanMs) old++;
    if (old > 0) samples.splice(0, old);
  }
  // One input's trace: its points, newest at plot.right and one of age spanMs at
  // plot.right - plot.width, value 1 at plot.top and 0 at plot.top + plot.height, as
  // { points: [x0, y0, x1, y1, ...], runs: [{ color, width, from, to }] }, where a run
  // covers the points from..to (indices) of consecutive segments that share a style and
  // each segment takes the style of its newer sample.
  function inputTrace(samples, now, spanMs, plot, valueOf, styleOf) {
    const n = samples.length;
    const points = new Array(2 * n);   // sized once: a growing list copies itself as it grows
    const runs = [];
    const k = plot.width / spanMs;
    const x0 = plot.right - now * k;   // x = x0 + t * k
    let run = null;
    let style = null;
    for (let i = 0; i < n; i++) {
      const s = samples[i];
      points[2 * i] = x0 + s.t * k;
      points[2 * i + 1] = plot.top + plot.height * (1 - valueOf(s));
      if (i === 0) continue;
      const next = styleOf(s);
      if (run !== null && next === style) {
        run.to = i;
      } else {
        style = next;
        run = { color: next.color, width: next.width, from: i - 1, to: i };
        runs.push(run);
      }
    }
    return { points, runs };
  }
  // Strokes a trace of inputTrace, one path per run (round joins and caps are the caller's).
  function strokeTrace(ctx, trace) {
    const pts = trace.points;
    for (const run of trace.runs) {
      ctx.beginPath();
      ctx.strokeStyle = run.color;
      ctx.lineWidth = run.width;
      ctx.moveTo(pts[2 * run.from], pts[2 * run.from + 1]);
      for (let i = run.from + 1; i <= run.to; i++) ctx.lineTo(pts[2 * i], pts[2 * i + 1]);
      ctx.stroke();
    }
  }

  const driverInputs = Object.freeze({
    COLORS: INPUT_COLORS, tcCutting, clutchInput, shiftPoint, atShiftPoint, gearLabel, speedReading,
    inputSample, inputTags, trimTrace, inputTrace, strokeTrace,
  });

  // Equality of two plain views: numbers, texts, arrays and plain objects member by member;
  // anything else (an image) by identity.
  function sameView(a, b) {
    if (a === b) return true;
    if (Array.isArray(a)) {
      if (!Array.isArray(b) || a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (!sameView(a[i], b[i])) return false;
      return true;
    }
    if (!isPlainObject(a) || !isPlainObject(b) || Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const k of keys) if (!hasOwn(b, k) || !sameView(a[k], b[k])) return false;
    return true;
  }

  // Backing pixels per CSS pixel of a canvas widget: max(2, device pixel ratio) for the
  // screen, times the scale the widget is shown at (held to the scales the manager offers),
  // so that the backing store covers every device pixel the scaled canvas takes.
  function canvasRatio() {
    const d = window.devicePixelRatio;
    const scale = Math.min(SCALE_MAX, Math.max(SCALE_MIN, shownScale()));
    return Math.max(2, isNum(d) && d > 0 ? d : 1) * scale;
  }

  // A painter for one canvas: paint(view, draw) draws a view of { width, height, ... } with
  // draw(ctx, view, ratio) after scaling by the pixel ratio and clearing (ratio: backing
  // pixels per CSS pixel, for what the transform does not scale, such as shadow blurs); the
  // canvas, its CSS size and the root's CSS size are set only when the size changes, and a
  // view equal to the last one painted is not drawn again. Returns whether it drew. A
  // settings change that gives a new ratio (a new scale) draws the last view again at once.
  function canvasPainter(canvas, rootEl) {
    const ctx = canvas.getContext('2d');
    let sized = '';
    let last = null;
    let lastDraw = null;
    const sizeKey = (view, ratio) => view.width + 'x' + view.height + '@' + ratio;
    function paint(view, draw) {
      const ratio = canvasRatio();
      const key = sizeKey(view, ratio);
      if (key === sized && sameView(view, last)) return false;
      if (key !== sized) {
        sized = key;
        canvas.width = Math.round(view.width * ratio);
        canvas.height = Math.round(view.height * ratio);
        canvas.style.width = view.width + 'px';
        canvas.style.height = view.height + 'px';
        rootEl.style.width = view.width + 'px';
        rootEl.style.height = view.height + 'px';
      }
      last = view;
      lastDraw = draw;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, view.width, view.height);
      draw(ctx, view, ratio);
      return true;
    }
    onSettings(() => {
      if (last !== null && sizeKey(last, canvasRatio()) !== sized) paint(last, lastDraw);
    });
    return paint;
  }

  // The page's elements with the ids `ids`, by id (null for an id the page does not have).
  function elements(ids) {
    const found = {};
    for (const id of ids) found[id] = window.document.getElementById(id);
    return found;
  }

  // A widget's root shown or hidden by its settings `cfg`: a disabled widget is hidden,
  // except in the embedded preview; the root is written only when that changes. Gives
  // whether the widget is shown.
  function widgetShown(cfg) {
    return !(isObject(cfg) && cfg.enabled === false) || isEmbed;
  }
  function showRoot(root, cfg) {
    const shown = widgetShown(cfg);
    const display = shown ? '' : 'none';
    if (root.style.display !== display) root.style.display = display;
    return shown;
  }

  // Calls `fn` each time fonts finish loading (the width of a text may change then).
  function onFontsLoaded(fn) {
    const fonts = window.document && window.document.fonts;
    if (fonts && typeof fonts.addEventListener === 'function') fonts.addEventListener('loadingdone', fn);
  }

  // Calls `fn(frame, cfg, settings)` for each frame while the registered widget (HC.widget)
  // is shown: `cfg` is its settings section, `settings` the whole record. The root is shown
  // or hidden as showRoot does; while it is hidden, `whileHidden` (when given) is called
  // instead. A frame that is no object is passed over.
  function onWidgetFrame(fn, whileHidden) {
    if (whileHidden) pageFrameListeners += 1;  // it wants the frames while hidden too
    onFrame((frame) => {
      if (!isObject(frame)) return;
      const cfg = settings[widgetId] || {};
      if (!showRoot(widgetRoot, cfg)) {
        if (whileHidden) whileHidden();
        return;
      }
      fn(frame, cfg, settings);
    });
  }

  // A page hands its pure functions (what it shows for a frame) to the test hook, for tests
  // that run the page without a browser.
  function testHook(fns) {
    if (isObject(window.__HC_TEST__)) window.__HC_TEST__.page = fns;
  }

  // ---------------------------------------------------------------------------------------
  // window.HC
  // ---------------------------------------------------------------------------------------

  const HC = {
    VERSION,
    AUTHOR,
    AUTHOR_URL,
    openUrl,
    DEFAULTS,
    fmt,
    get widgetId() { return widgetId; },
    get settings() { return settings; },
    saveSettings,
    loadSettings,
    onSettings,
    onFrame: onPageFrame,
    onWidgetFrame,
    FRAME_GAP_MS,
    get frame() { return lastFrame; },
    fitWindow,
    isDesktop,
    isEmbed,
    isStream,
    STREAM_URL,
    pushStreamSettings,
    invoke,
    widget,
    t,
    fontFamily,
    applyFont,
    addStrings,
    translatePage,
    brandOf,
    logoHtml,
    logoFallback,
    tyreHtml,
    irChanges,
    pitTracker,
    COLUMNS,
    columnOrder,
    columnOn,
    licence,
    fastestBadge,
    mateMark,
    teamTag,
    esc,
    isMulticlass,
    sof,
    INFO_ITEMS,
    infoItem,
    itemsWriter,
    stintTimer,
    shade,
    ink,
    playerCar,
    relativeSeconds,
    relativeMetres,
    isNum,
    positive,
    UNITS,
    SESSION_FLAGS,
    changeWriter,
    neededWidth,
    timingTable,
    tableCell,
    elements,
    showRoot,
    onFontsLoaded,
    testHook,
    driverInputs,
    canvasPainter,
  };

  // Script start: listeners, font requests, the global, and the frame source once the
  // document has been parsed.
  window.addEventListener('storage', (ev) => {
    if (!ev || ev.key !== SETTINGS_KEY) return;
    settings = loadSettings();
    settingsReplaced();
  });
  if (window.document && typeof window.document.addEventListener === 'function') {
    window.document.addEventListener('mousedown', onMouseDown);
    window.document.addEventListener('wheel', onWheel, { passive: true });
  }
  try {
    const fonts = window.document && window.document.fonts;
    if (fonts && typeof fonts.load === 'function') {
      for (const family of ['Archivo', 'Big Shoulders']) {
        for (const weight of [400, 600, 700, 800]) {
          const p = fonts.load(weight + ' 16px "' + family + '"');
          if (p && typeof p.then === 'function') p.then(null, () => {});
        }
      }
    }
  } catch (e) { /* fonts are only asked for ahead of time */ }

  window.HC = HC;

  if (isObject(window.__HC_TEST__)) {
    const hook = window.__HC_TEST__;
    Object.assign(hook, { deepMerge, createDemo, speedAt, speedAtDirect, demoWanted, safeColor, readable, normName });
    Object.defineProperties(hook, {
      demoRunning: { get: () => demoRunning, enumerable: true },
      liveConnected: { get: () => liveConnected, enumerable: true },
      editMode: { get: () => editFlag, enumerable: true },
    });
  }

  if (window.document && window.document.readyState === 'loading') {
    window.document.addEventListener('DOMContentLoaded', startFrameSource);
  } else {
    window.setTimeout(startFrameSource, 0);
  }
})();
