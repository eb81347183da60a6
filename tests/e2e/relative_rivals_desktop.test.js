// The relative and the rival check in the program's own desktop windows (WebKit) under Xvfb
// with openbox and xcompmgr, on a generated race from halcyra-sim, with a stored settings
// record that switches the rival check on (it is off by default). The relative fits its
// window to its table (a missing page would leave the window at its default size) and draws
// its red column heads; the rival check draws the player's card, outlined in white, in the
// third slot.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PROGRAM, createRun, waitUntil, sleep } = require('./support/processes');
const { shotPath, windowGeometry, windowSize, captureArea, pixel, desktopColour, drawnOver } = require('./support/screens');
const { storeDesktopSettings } = require('./support/desktop_storage');

const run = createRun('around-player-desktop');

// The default relative: 20 px padding and the default columns (pos 30, num 38, brand 34,
// driver 140, tyre 26, lic 50, ir 42, irc 40, last 68, rel 56); header 34, column heads 20,
// nine rows of 24, footer 24; plus the fitting's 8 px.
const RELATIVE_SIZE = { width: 544 + 8, height: 34 + 20 + 9 * 24 + 24 + 8 };

// The inner size of the window titled `title`, or null while there is none.
const sizeOf = (title) => windowSize(run.env, title);

const isRed = ([r, g, b]) => r > 120 && g < 60 && b < 60;

before(async () => {
  await run.isolate();
  storeDesktopSettings(run, { rivals: { enabled: true } });
  await run.display({ compositor: true });
  await run.program(PROGRAM);
  await run.sim(['--race', '--cars', '22', '--classes', '2', '--seed', '4242']);
});

after(async () => { await run.close(); });

test('the relative window is fitted to its table and draws it', async () => {
  await waitUntil(() => JSON.stringify(sizeOf('Halcyra relative')) === JSON.stringify(RELATIVE_SIZE), 60000,
    `the relative window at ${JSON.stringify(RELATIVE_SIZE)}`, 250);
  await sleep(500);
  const geometry = windowGeometry(run.env, 'Halcyra relative');
  const background = desktopColour(run.env, run.file('corner.png'));
  const image = captureArea(run.env, geometry, shotPath('desktop-relative') || run.file('relative.png'));
  const drawn = drawnOver(image, background);
  assert.ok(drawn.share > 0.5, `only ${(drawn.share * 100).toFixed(1)} % of the window drawn`);
  assert.ok(drawn.colours >= 16, `only ${drawn.colours} colours in the window`);
  // The column-head row: a red band 20 px high below the 34 px header.
  let red = 0;
  for (let x = 20; x < image.width - 20; x++) if (isRed(pixel(image, x, 4 + 34 + 10))) red += 1;
  assert.ok(red > (image.width - 40) * 0.6, `the column heads are red (${red} of ${image.width - 40} pixels)`);
});

test('the rival check window draws the player\'s card in the third slot', async () => {
  // Cards of 208 x 50 px, 8 px apart, from 4 px in: the third begins at 4 + 2 x 216.
  const left = 4 + 2 * 216;
  const geometry = windowGeometry(run.env, 'Halcyra rivals');
  const file = shotPath('desktop-rivals') || run.file('rivals.png');
  await waitUntil(() => {
    const image = captureArea(run.env, geometry, file);
    const [r, g, b] = pixel(image, left + 150, 4 + 10);
    return isRed(pixel(image, left + 6, 4 + 10)) && pixel(image, left + 120, 4).every((v) => v > 200) &&
      r < 60 && g < 60 && b < 60;
  }, 60000, 'the player\'s card (red position box, white outline, dark name block)', 500);
});
