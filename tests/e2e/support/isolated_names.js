// The names a desktop test or benchmark gives the program so that no other run shares them:
// a temporary HOME with its XDG folders, a shared-memory name and single-instance key of the
// run's own, a free loopback port for the livestream server, the pages' console on standard
// output, and no session bus or accessibility bus inherited from outside.
//
// From node: `await isolatedNames(tag, work)` gives { set, unset, port }. From a shell:
//   eval "$(node tests/e2e/support/isolated_names.js TAG WORK)"
// exports the same names.
'use strict';

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

// A loopback port nobody listens on right now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// `set`: the variables to give the program; `unset`: those it must not inherit. Makes the
// folders under `work`.
async function isolatedNames(tag, work) {
  const home = path.join(work, 'home');
  const set = { HOME: home };
  const dirs = { XDG_CONFIG_HOME: '.config', XDG_DATA_HOME: '.local/share', XDG_CACHE_HOME: '.cache' };
  for (const [key, rel] of Object.entries(dirs)) {
    set[key] = path.join(home, rel);
    fs.mkdirSync(set[key], { recursive: true, mode: 0o700 });
  }
  set.HALCYRA_SHM_NAME = `/halcyra-e2e-${tag}-${process.pid}`;
  set.HALCYRA_INSTANCE_KEY = `e2e-${tag}-${process.pid}`;
  const port = await freePort();
  set.HALCYRA_STREAM_PORT = String(port);
  set.HALCYRA_CONSOLE_TO_STDOUT = '1';
  set.NO_AT_BRIDGE = '1';  // no accessibility bus to outlive the program
  return { set, unset: ['DBUS_SESSION_BUS_ADDRESS'], port };
}

const shellQuote = (value) => `'${value.replace(/'/g, `'\\''`)}'`;

if (require.main === module) {
  const [tag, work] = process.argv.slice(2);
  if (!tag || !work) {
    process.stderr.write('usage: node isolated_names.js TAG WORK\n');
    process.exit(2);
  }
  isolatedNames(tag, path.resolve(work)).then(({ set, unset }) => {
    const lines = Object.entries(set).map(([key, value]) => `export ${key}=${shellQuote(value)}`);
    for (const key of unset) lines.push(`unset ${key}`);
    process.stdout.write(lines.join('\n') + '\n');
  });
}

module.exports = { freePort, isolatedNames };
