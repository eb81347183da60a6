// End-to-end support: the processes a test starts (an X server with a window manager and
// optionally a compositor, the simulator stand-in, the program) under names of their own
// (a free display, a per-test shared-memory name and single-instance key, a free loopback
// port, a temporary HOME with its XDG folders), and their removal at the end. Every child
// is started in a process group of its own and ended through that group only.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const BINARY_DIR = process.env.HC_BINARY_DIR || path.join(__dirname, '..', '..', '..', 'build');
const SIM = path.join(BINARY_DIR, 'tools', 'halcyra-sim');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

    // Temporary HOME and XDG folders, a per-run shared-memory name and single-instance
    // key, a free livestream port; console output of the pages on standard output.
    async isolate() {
      const home = path.join(work, 'home');
      const dirs = { XDG_CONFIG_HOME: '.config', XDG_DATA_HOME: '.local/share', XDG_CACHE_HOME: '.cache' };
      for (const [key, rel] of Object.entries(dirs)) {
        const dir = path.join(home, rel);
        fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
        run.env[key] = dir;
      }
      run.env.HOME = home;
      run.env.HALCYRA_SHM_NAME = `/halcyra-e2e-${tag}-${process.pid}`;
      run.env.HALCYRA_INSTANCE_KEY = `e2e-${tag}-${process.pid}`;
      run.port = await freePort();
      run.env.HALCYRA_STREAM_PORT = String(run.port);
      run.env.HALCYRA_CONSOLE_TO_STDOUT = '1';
      delete run.env.DBUS_SESSION_BUS_ADDRESS;
      run.env.NO_AT_BRIDGE = '1';  // no accessibility bus to outlive the program
      run.base = `http://127.0.0.1:${run.port}`;
      closers.push(() => spawnSync(SIM, ['--shm-name', run.env.HALCYRA_SHM_NAME, '--unlink'], { stdio: 'ignore' }));
      return run;
    },

    // Xvfb on a free display number, openbox, and xcompmgr when asked for.
    async display({ compositor = false, size = '1920x1080x24' } = {}) {
      let number = 0;
      for (let i = 0; i < 20; i++) {
        number = 100 + Math.floor(Math.random() * 400);
        if (!fs.existsSync(`/tmp/.X11-unix/X${number}`) && !fs.existsSync(`/tmp/.X${number}-lock`)) break;
      }
      start('Xvfb', [`:${number}`, '-screen', '0', size, '-nolisten', 'tcp']);
      await waitUntil(() => fs.existsSync(`/tmp/.X11-unix/X${number}`), 10000, 'Xvfb');
      run.env.DISPLAY = `:${number}`;
      // A window mapped while openbox is still starting may wait long for it (on a busy
      // machine): go on once it manages the screen, which it says on the root window. An
      // openbox that ended without managing it is started again, twice at most.
      const managing = () => /window id/.test(spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'],
        { env: run.env, encoding: 'utf8' }).stdout || '');
      for (let tries = 1; ; tries++) {
        const wm = start('openbox', [], { env: run.env });
        const ended = () => wm.exitCode !== null || wm.signalCode !== null;
        await waitUntil(() => managing() || ended(), 30000, 'openbox managing the screen', 200);
        if (managing()) break;
        if (tries === 3) throw new Error(`openbox ended without managing the screen: ${wm.err.lines.slice(-5).join(' / ')}`);
      }
      if (compositor) start('xcompmgr', [], { env: run.env });
      await sleep(500);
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
  BINARY_DIR, SIM, sleep, freePort, lineReader, waitUntil, createRun, openConnections, descendants, comm, glDriverMapped,
  environment, pssKb,
};
