// The embedded fonts, images and texts under ui/assets/: exactly the listed files, images of
// the sizes the pages are drawn for, fonts of the weights and widths the style sheet and the
// asset list name them by.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const ASSETS = path.resolve(__dirname, "..", "..", "ui", "assets");

const IMAGES = [
  ["img/halcyra_logo.png", 1264, 385],
  ["img/hc_mark.png", 1151, 246],
  ["img/hc_mark_small.png", 460, 98],
  ["img/team_logo.png", 256, 256],
  ["icons/fastest_lap.png", 128, 128],
  ["tyres/tyre_s.png", 80, 80],
  ["tyres/tyre_m.png", 80, 80],
  ["tyres/tyre_h.png", 80, 80],
  ["tyres/tyre_i.png", 80, 80],
  ["tyres/tyre_w.png", 80, 80],
];

// [file, sfnt flavour, OS/2 weight class, OS/2 width class (5 = normal, 2 = condensed)]
const FONTS = [
  ["fonts/Archivo-Regular.ttf", "ttf", 400, 5],
  ["fonts/Archivo-SemiBold.ttf", "ttf", 600, 5],
  ["fonts/Archivo-Bold.ttf", "ttf", 700, 5],
  ["fonts/Archivo-ExtraBold.ttf", "ttf", 800, 5],
  ["fonts/Archivo_Condensed-Bold.ttf", "ttf", 700, 2],
  ["fonts/BigShoulders-Regular.ttf", "ttf", 400, 5],
  ["fonts/BigShoulders-Bold.ttf", "ttf", 700, 5],
  ["fonts/Inter-Regular.otf", "otf", 400, 5],
  ["fonts/Inter-SemiBold.otf", "otf", 600, 5],
  ["fonts/Inter-Bold.otf", "otf", 700, 5],
  ["fonts/Inter-ExtraBold.otf", "otf", 800, 5],
];

const TEXTS = [
  "fonts/licenses/BigShoulders-OFL.txt",
  "fonts/licenses/Inter-OFL.txt",
  "fonts/licenses/README.txt",
  "brands/README.txt",
];

function walk(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? walk(p) : [path.relative(ASSETS, p).split(path.sep).join("/")];
  });
}

// The tables of an sfnt font: tag → {offset, length}.
function sfntTables(buf) {
  const tables = {};
  const count = buf.readUInt16BE(4);
  for (let i = 0; i < count; i++) {
    const rec = 12 + i * 16;
    tables[buf.toString("latin1", rec, rec + 4)] = { offset: buf.readUInt32BE(rec + 8), length: buf.readUInt32BE(rec + 12) };
  }
  return tables;
}

test("the asset folders hold exactly the listed files", () => {
  const expected = [...IMAGES.map((i) => i[0]), ...FONTS.map((f) => f[0]), ...TEXTS].sort();
  assert.deepEqual(walk(ASSETS).sort(), expected);
});

test("images are 8-bit RGBA PNGs of their sizes, with transparency", () => {
  for (const [file, width, height] of IMAGES) {
    const buf = fs.readFileSync(path.join(ASSETS, file));
    assert.equal(buf.toString("latin1", 1, 4), "PNG", file);
    assert.equal(buf.toString("latin1", 12, 16), "IHDR", file);
    assert.deepEqual(
      { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), depth: buf[24], colour: buf[25] },
      { width, height, depth: 8, colour: 6 }, file);
  }
});

test("fonts are static faces of the weights and widths they are named for", () => {
  for (const [file, flavour, weight, width] of FONTS) {
    const buf = fs.readFileSync(path.join(ASSETS, file));
    const magic = buf.readUInt32BE(0);
    assert.equal(magic, flavour === "otf" ? 0x4f54544f : 0x00010000, `${file} flavour`);
    const tables = sfntTables(buf);
    assert.ok(tables["OS/2"], `${file} has no OS/2 table`);
    assert.equal(tables.fvar, undefined, `${file} is a variable font`);
    const os2 = tables["OS/2"].offset;
    assert.deepEqual({ weight: buf.readUInt16BE(os2 + 4), width: buf.readUInt16BE(os2 + 6) }, { weight, width }, file);
  }
});

test("the licence texts are the SIL Open Font License 1.1 under each font's copyright line", () => {
  for (const [file, copyright] of [
    ["fonts/licenses/BigShoulders-OFL.txt", /^Copyright 2019 The Big Shoulders Project Authors /],
    ["fonts/licenses/Inter-OFL.txt", /^Copyright 2016-2022 The Inter Project Authors /],
  ]) {
    const text = fs.readFileSync(path.join(ASSETS, file), "utf8");
    assert.match(text, copyright, file);
    assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/, file);
    for (const part of ["PREAMBLE", "DEFINITIONS", "PERMISSION & CONDITIONS", "TERMINATION", "DISCLAIMER"]) {
      assert.ok(text.includes(`\n${part}\n`), `${file} lacks ${part}`);
    }
    assert.doesNotMatch(text, /^ \.$/m, `${file} keeps Debian's continuation marks`);
  }
});
