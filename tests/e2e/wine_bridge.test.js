'use strict';
// The simulator under Wine, played by halcyra-sim.exe in a fresh Wine prefix: with
// halcyra-bridge.exe started first, the simulator's named mapping is backed by the
// /dev/shm file that the reader on Linux opens (halcyra-stream-harness: the program's
// telemetry loop and livestream server), so the frames are those of the same block on
// Linux; without the bridge the reader sees no simulator and the launcher says why; the
// bridge stopped and started again while the reader runs is found again.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BINARY_DIR, TESTDATA_DIR, createRun, freePort, waitUntil } = require('./support/processes');
const { launch } = require('../browser/support/browser');
const { openStreamPage } = require('./support/stream_page');
const { readEventStream } = require('./support/event_stream');

const SOURCE_DIR = process.env.HC_SOURCE_DIR || path.join(__dirname, '..', '..');
const WINDOWS_DIR = path.join(BINARY_DIR, 'tools', 'windows');
const BRIDGE = path.join(WINDOWS_DIR, 'halcyra-bridge.exe');
const SIM_EXE = path.join(WINDOWS_DIR, 'halcyra-sim.exe');
const SIM = path.join(BINARY_DIR, 'tools', 'halcyra-sim');
const HARNESS = path.join(BINARY_DIR, 'tools', 'halcyra-stream-harness');
const LAUNCHER = path.join(SOURCE_DIR, 'scripts', 'start-bridge.sh');
const MONZA = path.join(TESTDATA_DIR, 'irsdk', 'monza_live_memory.bin');
const DISCONNECTED = '{"connected":false,"demo":false,"cars":[],"player":{}}';
const BLOCK_SIZE = 2 * 1024 * 1024;
// A Wine process's first start in a prefix brings up the prefix's services.
const WINE_START_MS = 60000;

const run = createRun('wine');
let prefix;
let wineEnv;
const names = [];
const wineProcesses = [];

// A shared-memory name of this run, removed at the end.
function shmName(tag) {
  const name = `/halcyra-e2e-wine-${tag}-${process.pid}`;
  names.push(name);
  return name;
}
const shmFile = (name) => `/dev/shm${name}`;
// A Linux path as Wine shows it.
const winePath = (file) => `Z:${file.replace(/\//g, '\\')}`;
const readyBridge = (name) => new RegExp(`^ready Local\\\\IRSDKMemMapFileName /dev/shm${name} ${BLOCK_SIZE}\\r?$`);

function commandExists(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' }).status === 0;
}

function wine(args) {
  const child = run.start('wine', args, { env: wineEnv });
  wineProcesses.push(child);
  return child;
}

const running = (child) => child.exitCode === null && child.signalCode === null;

// Resolves with the child's first line that matches `pattern`; fails with the child's
// errors as soon as it ends without one.
function readyLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    child.out.waitFor(pattern, WINE_START_MS).then(resolve, reject);
    child.exited.then(({ code }) => reject(new Error(
      `${what} ended (exit status ${code}) before its ready line:\n${child.err.lines.join('\n')}`)));
  });
}

async function startBridge(name) {
  const bridge = wine([BRIDGE, '--shm-name', name]);
  const line = await readyLine(bridge, /^ready /, 'the bridge');
  assert.match(line, readyBridge(name));
  return bridge;
}

async function stopBridge(bridge) {
  bridge.kill('SIGINT');  // Ctrl+C under Wine
  const { code } = await bridge.exited;
  assert.equal(code, 0, `the bridge's exit status after Ctrl+C; its errors:\n${bridge.err.lines.join('\n')}`);
}

async function startSimExe(args) {
  const sim = wine([SIM_EXE, ...args]);
  await readyLine(sim, /^ready Local\\IRSDKMemMapFileName /, 'halcyra-sim.exe');
  return sim;
}

async function quitSim(sim) {
  sim.stdin.write('quit\n');
  const { code } = await sim.exited;
  assert.equal(code, 0, `the stand-in's exit status after "quit"; its errors:\n${sim.err.lines.join('\n')}`);
}

// The reader on Linux: the telemetry loop on `name` and the livestream server, whose event
// stream gives every frame as the loop published it.
async function startReader(name) {
  const port = await freePort();
  const harness = run.start(HARNESS, [], { env: { ...run.env, HALCYRA_SHM_NAME: name, HALCYRA_STREAM_PORT: String(port) } });
  await harness.out.waitFor(/^listening /, 20000);
  const frames = [];
  const times = [];  // when each frame came, on the wall clock
  const stream = readEventStream(`http://127.0.0.1:${port}/telemetry`, (message) => {
    if (message.event !== 'message') return;
    frames.push(message.data);
    times.push(Date.now());
  });
  return {
    port,
    frames,
    times,
    // The first frame from index `from` on that `accept` takes.
    next: (accept, what, from = 0, ms = 20000) => waitUntil(() => frames.slice(from).find(accept), ms, what, 50),
    close: () => { stream.close(); harness.kill('SIGTERM'); },
  };
}

const isLive = (text) => text.startsWith('{"connected":true');
const isDisconnected = (text) => text === DISCONNECTED;

before(async () => {
  for (const [what, file] of [['wine', null], ['wineboot', null], ['wineserver', null],
    ['halcyra-bridge.exe', BRIDGE], ['halcyra-sim.exe', SIM_EXE]]) {
    assert.ok(file ? fs.existsSync(file) : commandExists(what),
      `${what} is missing: bash scripts/install-deps.sh installs Wine and mingw-w64, and the build makes the .exe files`);
  }
  await run.isolate();
  // Outside the run's folder: the wine server is ended before the prefix goes.
  prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'halcyra-e2e-wine-prefix-'));
  wineEnv = { ...run.env, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  delete wineEnv.DISPLAY;  // nothing here needs one
  const started = Date.now();
  const boot = spawnSync('wineboot', ['-i'], { env: wineEnv, encoding: 'utf8', timeout: 300000 });
  assert.equal(boot.status, 0, `wineboot -i failed:\n${boot.stderr}`);
  // One wine server for every case, held until the end.
  spawn('wineserver', ['-p'], { env: wineEnv, stdio: 'ignore' }).unref();
  console.log(`# fresh Wine prefix (wineboot -i): ${((Date.now() - started) / 1000).toFixed(1)} s`);
});

// A case that failed half-way leaves no Wine process to hold the simulator's name for the
// next one.
afterEach(async () => {
  for (const child of wineProcesses.splice(0)) {
    if (!running(child)) continue;
    try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* already gone */ }
    await child.exited;
  }
});

after(async () => {
  await run.close().catch(() => {});
  if (wineEnv) spawnSync('wineserver', ['-k'], { env: wineEnv, stdio: 'ignore', timeout: 20000 });
  if (prefix) fs.rmSync(prefix, { recursive: true, force: true });
  for (const name of names) fs.rmSync(shmFile(name), { force: true });
});

test('the Monza block written under Wine through the bridge gives the frames it gives on Linux, byte for byte', async () => {
  // On Linux: the stand-in's POSIX object.
  const linuxName = shmName('monza-linux');
  const sim = run.start(SIM, ['--shm-name', linuxName, '--block', MONZA]);
  await sim.out.waitFor(/^ready /, 10000);
  const linuxReader = await startReader(linuxName);
  const expected = await linuxReader.next(isLive, 'a live frame of the Monza block on Linux');
  linuxReader.close();
  sim.kill('SIGTERM');
  assert.match(expected, /"trackName":"Autodromo Nazionale Monza"/);

  // Under Wine: the bridge first, then the stand-in creating the simulator's named mapping.
  const name = shmName('monza-wine');
  const bridge = await startBridge(name);
  assert.equal(fs.statSync(shmFile(name)).size, BLOCK_SIZE);
  const simExe = await startSimExe(['--block', winePath(MONZA)]);
  const reader = await startReader(name);
  const first = await reader.next(isLive, 'a live frame of the Monza block written under Wine');
  const from = reader.frames.indexOf(first);
  await waitUntil(() => reader.frames.slice(from).filter(isLive).length >= 5, 10000, 'five live frames');
  for (const frame of reader.frames.slice(from).filter(isLive).slice(0, 5)) assert.equal(frame, expected);
  // The block itself is the file's: header, variable table and session text as the file has them.
  const file = fs.readFileSync(shmFile(name));
  const source = fs.readFileSync(MONZA);
  assert.ok(file.subarray(112, 112 + 524288).equals(source.subarray(112, 112 + 524288)), 'the session text in /dev/shm');
  reader.close();
  await quitSim(simExe);
  await stopBridge(bridge);
});

test('a generated race under Wine is a live race on Linux, and the stream page shows it', async () => {
  const name = shmName('race');
  const bridge = await startBridge(name);
  const simExe = await startSimExe(['--race', '--cars', '12', '--seed', '77']);
  const reader = await startReader(name);
  const first = JSON.parse(await reader.next(isLive, 'a live frame of the race'));
  assert.equal(first.sessionType, 'RACE');
  assert.equal(first.cars.filter((car) => !car.isPaceCar).length, 12);
  const from = reader.frames.length;
  const later = JSON.parse(await reader.next((text) => isLive(text) && JSON.parse(text).player.lapDistPct !== first.player.lapDistPct,
    'the player moving on', from));
  assert.notEqual(later.player.lapDistPct, first.player.lapDistPct);

  // The standings tower as a browser source of the reader's livestream server.
  const browser = await launch();
  try {
    const page = await openStreamPage(browser, { base: `http://127.0.0.1:${reader.port}` }, 'standings', {
      viewport: { width: 700, height: 1000 },
      until: () => window.HC && HC.frame && HC.frame.connected === true && document.querySelectorAll('#rows > .hc-row').length > 0,
      awaiting: 'show rows of a connected frame',
      timeout: 30000,
    });
    const shown = await page.evaluate(() => ({
      numbers: HC.frame.cars.filter((car) => !car.isPaceCar).map((car) => car.number),
      rows: document.querySelectorAll('#rows > .hc-row').length,
      text: document.querySelector('#rows').textContent,
    }));
    assert.equal(shown.numbers.length, 12);
    assert.equal(shown.rows, 12);
    for (const number of shown.numbers) assert.ok(shown.text.includes(`#${number}`), `car #${number} is not in the rows: ${shown.text}`);
  } finally {
    await browser.close().catch(() => {});
  }
  reader.close();
  await quitSim(simExe);
  await stopBridge(bridge);
});

test('without the bridge the reader sees no simulator, and the launcher says why', async () => {
  const name = shmName('no-bridge');
  const simExe = await startSimExe(['--race', '--cars', '6']);
  const reader = await startReader(name);
  await waitUntil(() => reader.frames.length >= 2, 10000, 'two frames from the reader');
  assert.deepEqual(reader.frames.slice(0, 2), [DISCONNECTED, DISCONNECTED]);
  assert.equal(fs.existsSync(shmFile(name)), false);

  // The bridge started now finds the simulator's name taken by the simulator's own mapping.
  const launcher = spawnSync('bash', [LAUNCHER], { env: { ...wineEnv, HALCYRA_SHM_NAME: name }, encoding: 'utf8', timeout: WINE_START_MS });
  assert.equal(launcher.status, 1, launcher.stderr);
  assert.match(launcher.stderr, /exists already and is not ours/);
  assert.match(launcher.stderr, /start the bridge, then start the simulator/);
  assert.match(launcher.stderr, /Without the bridge Halcyra shows the simulator as disconnected/);
  assert.ok(reader.frames.every(isDisconnected), 'a live frame without the bridge');
  reader.close();
  await quitSim(simExe);
});

test('the launcher finds the prefix, or says what to do when it finds none', async () => {
  // A Steam folder whose library holds the prefix as app 4242's, made by a "Proton" whose
  // Wine is this machine's.
  const steam = run.file('steam');
  const proton = run.file('proton');
  fs.mkdirSync(path.join(steam, 'steamapps', 'compatdata', '4242'), { recursive: true });
  fs.symlinkSync(prefix, path.join(steam, 'steamapps', 'compatdata', '4242', 'pfx'));
  fs.writeFileSync(path.join(steam, 'steamapps', 'compatdata', '4242', 'config_info'), `8.0-5\n${proton}/files/share/fonts/\n`);
  fs.mkdirSync(path.join(proton, 'files', 'bin'), { recursive: true });
  fs.symlinkSync(spawnSync('sh', ['-c', 'command -v wine'], { encoding: 'utf8' }).stdout.trim(), path.join(proton, 'files', 'bin', 'wine'));
  const home = run.file('empty-home');
  fs.mkdirSync(home);
  const base = { ...wineEnv, HOME: home, HALCYRA_SHM_NAME: shmName('launcher') };
  delete base.WINEPREFIX;
  // Names that another user took first: a symbolic link to a file of ours, and a file of theirs.
  const asNobody = (...command) => {
    const made = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', ...command], { encoding: 'utf8' });
    assert.equal(made.status, 0, `${command.join(' ')} as nobody: ${made.stderr}`);
  };
  const ours = run.file('ours');
  fs.writeFileSync(ours, 'a file of ours');
  const linkName = shmName('launcher-link');
  const theirsName = shmName('launcher-theirs');

  const cases = [
    { what: 'a Wine prefix', env: { WINEPREFIX: prefix }, ready: true },
    { what: 'a Steam app id', env: { HALCYRA_STEAM_APP_ID: '4242', HALCYRA_STEAM_ROOT: steam }, ready: true },
    { what: 'nothing set', env: {}, says: [/no Wine or Proton prefix/, /WINEPREFIX=/, /HALCYRA_STEAM_APP_ID=/, /shows the simulator as disconnected/] },
    { what: 'nothing set, a Steam library at hand', env: { HALCYRA_STEAM_ROOT: steam }, says: [/Steam app ids are here: 4242/] },
    { what: 'an app id without a prefix', env: { HALCYRA_STEAM_APP_ID: '999', HALCYRA_STEAM_ROOT: steam }, says: [/no Proton prefix of Steam app 999/] },
    { what: 'a folder that is no prefix', env: { WINEPREFIX: home }, says: [/is not a Wine prefix/] },
    { what: 'a symbolic link of another user at the name', env: { WINEPREFIX: prefix, HALCYRA_SHM_NAME: linkName },
      make: () => asNobody('ln', '-s', ours, shmFile(linkName)),
      says: [new RegExp(`refusing the name: /dev/shm${linkName} is a symbolic link \\(made by user nobody\\)`), /another HALCYRA_SHM_NAME/] },
    { what: 'a file of another user at the name', env: { WINEPREFIX: prefix, HALCYRA_SHM_NAME: theirsName },
      make: () => asNobody('sh', '-c', `umask 0; : > ${shmFile(theirsName)}`),
      says: [new RegExp(`refusing the name: /dev/shm${theirsName} belongs to user nobody, not to you`)] },
  ];
  for (const c of cases) {
    const env = { ...base, ...c.env };
    if (c.make) c.make();
    if (!c.ready) {
      const result = spawnSync('bash', [LAUNCHER], { env, encoding: 'utf8', timeout: WINE_START_MS });
      assert.equal(result.status, 1, `${c.what}: exit status; ${result.stderr}`);
      for (const pattern of c.says) assert.match(result.stderr, pattern, c.what);
      assert.doesNotMatch(result.stderr, /starting the bridge/, c.what);
      continue;
    }
    const launcher = run.start('bash', [LAUNCHER], { env });
    wineProcesses.push(launcher);
    assert.match(await readyLine(launcher, /^ready /, `the launcher with ${c.what}`), readyBridge(env.HALCYRA_SHM_NAME), c.what);
    await launcher.err.waitFor(/start the simulator in this prefix now/, 5000);
    assert.equal(fs.statSync(shmFile(env.HALCYRA_SHM_NAME)).mode & 0o777, 0o600, `${c.what}: the bridge's file is ours alone`);
    launcher.kill('SIGTERM');
    assert.equal((await launcher.exited).code, 0, `${c.what}: the launcher's exit status when stopped`);
    await launcher.err.waitFor(/^start-bridge: the bridge has ended \(stopped\): .*run this script again/, 5000);
  }
  assert.equal(fs.readFileSync(ours, 'utf8'), 'a file of ours', 'the file the link points at');
});

test('the bridge refuses what it cannot serve, with a non-zero exit', async () => {
  const name = shmName('refused');
  const cases = [
    { what: 'a name that is not a shared-memory name', args: ['--shm-name', 'no-slash'], code: 2, says: /must be "\/" and a name/ },
    { what: 'an unknown argument', args: ['--size', '1'], code: 2, says: /unknown argument "--size"/ },
    { what: 'a prefix without the Linux root', args: ['--shm-name', name], code: 1, says: /no \/dev\/shm: Wine shows no folder Z:\\dev\\shm/, noLinuxRoot: true },
    { what: 'a folder in place of the file', args: ['--shm-name', name], code: 1, says: /cannot open or create \/dev\/shm/, folder: true },
  ];
  const drive = path.join(prefix, 'dosdevices', 'z:');
  for (const c of cases) {
    if (c.noLinuxRoot) fs.renameSync(drive, `${drive}-away`);
    if (c.folder) fs.mkdirSync(shmFile(name));
    try {
      const bridge = wine([BRIDGE, ...c.args]);
      const { code } = await bridge.exited;
      assert.equal(code, c.code, `${c.what}: exit status`);
      assert.match(bridge.err.lines.join('\n'), c.says, c.what);
      assert.equal(bridge.out.lines.length, 0, `${c.what}: no ready line`);
    } finally {
      if (c.noLinuxRoot) fs.renameSync(`${drive}-away`, drive);
      if (c.folder) fs.rmSync(shmFile(name), { recursive: true, force: true });
    }
  }
});

test('the reader finds the simulator again when the bridge is stopped and started again', async () => {
  const name = shmName('restart');
  const reader = await startReader(name);  // before the bridge: nothing to open yet
  await reader.next(isDisconnected, 'a disconnected frame before the bridge');

  let bridge = await startBridge(name);
  let simExe = await startSimExe(['--race', '--cars', '8']);
  const live = await reader.next(isLive, 'a live frame once the bridge and the simulator run');

  // The bridge stopped and started while the simulator holds the mapping: the name is the
  // bridge's own mapping still, the rows go on reaching the file.
  await stopBridge(bridge);
  bridge = await startBridge(name);
  let from = reader.frames.length;
  await reader.next((text) => isLive(text) && text !== live, 'a new live frame after the bridge came back', from);

  // Simulator and bridge gone: the reader sees the simulator disconnected ...
  await quitSim(simExe);
  await stopBridge(bridge);
  from = reader.frames.length;
  await reader.next(isDisconnected, 'a disconnected frame once the simulator quit', from);

  // ... and live again once both are started anew.
  bridge = await startBridge(name);
  simExe = await startSimExe(['--race', '--cars', '8']);
  from = reader.frames.length;
  const again = JSON.parse(await reader.next(isLive, 'a live frame after the bridge and the simulator started again', from));
  assert.equal(again.cars.filter((car) => !car.isPaceCar).length, 8);
  reader.close();
  await quitSim(simExe);
  await stopBridge(bridge);
});

// Last: it ends the prefix's wine server, as Steam ends a game.
test('a simulator that is killed, or whose prefix is ended, leaves a block that the reader shows disconnected; the launcher says the bridge ended', async () => {
  const name = shmName('killed');
  const launcher = run.start('bash', [LAUNCHER], { env: { ...wineEnv, HALCYRA_SHM_NAME: name } });
  wineProcesses.push(launcher);
  await readyLine(launcher, /^ready /, 'the launcher');
  let simExe = await startSimExe(['--race', '--cars', '6']);
  const reader = await startReader(name);
  await reader.next(isLive, 'a live frame of the race');

  // Killed: the file keeps the status bit and the last row.
  let from = reader.frames.length;
  process.kill(-simExe.pid, 'SIGKILL');
  const killed = Date.now();
  const frame = await reader.next(isDisconnected, 'a disconnected frame after the simulator was killed', from);
  const index = reader.frames.indexOf(frame, from);
  console.log(`# from SIGKILL of the simulator under Wine to the disconnected frame: ${reader.times[index] - killed} ms`);
  const block = fs.readFileSync(shmFile(name));
  assert.equal(block.readInt32LE(4) & 1, 1, 'the status bit the killed simulator left');

  // Started again: live at once; then the prefix ended.
  simExe = await startSimExe(['--race', '--cars', '6']);
  from = reader.frames.length;
  await reader.next(isLive, 'a live frame once the simulator is started again', from);
  from = reader.frames.length;
  const ended = spawnSync('wineserver', ['-k'], { env: wineEnv, timeout: 20000 });
  assert.equal(ended.status, 0);
  await reader.next(isDisconnected, 'a disconnected frame once the prefix was ended', from);
  await launcher.err.waitFor(/^start-bridge: the bridge has ended \(exit status \d+\): /, 20000);
  await launcher.exited;
  reader.close();
});
