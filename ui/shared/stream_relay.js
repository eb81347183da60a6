'use strict';
// The reader of the livestream server's event stream for the stream pages of one origin in
// one browser profile. It runs on a thread of its own, so it reads each message as soon as
// the stream brings it, whatever any page's drawing costs. halcyra.js starts it in one of
// two ways, under the name of the pages' relay (self.name):
//
// As a shared worker (shareStreamWorker), it posts to each page's port:
//   {kind: 'welcome', settings, frame}   first, on connecting: the last settings text and
//                                        the newest frame text read so far, or null
//   {kind: 'settings', data} / {kind: 'frame', data}   each message of the stream, in order
// and takes from a page:
//   {kind: 'leave'}                      the page goes away; the worker stops posting to it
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

function serveSharedWorker() {
  const ports = new Set();
  readStream((message) => {
    for (const port of ports) {
      try { port.postMessage(message); } catch (e) { ports.delete(port); }
    }
  });
  self.onconnect = (ev) => {
    const port = ev.ports[0];
    port.onmessage = (m) => {
      if (m.data && m.data.kind === 'leave') {
        ports.delete(port);
        port.close();
      }
    };
    port.postMessage({ kind: 'welcome', settings: lastSettings, frame: lastFrame });
    ports.add(port);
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
