// The overlay manager (ui/settings/index.html) in a vm context: the page runtime and the
// translations of fake_window.js, the built-in events and roadmap lists, then the manager's
// own script over a document whose elements are inert stand-ins (every element id answers;
// markup written into them is only kept as text). Enough to reach the manager's pure
// functions through its test hook.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { createPage, makeElement, ROOT } = require('./fake_window.js');
const { joinPage } = require('../../../tools/embed/join_pages');

const MANAGER = path.join(ROOT, 'ui', 'settings', 'index.html');
const SHARED = path.join(ROOT, 'ui', 'shared');

// The manager's inline script: the one script element of the page without a src.
function managerScript() {
  const html = joinPage(path.join(ROOT, 'ui'), 'settings/index.html');
  const m = /<script>([\s\S]*?)<\/script>/.exec(html);
  if (!m) throw new Error('no inline script in ' + MANAGER);
  return m[1];
}

function stubElement(id) {
  const attrs = new Map();
  return Object.assign(makeElement('div'), {
    id,
    innerHTML: '',
    value: '',
    hidden: false,
    scrollTop: 0,
    clientWidth: 800,
    clientHeight: 600,
    getAttribute(name) { return attrs.has(name) ? attrs.get(name) : null; },
    setAttribute(name, value) { attrs.set(name, String(value)); },
    addEventListener() {},
    querySelector() { return null; },
    querySelectorAll() { return []; },
    focus() {},
  });
}

// options: those of createPage (storage, language…), plus `frame` (HC.frame is not settable:
// feed frames with page.HC's listeners through `feed`).
function openManagerPage(options) {
  const page = createPage(Object.assign({ url: 'http://127.0.0.1:8000/settings/index.html', lang: true }, options));
  const { window } = page;
  const elements = new Map();
  window.document.getElementById = (id) => {
    if (!elements.has(id)) elements.set(id, stubElement(id));
    return elements.get(id);
  };
  Object.assign(window, { URL, TextEncoder, TextDecoder, atob, btoa, Element: class Element {} });
  for (const file of ['events.js', 'roadmap.js']) {
    const full = path.join(SHARED, file);
    if (fs.existsSync(full)) page.run(fs.readFileSync(full, 'utf8'));
  }
  page.run(managerScript());
  return Object.assign(page, {
    tools: window.__HC_TEST__.tools,
    manager: window.__HC_TEST__.manager,
    element: (id) => window.document.getElementById(id),
  });
}

module.exports = { openManagerPage };
