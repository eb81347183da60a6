// End-to-end support: the processes a test starts (an X server with a window manager and
// optionally a compositor, the simulator stand-in, the program) under names of their own
// (a free display, a per-test shared-memory name and single-instance key, a free loopback
// port, a temporary HOME with its XDG folders), and their removal at the end. Every child
// is started in a process group of its own and ended through that group only.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { freePort, isolatedNames } = require('./isolated_names');

const BINARY_DIR = process.env.HC_BINARY_DIR || path.join(__dirname, '..', '..', '..', 'build');
const SIM = path.join(BINARY_DIR, 'tools', 'halcyra-sim');
const PROGRAM = path.join(BINARY_DIR, 'src', 'main', 'halcyra');
// The simulator's real files (a live block, recordings), in the folder beside the source tree.
const TESTDATA_DIR = process.env.HC_TESTDATA_DIR || path.join(__dirname, '..', '..', '..', '..', 'shared', 'testdata');
const DISPLAY_SCRIPT = path.join(__dirname, 'display.sh');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Collects a child's output as lines; `waitFor(pattern, ms)` resolves with the first line
// (from the start of the output) matching the pattern, or rejects after ms.
function lineReader(stream) {
  const lines = [];
  const waiters = [];
  let partial = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    partial += chunk;
    const parts = partial.split('\n');
    partial = parts.pop();
    for (const line of parts) {
      lines.push(line);
      for (const w of waiters.slice()) {
        if (w.pattern.test(line)) { waiters.splice(waiters.indexOf(w), 1); clearTimeout(w.timer); w.resolve(line); }
      }
    }
  });
  return {
    lines,
    waitFor(pattern, ms, from = 0) {
      const line = lines.slice(from).find((l) => pattern.test(l));
      if (line !== undefined) return Promise.resolve(line);
      return new Promise((resolve, reject) => {
        const w = { pattern, resolve };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error(`no line matching ${pattern} within ${ms} ms; last lines:\n${lines.slice(-10).join('\n')}`));
        }, ms);
        waiters.push(w);
      });
    },
  };
}

// Resolves once `check()` returns a truthy value (polled every `every` ms), with that value.
async function waitUntil(check, ms, what, every = 100) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(every);
  }
}

// A run of one end-to-end test: everything it starts is ended by `close()`, last started
// first; files and folders it made are removed.
function createRun(tag) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `halcyra-e2e-${tag}-`));
  const closers = [];
  const children = [];

  function start(command, args, options = {}) {
    const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], detached: true, ...options });
    child.out = lineReader(child.stdout);
    child.err = lineReader(child.stderr);
    child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    child.once('error', () => {});
    children.push(child);
    closers.push(async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* already gone */ }
      const done = await Promise.race([child.exited, sleep(3000).then(() => null)]);
      if (!done) { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* already gone */ } }
    });
    return child;
  }

  const run = {
    work,
    env: { ...process.env },

    // Names of the run's own (isolated_names.js): a temporary HOME and XDG folders, a
    // shared-memory name and single-instance key, a free livestream port; console output of
    // the pages on standard output.
    async isolate() {
      const names = await isolatedNames(tag, work);
      Object.assign(run.env, names.set);
      for (const key of names.unset) delete run.env[key];
      run.port = names.port;
      run.base = `http://127.0.0.1:${run.port}`;
      closers.push(() => spawnSync(SIM, ['--shm-name', run.env.HALCYRA_SHM_NAME, '--unlink'], { stdio: 'ignore' }));
      return run;
    },

    // A display of the run's own (display.sh: Xvfb, openbox, and xcompmgr when asked for).
    async display({ compositor = false, size = '1920x1080x24' } = {}) {
      const args = [DISPLAY_SCRIPT, '--size', size, ...(compositor ? ['--compositor'] : [])];
      const display = start('bash', args, { env: run.env });
      const failed = display.exited.then((how) => {
        throw new Error(`no display (${JSON.stringify(how)}): ${display.err.lines.slice(-6).join(' / ')}`);
      });
      const line = await Promise.race([display.out.waitFor(/^display :\d+$/, 120000), failed]);
      failed.catch(() => {});
      run.env.DISPLAY = line.slice('display '.length);
      return run;
    },

    // halcyra-sim on the run's shared-memory name; resolves once it prints "ready".
    // `sim.command(line)` sends one stdin command and waits for its "ok".
    async sim(args) {
      const sim = start(SIM, ['--shm-name', run.env.HALCYRA_SHM_NAME, ...args], { env: run.env });
      await sim.out.waitFor(/^ready /, 10000);
      sim.command = async (line) => {
        const from = sim.out.lines.length;
        sim.stdin.write(line + '\n');
        await sim.out.waitFor(new RegExp(`^ok ${line.split(' ')[0]}`), 5000, from);
      };
      sim.quit = async () => {
        sim.stdin.write('quit\n');
        await Promise.race([sim.exited, sleep(3000)]);
      };
      run.currentSim = sim;
      return sim;
    },

    // The program (`binary` in the build tree) in a D-Bus session of its own; resolves once
    // its livestream server answers.
    async program(binary) {
      const program = start('dbus-run-session', ['--', binary], { env: run.env, cwd: work });
      let ended = null;
      program.exited.then((how) => { ended = how; });
      try {
        await waitUntil(() => {
          if (ended) throw new Error(`the program ended (${JSON.stringify(ended)}) before its livestream server answered`);
          return httpStatus(`${run.base}/`).then((s) => s === 200);
        }, 60000, 'the livestream server');
      } catch (e) {
        const tail = [...program.err.lines.slice(-8), ...program.out.lines.slice(-8)].join('\n');
        throw new Error(`${e.message}; the program's last lines:\n${tail}`);
      }
      return program;
    },

    // Any other process the test needs (in the run's environment, or the options' own),
    // ended with the run.
    start: (command, args, options = {}) => start(command, args, { env: run.env, ...options }),

    file: (name) => path.join(work, name),

    async close() {
      while (closers.length) {
        try { await closers.pop()(); } catch (e) { /* keep closing */ }
      }
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
  return run;
}

function httpStatus(url) {
  return new Promise((resolve) => {
    const req = http.get(url, (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', () => resolve(0));
    req.setTimeout(1000, () => { req.destroy(); resolve(0); });
  });
}

// A process and all its descendants (those still there as they are read); a process's
// command name, environment, proportional set size (kB), and whether a GL driver (Mesa's
// drivers, the LLVM they load) is mapped in it, or null once it has ended.
const procFile = (pid, name) => {
  try { return fs.readFileSync(`/proc/${pid}/${name}`, 'utf8'); } catch (e) { return null; }
};
function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${all[i]}/task`); } catch (e) { /* ended */ }
    for (const task of tasks) {
      const children = (procFile(all[i], `task/${task}/children`) || '').trim();
      if (children) all.push(...children.split(/\s+/).map(Number));
    }
  }
  return all;
}
const comm = (pid) => (procFile(pid, 'comm') || '').trim();
const glDriverMapped = (pid) => {
  const maps = procFile(pid, 'maps');
  return maps === null ? null : /\/dri\/|libLLVM|libgallium/.test(maps);
};
const environment = (pid) => (procFile(pid, 'environ') || '').split('\0');
const pssKb = (pid) => Number((/^Pss:\s+(\d+)/m.exec(procFile(pid, 'smaps_rollup') || '') || [0, 0])[1]);

// How many connections to a loopback port of this machine are open now (established, as the
// server's end of each is listed in /proc/net/tcp).
function openConnections(port) {
  const local = ':' + port.toString(16).toUpperCase().padStart(4, '0');
  return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).filter((line) => {
    const fields = line.trim().split(/\s+/);
    return fields.length > 3 && fields[1].endsWith(local) && fields[3] === '01';
  }).length;
}

module.exports = {
  BINARY_DIR, SIM, PROGRAM, TESTDATA_DIR, sleep, freePort, lineReader, waitUntil, createRun, openConnections, descendants, comm, glDriverMapped,
  environment, pssKb,
};
