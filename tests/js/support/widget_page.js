// A widget page (ui/widgets/ID.html) in a vm context: the page runtime and the translations
// of fake_window.js, then the page's own script over a document whose elements are inert
// stand-ins (every element answers every property and call, and keeps what is written into
// it). Enough to reach the page's pure "what to show" functions through its test hook
// (HC.testHook), without a browser.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { createPage, ROOT } = require('./fake_window.js');

// The page's inline script: the one script element without a src.
function pageScript(id) {
  const file = path.join(ROOT, 'ui', 'widgets', id + '.html');
  const m = /<script>([\s\S]*?)<\/script>/.exec(fs.readFileSync(file, 'utf8'));
  if (!m) throw new Error('no inline script in ' + file);
  return m[1];
}

// An element that answers anything: a property never written reads as another inert
// element, a call returns one, and as a value it reads as 0 or ''.
function inert() {
  const written = new Map();
  const self = new Proxy(function () {}, {
    get(target, key) {
      if (written.has(key)) return written.get(key);
      if (key === Symbol.toPrimitive) return (hint) => (hint === 'number' ? 0 : '');
      if (key === Symbol.iterator) return function* () {};
      if (key === 'then') return undefined;   // not a promise
      const child = inert();
      written.set(key, child);
      return child;
    },
    set(target, key, value) { written.set(key, value); return true; },
    apply() { return inert(); },
  });
  return self;
}

// options: those of createPage (storage, language…). Returns the page of createPage with
// `view`, the functions the widget page handed to its test hook.
function openWidgetPage(id, options) {
  const page = createPage(Object.assign({ url: 'http://127.0.0.1:8000/widgets/' + id + '.html', lang: true }, options));
  const { window } = page;
  const elements = new Map();
  const doc = window.document;
  doc.getElementById = (name) => {
    if (!elements.has(name)) elements.set(name, inert());
    return elements.get(name);
  };
  doc.head = inert();
  doc.createElement = () => inert();
  doc.createTextNode = (data) => Object.assign(inert(), { data });
  window.getComputedStyle = () => inert();
  page.run(pageScript(id));
  if (!page.hook.page) throw new Error('ui/widgets/' + id + '.html gave its test hook nothing');
  return Object.assign(page, { view: page.hook.page });
}

module.exports = { openWidgetPage };
