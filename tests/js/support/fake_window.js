// A small stand-in for a browser window, enough to run the page runtime in a vm context:
// location and navigator, a local storage, window and document events, a head, a body and root
// element with class lists and custom properties, a controllable clock, animation frames
// and timers, a fake EventSource and, on request, a script bridge shaped like the one in
// src/platform/script_bridge.js.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const { joinPage } = require('../../../tools/embed/join_pages');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const RUNTIME = path.join(ROOT, 'ui', 'shared', 'halcyra.js');  // as it ships: joined from its modules
const LANG = path.join(ROOT, 'ui', 'shared', 'lang.js');

function makeEvents() {
  const map = new Map();
  return {
    addEventListener(name, fn) {
      if (!map.has(name)) map.set(name, []);
      map.get(name).push(fn);
    },
    removeEventListener(name, fn) {
      const list = map.get(name) || [];
      const i = list.indexOf(fn);
      if (i >= 0) list.splice(i, 1);
    },
    dispatch(name, ev) {
      for (const fn of (map.get(name) || []).slice()) fn(ev);
    },
    count(name) { return (map.get(name) || []).length; },
  };
}

function makeClassList() {
  const set = new Set();
  return {
    add(...names) { for (const n of names) set.add(n); },
    remove(...names) { for (const n of names) set.delete(n); },
    contains(n) { return set.has(n); },
    toggle(n, force) {
      const on = force === undefined ? !set.has(n) : !!force;
      if (on) set.add(n); else set.delete(n);
      return on;
    },
    get size() { return set.size; },
  };
}

function makeElement(tag) {
  const props = new Map();
  return {
    tagName: String(tag).toUpperCase(),
    className: '',
    textContent: '',
    children: [],
    classList: makeClassList(),
    style: {
      setProperty(name, value) { props.set(name, String(value)); },
      getPropertyValue(name) { return props.has(name) ? props.get(name) : ''; },
    },
    offsetWidth: 0, offsetHeight: 0, scrollWidth: 0, scrollHeight: 0,
    appendChild(child) { this.children.push(child); return child; },
  };
}

// A storage with the web platform's getItem / setItem; `failWrites` or `failReads` make the
// calls throw.
function makeStorage(initial) {
  const data = new Map(Object.entries(initial || {}));
  return {
    failWrites: false,
    failReads: false,
    writes: 0,
    getItem(k) {
      if (this.failReads) throw new Error('storage unreadable');
      return data.has(k) ? data.get(k) : null;
    },
    setItem(k, v) {
      if (this.failWrites) throw new Error('quota exceeded');
      this.writes += 1;
      data.set(k, String(v));
    },
    removeItem(k) { data.delete(k); },
    peek(k) { return data.has(k) ? data.get(k) : null; },
  };
}

// A script bridge with the page-side shape of src/platform/script_bridge.js; records every call.
function makeScriptBridge(opts) {
  const o = opts || {};
  const calls = [];
  const listeners = new Map();
  const bridge = {};
  if (o.core !== false) {
    bridge.core = {
      invoke(cmd, args) {
        calls.push(['invoke', cmd, args]);
        return o.rejectInvoke ? Promise.reject('refused') : Promise.resolve(null);
      },
    };
  }
  if (o.event !== false) {
    bridge.event = {
      listen(name, handler) {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(handler);
        return Promise.resolve(() => listeners.get(name).delete(handler));
      },
    };
  }
  if (o.window !== false) {
    bridge.window = {
      startDragging() { calls.push(['startDragging']); return Promise.resolve(null); },
      setSize(w, h) { calls.push(['setSize', w, h]); return Promise.resolve(null); },
    };
  }
  if (o.opener !== false) {
    bridge.opener = { openUrl(url) { calls.push(['openUrl', url]); return Promise.resolve(null); } };
  }
  return {
    bridge,
    calls,
    emit(name, payload) {
      for (const h of Array.from(listeners.get(name) || [])) h({ event: name, payload });
    },
    listening(name) { return (listeners.get(name) || new Set()).size; },
  };
}

// Builds a window and runs the runtime in it. Options: url, language, storage (object of
// initial items or a storage from makeStorage), bridge (from makeScriptBridge), lang (also run
// lang.js when it exists), testHook (define window.__HC_TEST__ first), eventSource (false:
// none), readyState ("loading" by default: call ready() to fire DOMContentLoaded).
function createPage(options) {
  const o = options || {};
  const url = new URL(o.url || 'http://127.0.0.1:8000/widgets/standings.html');
  const winEvents = makeEvents();
  const docEvents = makeEvents();
  const storage = o.storage && typeof o.storage.getItem === 'function' ? o.storage : makeStorage(o.storage);
  const logs = [];
  let clock = 0;
  let rafQueue = [];
  const timers = [];
  const intervals = [];
  const fontLoads = [];
  const opened = [];
  const sources = [];

  class FakeEventSource {
    constructor(u) {
      this.url = u;
      this.onmessage = null;
      this.events = makeEvents();
      sources.push(this);
    }
    addEventListener(name, fn) { this.events.addEventListener(name, fn); }
    send(data) { if (this.onmessage) this.onmessage({ data }); }
    sendEvent(name, data) { this.events.dispatch(name, { data }); }
  }

  const body = makeElement('body');
  const root = makeElement('html');
  const document = {
    readyState: o.readyState || 'loading',
    head: makeElement('head'),
    body,
    documentElement: root,
    fonts: { load(spec) { fontLoads.push(spec); return Promise.resolve([]); } },
    addEventListener: docEvents.addEventListener,
    createElement: makeElement,
    querySelectorAll() { return []; },
  };
  const window = {
    location: { href: url.href, protocol: o.protocol || url.protocol, search: url.search },
    navigator: { language: o.language === undefined ? 'en-GB' : o.language },
    localStorage: storage,
    document,
    performance: { now: () => clock },
    requestAnimationFrame(fn) { rafQueue.push(fn); return rafQueue.length; },
    setTimeout(fn, ms) { timers.push({ fn, ms }); return timers.length; },
    setInterval(fn, ms) { intervals.push({ fn, ms }); return intervals.length; },
    open(u, target, features) { opened.push([u, target, features]); return null; },
    addEventListener: winEvents.addEventListener,
    console: { error: (...a) => logs.push(a), log() {}, warn() {} },
  };
  if (o.eventSource !== false) window.EventSource = FakeEventSource;
  if (o.bridge) window.__HALCYRA__ = o.bridge.bridge;
  if (o.testHook !== false) window.__HC_TEST__ = {};

  const context = vm.createContext(window);
  window.window = window;
  context.console = window.console;
  vm.runInContext(joinPage(path.join(ROOT, 'ui'), 'shared/halcyra.js'), context, { filename: RUNTIME });
  if (o.lang) {
    vm.runInContext(fs.readFileSync(LANG, 'utf8'), context, { filename: LANG });
  }

  const page = {
    window,
    HC: window.HC,
    hook: window.__HC_TEST__,
    storage,
    body,
    root,
    logs,
    fontLoads,
    opened,
    sources,
    intervals,
    // Fires DOMContentLoaded (the frame source starts).
    ready() {
      document.readyState = 'interactive';
      docEvents.dispatch('DOMContentLoaded', {});
      for (const tm of timers.splice(0)) tm.fn();
    },
    // Advances the clock by ms and runs the animation frames that were asked for.
    tick(ms) {
      clock += ms;
      const q = rafQueue;
      rafQueue = [];
      for (const fn of q) fn(clock);
      return q.length;
    },
    advanceClock(ms) { clock += ms; },
    pendingFrames() { return rafQueue.length; },
    storageEvent(key) { winEvents.dispatch('storage', { key }); },
    mouseDown(button) { docEvents.dispatch('mousedown', { button }); },
    wheel(deltaY) { docEvents.dispatch('wheel', { deltaY, deltaX: 0 }); },
    runIntervals() { for (const iv of intervals) iv.fn(); },
    // Runs more page script in the same window.
    run(code) { return vm.runInContext(code, context); },
    // A value of the page as plain JSON (the vm's objects have their own prototypes).
    json(v) { return JSON.parse(JSON.stringify(v)); },
  };
  return page;
}

module.exports = { createPage, makeScriptBridge, makeStorage, makeElement, RUNTIME, LANG, ROOT };
