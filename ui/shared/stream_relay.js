'use strict';
// The shared worker that reads the livestream server's event stream once for every stream
// page of one origin in one browser profile (halcyra.js starts it, see shareStreamWorker).
// It runs on a thread of its own, so a message reaches each page as soon as the stream
// brings it, whatever any page's drawing costs.
//
// Messages to a page, on the page's port:
//   {kind: 'welcome', settings, frame}   first, on connecting: the last settings text and
//                                        the newest frame text read so far, or null
//   {kind: 'settings', data} / {kind: 'frame', data}   each message of the stream, in order
// Message from a page:
//   {kind: 'leave'}                      the page goes away; the worker stops posting to it

const ports = new Set();
let lastSettings = null;
let lastFrame = null;

function postAll(message) {
  for (const port of ports) {
    try { port.postMessage(message); } catch (e) { ports.delete(port); }
  }
}

const source = new EventSource('/telemetry');
source.onmessage = (ev) => {
  lastFrame = String(ev.data);
  postAll({ kind: 'frame', data: lastFrame });
};
source.addEventListener('settings', (ev) => {
  lastSettings = String(ev.data);
  postAll({ kind: 'settings', data: lastSettings });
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
