// The script bridge: injected by the desktop host at document start into every desktop
// page (never into pages served by the livestream server). This file is the one place that
// says what the pages see of the native side; the page runtime and its tests' fake script bridge
// follow these names and shapes.
//
//   window.__HALCYRA__ = {
//     core:   { invoke(cmd, args) -> Promise }        // a native command with named
//                                                      // arguments; resolves with its result
//                                                      // (null for the program's commands),
//                                                      // rejects with the host's message text
//     event:  { listen(name, handler) -> Promise<unlisten function> }
//                                                      // handler({ event, payload }) where
//                                                      // payload is the event's JSON value
//     window: { startDragging() -> Promise,            // the page's own window follows the
//                                                      // mouse while the button is held
//               setSize(width, height) -> Promise }    // inner size in logical pixels
//     opener: { openUrl(url) -> Promise }              // the user's default browser
//   };
//
// Transport (host side only, not for pages): requests go to the WebKit script message
// handler "halcyra" as { id, kind, ...fields }, each field as the page gave it (the host
// checks its type and rejects a request with a field it cannot take); the host answers through
// window.__HALCYRA_INTERNAL__.settle(id, ok, value) and delivers events through
// window.__HALCYRA_INTERNAL__.dispatch(name, payload). When an event gets its first listener
// or loses its last one, the host is told with { kind: 'listening', event, on } (no answer):
// it sends telemetry frames only to pages that listen to them.
(function () {
  'use strict';
  if (window.__HALCYRA__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halcyra;
  if (!channel) return;

  const parseJSON = JSON.parse.bind(JSON);  // taken before any page script can replace it
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();  // event name -> Set of handlers

  function request(kind, fields) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(Object.assign({ id, kind }, fields));
      } catch (err) {
        pending.delete(id);
        reject(String(err && err.message || err));
      }
    });
  }

  function deepFreeze(value) {
    if (value === null || typeof value !== 'object') return value;
    for (const key of Object.keys(value)) deepFreeze(value[key]);
    return Object.freeze(value);
  }

  function tell(name, on) {
    try { channel.postMessage({ kind: 'listening', event: name, on }); } catch (err) { /* the host is gone */ }
  }

  Object.defineProperty(window, '__HALCYRA_INTERNAL__', {
    value: Object.freeze({
      settle(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value === undefined ? null : value);
        else p.reject(value);
      },
      // A telemetry frame's text, parsed and frozen: the host's web-process extension parses
      // each frame once, here in one page, and hands the same value to every page that
      // listens, so no page may change it.
      frame(text) {
        return deepFreeze(parseJSON(text));
      },
      dispatch(name, payload) {
        const set = listeners.get(name);
        if (!set) return;
        for (const handler of Array.from(set)) {
          try { handler({ event: name, payload }); } catch (err) { console.error(err); }
        }
      },
    }),
  });

  const bridge = {
    core: {
      invoke(cmd, args) { return request('invoke', { cmd, args: args === undefined ? {} : args }); },
    },
    event: {
      listen(name, handler) {
        name = String(name);
        if (!listeners.has(name)) listeners.set(name, new Set());
        const set = listeners.get(name);
        set.add(handler);
        if (set.size === 1) tell(name, true);
        return Promise.resolve(() => {
          if (set.delete(handler) && set.size === 0) tell(name, false);
        });
      },
    },
    window: {
      startDragging() { return request('startDragging', {}); },
      setSize(width, height) { return request('setSize', { width, height }); },
    },
    opener: {
      openUrl(url) { return request('openUrl', { url }); },
    },
  };
  Object.defineProperty(window, '__HALCYRA__', { value: Object.freeze(bridge) });
})();
