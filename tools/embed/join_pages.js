// The front end as it ships, from its source folder. Two shipped files are written as one
// source file per module: the front-end folder's pages.json names, for each of them, its
// module files in the order they are joined (ui/shared/halcyra.js from ui/shared/runtime/,
// ui/settings/index.html from ui/settings/manager/). The join fills in the values that come
// from the application context (config/app.json): "@VERSION@" and "@STREAM_URL@".
//
// The one way from the sources to the shipped text: the embed step runs this script, and
// the tests and benchmarks that read ui/ from the source tree call it.
//
//   node join_pages.js list UI_DIR          a line for each joined file ("joined PATH") and for
//                                           each file they are made of ("source PATH", the
//                                           manifest too)
//   node join_pages.js write UI_DIR OUT_DIR writes each joined file below OUT_DIR
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const MANIFEST = 'pages.json';
const CONFIG_FILE = path.resolve(__dirname, '..', '..', 'config', 'app.json');

// "@NAME@" -> its value from the application context.
function generatedValues() {
  const config = JSON.parse(fs.readFileSync(CONFIG_FILE, 'utf8'));
  const names = config.run_environment;
  return {
    '@VERSION@': config.version,
    '@STREAM_URL@': 'http://' + names.stream_address + ':' + names.stream_port,
  };
}

const posix = (rel) => rel.split(path.sep).join('/');

// Every file below `dir` (relative, with forward slashes), without dot files.
function walk(dir, rel = '') {
  const out = [];
  for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const child = rel === '' ? entry.name : rel + '/' + entry.name;
    const full = path.join(dir, child);
    if (fs.statSync(full).isDirectory()) out.push(...walk(dir, child));
    else out.push(child);
  }
  return out.sort();
}

// The manifest as a Map (joined file -> its module files), checked: every module file is
// there and listed once, and every file in a module folder is listed (a module left out of
// the list would silently not ship).
function readManifest(uiDir) {
  const raw = JSON.parse(fs.readFileSync(path.join(uiDir, MANIFEST), 'utf8'));
  const manifest = new Map();
  const listed = new Set();
  const folders = new Set();
  for (const [joined, parts] of Object.entries(raw)) {
    if (!Array.isArray(parts) || parts.length === 0) throw new Error(MANIFEST + ': ' + joined + ' lists no files');
    if (fs.existsSync(path.join(uiDir, joined))) {
      throw new Error(MANIFEST + ': ' + joined + ' is joined from its modules, but is also a file of its own');
    }
    for (const part of parts) {
      if (listed.has(part)) throw new Error(MANIFEST + ': ' + part + ' is listed twice');
      if (!fs.existsSync(path.join(uiDir, part))) throw new Error(MANIFEST + ': ' + part + ' does not exist');
      listed.add(part);
      folders.add(path.posix.dirname(part));
    }
    manifest.set(joined, parts);
  }
  for (const folder of folders) {
    for (const file of walk(path.join(uiDir, folder))) {
      const part = folder + '/' + file;
      if (!listed.has(part)) throw new Error(MANIFEST + ': ' + part + ' is in a module folder but not listed');
    }
  }
  return manifest;
}

function fill(text, values) {
  let out = text;
  for (const [token, value] of Object.entries(values)) out = out.split(token).join(String(value));
  return out;
}

// The text of the joined file `joined` (as the manifest names it).
function joinPage(uiDir, joined, manifest = readManifest(uiDir)) {
  const parts = manifest.get(joined);
  if (!parts) throw new Error(MANIFEST + ' does not list ' + joined);
  const text = parts.map((part) => fs.readFileSync(path.join(uiDir, part), 'utf8')).join('');
  return fill(text, generatedValues());
}

// What the program serves at `rel` (a path below the front-end folder): the joined text,
// the file's bytes, or null where nothing ships (a module file, the manifest, no file).
function shippedFile(uiDir, rel) {
  const manifest = readManifest(uiDir);
  const key = posix(path.normalize(rel)).replace(/^\/+/, '');
  if (manifest.has(key)) return Buffer.from(joinPage(uiDir, key, manifest), 'utf8');
  if (key === MANIFEST) return null;
  for (const parts of manifest.values()) if (parts.includes(key)) return null;
  const file = path.join(uiDir, key);
  if (!fs.existsSync(file) || !fs.statSync(file).isFile()) return null;
  return fs.readFileSync(file);
}

function main(argv) {
  const [command, uiDir, outDir] = argv;
  const manifest = readManifest(uiDir);
  if (command === 'list') {
    const lines = ['source ' + MANIFEST];
    for (const [joined, parts] of manifest) lines.push('joined ' + joined, ...parts.map((part) => 'source ' + part));
    process.stdout.write(lines.join('\n') + '\n');
  } else if (command === 'write') {
    for (const joined of manifest.keys()) {
      const out = path.join(outDir, joined);
      fs.mkdirSync(path.dirname(out), { recursive: true });
      fs.writeFileSync(out, joinPage(uiDir, joined, manifest));
    }
  } else {
    throw new Error('usage: join_pages.js list UI_DIR | write UI_DIR OUT_DIR');
  }
}

if (require.main === module) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    process.stderr.write('join_pages: ' + e.message + '\n');
    process.exit(1);
  }
}

module.exports = { MANIFEST, readManifest, joinPage, shippedFile, generatedValues };
