'use strict';
// The reader of the livestream server's event stream for the stream pages of one origin in
// one browser profile. It runs on a thread of its own, so it reads each message as soon as
// the stream brings it, whatever any page's drawing costs. halcyra.js starts it in one of
// two ways, under the name of the pages' relay (self.name):
//
// As a shared worker (shareStreamWorker), it posts to each page's port:
//   {kind: 'welcome', settings, frame}   first, on connecting: the last settings text and
//                                        the newest frame text read so far, or null
//   {kind: 'settings', data} / {kind: 'frame', data}   the stream's messages, in its order
// and takes from a page:
//   {kind: 'handled'}                    the page has handled the welcome or frame it was
//                                        sent last
//   {kind: 'leave'}                      the page goes away; the worker stops posting to it
// A page has at most one welcome or frame on its way at any time: while it has not said it
// handled the last one, the worker holds back only the newest frame for it and sends that
// once it has, so a busy page never gets a queue of frames. Settings records keep their
// place in the stream: a record is sent at once unless a frame read before it is held back,
// and then right after that frame; no record is ever dropped.
//
// As the dedicated worker of the page that holds the page relay's lock (shareEventStream,
// where a browser has no shared workers), it passes every message on over the broadcast
// channel of that name with the page relay's messages, answers each page that joins, and
// tells its page {kind: 'reading'} once it runs.

let lastSettings = null;
let lastFrame = null;

function readStream(postOne) {
  const source = new EventSource('/telemetry');
  source.onmessage = (ev) => {
    lastFrame = String(ev.data);
    postOne({ kind: 'frame', data: lastFrame });
  };
  source.addEventListener('settings', (ev) => {
    lastSettings = String(ev.data);
    postOne({ kind: 'settings', data: lastSettings });
  });
}

// One page of the shared worker: what is still to be sent to it, in the stream's order (any
// settings records and at most one frame, the newest), and whether a welcome or frame is on
// its way to it.
function pagePort(port, drop) {
  let waiting = [];
  let busy = false;
  const post = (message) => {
    try { port.postMessage(message); } catch (e) { drop(); }
  };
  const send = () => {
    while (waiting.length && !(busy && waiting[0].kind === 'frame')) {
      const message = waiting.shift();
      if (message.kind === 'frame') busy = true;
      post(message);
    }
  };
  return {
    welcome() {
      busy = true;
      post({ kind: 'welcome', settings: lastSettings, frame: lastFrame });
    },
    // A frame replaces the frame held back, if any; a record waits behind it.
    take(message) {
      if (message.kind === 'frame') waiting = waiting.filter((m) => m.kind !== 'frame');
      waiting.push(message);
      send();
    },
    handled() {
      busy = false;
      send();
    },
  };
}

function serveSharedWorker() {
  const pages = new Map();
  readStream((message) => {
    for (const page of pages.values()) page.take(message);
  });
  self.onconnect = (ev) => {
    const port = ev.ports[0];
    const drop = () => {
      pages.delete(port);
      try { port.close(); } catch (e) { /* closed already */ }
    };
    const page = pagePort(port, drop);
    port.onmessage = (m) => {
      const kind = m.data && m.data.kind;
      if (kind === 'handled') page.handled();
      else if (kind === 'leave') drop();
    };
    port.onmessageerror = drop;
    port.addEventListener('close', drop);
    pages.set(port, page);
    page.welcome();
  };
}

function serveBroadcastChannel() {
  const channel = new BroadcastChannel(self.name);
  const post = (message) => { try { channel.postMessage(message); } catch (e) { /* channel closed */ } };
  channel.onmessage = (ev) => {
    const m = ev.data;
    if (m && m.kind === 'join' && typeof m.id === 'string') {
      post({ kind: 'welcome', to: m.id, settings: lastSettings, frame: lastFrame });
    }
  };
  // Every page listening now starts afresh with this reader, before its first message.
  post({ kind: 'welcome', to: null, settings: null, frame: null });
  readStream(post);
  self.postMessage({ kind: 'reading' });
}

if (typeof SharedWorkerGlobalScope === 'function' && self instanceof SharedWorkerGlobalScope) serveSharedWorker();
else serveBroadcastChannel();
