// The widget windows as a user meets them on a desktop with a window manager and a
// compositor (Xvfb + openbox + xcompmgr), over a plain window that stands for the game: a
// full-screen click target (tests/e2e/fixture/click_target.c) whose every pixel's colour
// follows from its screen position and which reports every mouse press it receives.
//   - Clicks on the widgets pass through to the window beneath from the first second, and
//     again after edit mode was switched on and off.
//   - When the simulator disconnects, every widget window whose page exists shows the window
//     beneath, pixel for pixel (three disconnect / connect cycles).
//   - When the standings title gets shorter, nothing of the longer one is left on screen.
//   - The drawing path is the one the machine's GL renderer calls for.
// The program is halcyra-probe (the real program with the standings reporter).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { BINARY_DIR, createRun, waitUntil, descendants, comm, glDriverMapped, environment } = require('./support/processes');
const { shotPath, windowGeometry, captureArea } = require('./support/screens');

const run = createRun('desktop-windows');
const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };
const LABELS = ['standings', 'relative', 'telemetry', 'radar', 'fuel', 'wind', 'inputs', 'inputgraph', 'tyres', 'flags',
  'pitstop', 'session', 'rivals', 'h2h'];
const REPORT = /^\[standings\] log: standings-report /;
let target;
let program;
let sim;

// The click target's colour at a screen position (the same rule as click_target.c).
function pattern(x, y) {
  return [x & 255, y & 255, (((x >> 8) * 37) + ((y >> 8) * 91) + ((x ^ y) & 15)) & 255];
}

const xdotool = (...args) => execFileSync('xdotool', args, { env: run.env, encoding: 'utf8' }).trim();
const inputShape = (id) => Number(execFileSync(path.join(BINARY_DIR, 'tests', 'input-shape'), [id],
  { env: run.env, encoding: 'utf8' }).trim());
const viewable = (title) => {
  try { return xdotool('search', '--onlyvisible', '--name', `^${title}$`) !== ''; } catch (e) { return false; }
};

// Clicks the middle of each widget window; resolves with the labels whose click did not
// reach the target beneath.
async function clicksSwallowed() {
  const swallowed = [];
  for (const label of LABELS) {
    const g = windowGeometry(run.env, `Halcyra ${label}`);
    const x = g.x + Math.floor(g.width / 2), y = g.y + Math.floor(g.height / 2);
    const from = target.out.lines.length;
    xdotool('mousemove', String(x), String(y), 'click', '1');
    try {
      await target.out.waitFor(new RegExp(`^press ${x} ${y} 1$`), 2000, from);
    } catch (e) {
      swallowed.push(label);
    }
  }
  return swallowed;
}

// The pixels of each named window that differ from the window beneath, in one capture of the
// screen, leaving out where a window of `others` lies over it: { label: count }.
function pixelsOverTarget(labels, name, others = []) {
  const screen = captureArea(run.env, SCREEN, shotPath(`desktop-windows-${name}`) || run.file(`${name}.png`));
  const covers = others.map((label) => windowGeometry(run.env, `Halcyra ${label}`));
  const covered = (x, y) => covers.some((c) => x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height);
  const differing = {};
  for (const label of labels) {
    const g = windowGeometry(run.env, `Halcyra ${label}`);
    let count = 0;
    for (let y = g.y; y < g.y + g.height; y++) {
      for (let x = g.x; x < g.x + g.width; x++) {
        if (covered(x, y)) continue;
        const i = (y * SCREEN.width + x) * 3;
        const [r, gr, b] = pattern(x, y);
        if (screen.rgb[i] !== r || screen.rgb[i + 1] !== gr || screen.rgb[i + 2] !== b) count += 1;
      }
    }
    differing[label] = count;
  }
  return differing;
}

// The next standings report from now on that satisfies `wanted`.
async function nextReport(wanted, ms = 15000) {
  const from = program.out.lines.length;
  let seen = from;
  return waitUntil(() => {
    const lines = program.out.lines;
    for (; seen < lines.length; seen++) {
      if (!REPORT.test(lines[seen])) continue;
      const tower = JSON.parse(lines[seen].replace(REPORT, ''));
      if (wanted(tower)) return tower;
    }
    return null;
  }, ms, 'a standings report as wanted');
}

before(async () => {
  await run.isolate();
  await run.display({ compositor: true });
  // One row short of the screen: openbox would treat an undecorated window of the screen's
  // size as full-screen and put it above the widgets.
  // The window beneath; started once more should it not be on screen in time (a busy
  // machine), with what the display holds in the error should that fail too.
  for (let attempt = 1; ; attempt++) {
    target = run.start(path.join(BINARY_DIR, 'tests', 'click-target'), ['1920x1079+0+0']);
    const shown = await target.out.waitFor(/^ready$/, 20000).then(() => true, () => false);
    if (shown) break;
    const windows = spawnSync('xwininfo', ['-root', '-tree'], { env: run.env, encoding: 'utf8' });
    const failure = `the window beneath was not shown (attempt ${attempt}): ${target.err.lines.join('\n')}\n` +
      `${windows.stdout || windows.stderr || ''}`;
    if (attempt === 2) throw new Error(failure);
    console.log(failure);
    process.kill(-target.pid, 'SIGKILL');
  }
  program = await run.program(path.join(BINARY_DIR, 'tests', 'halcyra-probe'));
});

after(async () => { await run.close(); });

test('clicks on the widget windows reach the window beneath from the start and after an edit-mode cycle', async () => {
  // As soon as every widget window is on screen, before anything else happens.
  await waitUntil(() => LABELS.every((label) => viewable(`Halcyra ${label}`)), 20000, 'the widget windows');
  assert.deepStrictEqual(await clicksSwallowed(), [], 'widgets that took a click right after start');

  const standings = windowGeometry(run.env, 'Halcyra standings').id;
  xdotool('key', 'ctrl+shift+g');
  await waitUntil(() => inputShape(standings) > 0, 5000, 'edit mode on');
  xdotool('key', 'ctrl+shift+g');
  await waitUntil(() => inputShape(standings) === 0, 5000, 'edit mode off');
  assert.deepStrictEqual(await clicksSwallowed(), [], 'widgets that took a click after an edit-mode cycle');
});

test('a disconnected simulator leaves every widget window showing the window beneath, pixel for pixel', async () => {
  // The windows whose page exists; the others show the app scheme's "not found", and where
  // one of them lies over a page's window, that part is left out.
  const pages = [], missing = [];
  for (const label of LABELS) {
    const res = await fetch(`${run.base}/widgets/${label}.html`);
    (res.status === 200 ? pages : missing).push(label);
  }
  assert.ok(pages.includes('standings'), 'no standings page');
  xdotool('windowminimize', windowGeometry(run.env, 'Halcyra').id);  // the manager covers some widgets
  sim = await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
  for (let cycle = 1; cycle <= 3; cycle++) {
    await nextReport((t) => t.blocks.length > 0 && !t.hidden, 30000);
    let live = 0;
    await waitUntil(() => (live = pixelsOverTarget(['standings'], `live-${cycle}`).standings) > 20000, 30000,
      'the live standings on screen').catch(() => {});
    assert.ok(live > 20000, `the live standings drew only ${live} pixels (cycle ${cycle})`);

    await sim.command('disconnect');
    await nextReport((t) => t.hidden, 20000);
    let differing;
    const clean = () => {
      differing = pixelsOverTarget(pages, `hidden-${cycle}`, missing);
      return Object.values(differing).every((n) => n === 0);
    };
    await waitUntil(clean, 10000, 'the hidden widgets to show the window beneath').catch(() => {});
    assert.deepStrictEqual(differing, Object.fromEntries(pages.map((label) => [label, 0])),
      `pixels left over the window beneath after disconnect ${cycle}`);
    await sim.command('connect');
  }
});

// The standings header on screen is one semi-transparent colour over the window beneath:
// per channel, the drawn value is a + b * beneath. Fitted on an empty stretch of the header
// ([from, to] in window pixels, over `rows`), it gives the pixels of `span` ([from, to)) that
// are not that colour: drawn text, or what is left of it.
function headerPixels(image, g, rows, stretch, span) {
  const at = (x, y) => { const i = (y * g.width + x) * 3; return [image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]]; };
  const fit = [0, 1, 2].map((c) => {
    let n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (let y = rows[0]; y <= rows[1]; y++) {
      for (let x = stretch[0]; x <= stretch[1]; x++) {
        const p = pattern(g.x + x, g.y + y)[c], v = at(x, y)[c];
        n += 1; sx += p; sy += v; sxx += p * p; sxy += p * v;
      }
    }
    const b = (n * sxy - sx * sy) / (n * sxx - sx * sx || 1);
    return { a: (sy - b * sx) / n, b };
  });
  const drawn = [];
  for (let y = rows[0]; y <= rows[1]; y++) {
    for (let x = span[0]; x < span[1]; x++) {
      const beneath = pattern(g.x + x, g.y + y);
      const v = at(x, y);
      if ([0, 1, 2].some((c) => Math.abs(v[c] - (fit[c].a + fit[c].b * beneath[c])) > 4)) drawn.push([x, y, v]);
    }
  }
  return drawn;
}

test('a shorter standings title leaves nothing of the longer one', async () => {
  if (!sim) sim = await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
  await sim.command('connect');
  await sim.command('session qualifying');
  const long = await nextReport((t) => t.title === 'QUALIFYING' && t.blocks.length > 0, 20000);
  // The window is found again for every picture: its page may still resize it, or the host
  // keep it inside the screen, after the title changed.
  let g = null;
  const capture = (name) => {
    g = windowGeometry(run.env, 'Halcyra standings');
    return captureArea(run.env, g, shotPath(`desktop-windows-${name}`) || run.file(`${name}.png`));
  };
  const rows = [Math.ceil(long.titleBox.top) + 1, Math.floor(long.titleBox.bottom) - 1];
  const emptyFrom = Math.ceil(long.titleBox.right) + 4;
  const stretch = (items) => {
    const to = Math.floor(items.left) - 4;
    assert.ok(to - emptyFrom > 20, `no empty stretch in the header (${emptyFrom}..${to})`);
    return [emptyFrom, to];
  };
  // The long title on screen first: its last letters drawn.
  const tail = [Math.floor(long.titleBox.right) - 30, Math.floor(long.titleBox.right)];
  await waitUntil(() => headerPixels(capture('long-title'), g, rows, stretch(long.itemsBox), tail).length > 20, 20000,
    'the end of "QUALIFYING" drawn on screen');

  await sim.command('session race');
  const short = await nextReport((t) => t.title === 'RACE' && t.blocks.length > 0, 20000);
  // Every pixel where only the long title was must be the header's colour again once the
  // screen shows the short one.
  const span = [Math.ceil(short.titleBox.right) + 2, Math.floor(long.titleBox.right)];
  let leftovers = [];
  await waitUntil(() => (leftovers = headerPixels(capture('shorter-title'), g, rows, stretch(short.itemsBox), span)).length === 0,
    10000, 'the header to show only "RACE"').catch(() => {});
  assert.deepStrictEqual(leftovers.slice(0, 5), [], `${leftovers.length} pixels of "QUALIFYING" left after "RACE"`);
});

test('the program draws on the path its GL renderer calls for', () => {
  // A CPU renderer (this machine's llvmpipe, or none at all) takes the software path, a GPU
  // the accelerated one; the program says which once, at start.
  const said = program.out.lines.map((line) => /^drawing path (\w+) \(renderer: (.*)\)$/.exec(line)).find(Boolean);
  assert.ok(said, 'the program did not say its drawing path');
  const [, chosen, renderer] = said;
  if (renderer === 'not asked, forced') {
    assert.strictEqual(chosen, process.env.HALCYRA_DRAWING);
    return;
  }
  const software = renderer === 'none' || /llvmpipe|softpipe|swrast|software rasterizer|lavapipe|swiftshader/i.test(renderer);
  assert.strictEqual(chosen, software ? 'software' : 'accelerated', `renderer ${renderer}`);
  if (chosen !== 'software' || renderer === 'none') return;
  // On the software path the program's own process never draws with GL, so the driver stays
  // out of it; its web process draws with EGL and has it, and starts with the environment
  // the program was given: none of the switches the program sets for itself reaches it.
  const processes = descendants(program.pid);
  const own = processes.filter((pid) => comm(pid) === 'halcyra-probe');
  const web = processes.filter((pid) => comm(pid) === 'WebKitWebProces');
  assert.deepStrictEqual(own.map(glDriverMapped), [false], 'the GL driver in the program\'s own process');
  assert.ok(web.some(glDriverMapped), 'no web process has the GL driver');
  const hiding = web.flatMap(environment).filter((v) => /^(__EGL_VENDOR_LIBRARY_DIRS|GDK_GL|WEBKIT_DISABLE_DMABUF_RENDERER)=/.test(v));
  assert.deepStrictEqual(hiding, []);
});

// The widgets stand at their default places (no layout entry): each window, sized by its
// page, lies inside the screen, and the fuel window, whose page is wider than the room its
// default place leaves, ends at the screen's right edge. Keeping them there is no move: the
// layout saved when edit mode goes off holds nothing.
test('widget windows at their default places lie inside the screen, and keeping them there records no move', async () => {
  // The simulator connected, so that every page shows its widget and sizes its window.
  if (!sim) sim = await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
  await sim.command('connect');
  let fuel = null;
  await waitUntil(() => (fuel = windowGeometry(run.env, 'Halcyra fuel')).width > 310 &&
    fuel.x + fuel.width <= SCREEN.width, 20000, 'the fuel window sized by its page and inside the screen').catch(() => {});
  assert.ok(fuel.width > 310, `the fuel page did not size its window: ${JSON.stringify(fuel)}`);
  assert.equal(fuel.x + fuel.width, SCREEN.width, `the fuel window: ${JSON.stringify(fuel)}`);
  assert.equal(fuel.y, 24, 'the fuel window keeps its default height on the screen');
  const outside = [];
  for (const label of LABELS) {
    const g = windowGeometry(run.env, `Halcyra ${label}`);
    if (g.x < 0 || g.y < 0 || g.x + g.width > SCREEN.width || g.y + g.height > SCREEN.height) outside.push(`${label} ${JSON.stringify(g)}`);
  }
  assert.deepStrictEqual(outside, [], 'widget windows reaching past the screen');

  const standings = windowGeometry(run.env, 'Halcyra standings').id;
  const layout = path.join(run.env.XDG_CONFIG_HOME, 'com.orbetta.halcyra', 'layout.json');
  xdotool('key', 'ctrl+shift+g');
  await waitUntil(() => inputShape(standings) > 0, 5000, 'edit mode on');
  xdotool('key', 'ctrl+shift+g');
  await waitUntil(() => inputShape(standings) === 0 && fs.existsSync(layout), 5000, 'edit mode off and the layout saved');
  assert.deepStrictEqual(JSON.parse(fs.readFileSync(layout, 'utf8')), {}, 'the saved layout');
});
