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
    fireAndForget(scriptBridgeListen, 'edit-mode', (ev) => setEditMode(!!(isObject(ev) && ev.payload)));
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
      // A handler of its own each time: the script bridge keeps one of each.
      listening = scriptBridgeListen('telemetry', (ev) => takeLiveFrame(isObject(ev) ? ev.payload : undefined));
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
    if (scriptBridgeListen) startLive();
    else if (isStream) startStream();
    else startDemoLoop();
  }

