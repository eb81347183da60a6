// The session flag bits are named once for the pages (HC.SESSION_FLAGS); the simulator
// stand-in writes them from its own constants, which must be the same bits.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage, ROOT } = require('./support/fake_window.js');

const { HC } = createPage({});
const STAND_IN = path.join(ROOT, 'tools', 'sim', 'race_mode.cpp');

test('every session flag the stand-in writes has the bit the pages know it by', () => {
  const source = fs.readFileSync(STAND_IN, 'utf8');
  const found = [...source.matchAll(/\bkFlag(\w+) = (0x[0-9a-fA-F]+)/g)];
  assert.ok(found.length >= 4, 'no kFlag constants found in ' + STAND_IN);
  for (const [, camel, hex] of found) {
    const name = camel.replace(/([a-z])([A-Z])/g, '$1_$2').toUpperCase();
    assert.equal(HC.SESSION_FLAGS[name], Number(hex), 'kFlag' + camel + ' is HC.SESSION_FLAGS.' + name);
  }
});
