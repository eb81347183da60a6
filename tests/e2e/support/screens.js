// Screenshots of the end-to-end tests: kept in $HC_SCREENSHOT_DIR when it is set (to look
// at them), else only taken where a test checks pixels. Desktop captures come from the X
// server (ImageMagick's import of the root window, so a compositor's output is what is
// captured); pixels are counted from the raw RGB bytes.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const DIR = process.env.HC_SCREENSHOT_DIR || '';

function shotPath(name) {
  if (!DIR) return null;
  fs.mkdirSync(DIR, { recursive: true });
  return path.join(DIR, `${name}.png`);
}

// The tower (#root) of a Chromium page.
async function saveShot(page, name) {
  const file = shotPath(name);
  if (file) await page.locator('#root').screenshot({ path: file });
}

// The geometry of the X window titled exactly `title`: { id, x, y, width, height }.
function windowGeometry(env, title) {
  const id = execFileSync('xdotool', ['search', '--name', `^${title}$`], { env, encoding: 'utf8' }).trim().split('\n')[0];
  const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env, encoding: 'utf8' });
  const value = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(shell)[1]);
  return { id, x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// The inner size of the X window titled `title`, { width, height }, or null while there is none.
function windowSize(env, title) {
  try {
    const g = windowGeometry(env, title);
    return { width: g.width, height: g.height };
  } catch (e) {
    return null;
  }
}

// Captures the screen area of `geometry` into `file` (PNG) and returns its pixels as RGB.
function captureArea(env, geometry, file) {
  const crop = `${geometry.width}x${geometry.height}+${geometry.x}+${geometry.y}`;
  execFileSync('import', ['-window', 'root', '-crop', crop, '+repage', file], { env });
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { env, maxBuffer: 64 << 20 });
  return { width: geometry.width, height: geometry.height, rgb };
}

// The desktop's own colour: one pixel near the top left corner, where no window lies.
function desktopColour(env, file) {
  const { rgb } = captureArea(env, { x: 2, y: 2, width: 1, height: 1 }, file);
  return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

// The [r, g, b] of the pixel at (x, y) of a captured image.
const pixel = (image, x, y) => { const i = (y * image.width + x) * 3; return [image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]]; };

// How much of an image is drawn over the desktop: the share of pixels whose colour differs
// from `background`, and the number of distinct colours (text edges give many).
function drawnOver(image, background) {
  const colours = new Set();
  let drawn = 0;
  for (let i = 0; i < image.rgb.length; i += 3) {
    const key = (image.rgb[i] << 16) | (image.rgb[i + 1] << 8) | image.rgb[i + 2];
    colours.add(key);
    if (key !== background) drawn += 1;
  }
  return { share: drawn / (image.rgb.length / 3), colours: colours.size };
}

module.exports = { DIR, shotPath, saveShot, windowGeometry, windowSize, captureArea, pixel, desktopColour, drawnOver };
