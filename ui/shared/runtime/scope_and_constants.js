// Halcyra page runtime: loaded first by every page (then "/shared/lang.js"). Publishes one
// global object, window.HC: the settings store, the frame source (script bridge, livestream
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

  const VERSION = '@VERSION@';
  const AUTHOR = 'Orbetta';
  const AUTHOR_URL = 'https://halcyra.app/';
  const STREAM_URL = '@STREAM_URL@';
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

