// The pages written as one source file per module (ui/pages.json): what the join makes of a
// small front-end folder and of ui/ itself, the manifest refusing a module folder it does not
// account for, and the build embedding exactly the joined text.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { MANIFEST, readManifest, joinPage, shippedFile, generatedValues } = require('../../tools/embed/join_pages');

const ROOT = path.resolve(__dirname, '..', '..');
const UI = path.join(ROOT, 'ui');
const CONFIG = JSON.parse(fs.readFileSync(path.join(ROOT, 'config', 'app.json'), 'utf8'));

// A front-end folder of `files` (relative path -> text), removed after `fn`.
function withFolder(files, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hc-pages-'));
  try {
    for (const [rel, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
      fs.writeFileSync(path.join(dir, rel), text);
    }
    return fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const SMALL = {
  [MANIFEST]: JSON.stringify({ 'js/page.js': ['js/page/one.js', 'js/page/two.js'] }),
  'js/page/one.js': "const VERSION = '@VERSION@';\n",
  'js/page/two.js': "const URL = '@STREAM_URL@';\n",
  'js/other.js': 'other\n',
};

describe('joining a front-end folder', () => {
  it('joins the module files in the listed order and fills in the application context', () => {
    withFolder(SMALL, (dir) => {
      const url = 'http://' + CONFIG.run_environment.stream_address + ':' + CONFIG.run_environment.stream_port;
      const joined = "const VERSION = '" + CONFIG.version + "';\nconst URL = '" + url + "';\n";
      assert.equal(joinPage(dir, 'js/page.js'), joined);
      assert.equal(shippedFile(dir, 'js/page.js').toString('utf8'), joined);
      assert.equal(shippedFile(dir, 'js/other.js').toString('utf8'), 'other\n');
      for (const unshipped of ['js/page/one.js', MANIFEST, 'js/none.js']) assert.equal(shippedFile(dir, unshipped), null, unshipped);
    });
  });

  for (const c of [
    { name: 'a module file left out of the list', change: { 'js/page/three.js': 'left out\n' }, error: /js\/page\/three\.js is in a module folder but not listed/ },
    { name: 'a listed file that is not there', change: { [MANIFEST]: JSON.stringify({ 'js/page.js': ['js/page/one.js', 'js/page/gone.js'] }) }, error: /gone\.js does not exist/ },
    { name: 'a file listed twice', change: { [MANIFEST]: JSON.stringify({ 'js/page.js': ['js/page/one.js', 'js/page/one.js'] }) }, error: /listed twice/ },
    { name: 'a joined file that is also a file of its own', change: { 'js/page.js': 'stale\n' }, error: /also a file of its own/ },
    { name: 'a joined file with no modules', change: { [MANIFEST]: JSON.stringify({ 'js/page.js': [] }) }, error: /lists no files/ },
  ]) {
    it('refuses ' + c.name, () => {
      withFolder(Object.assign({}, SMALL, c.change), (dir) => {
        assert.throws(() => readManifest(dir), c.error);
        assert.throws(() => shippedFile(dir, 'js/other.js'), c.error);
      });
    });
  }
});

describe('the front end of the program', () => {
  it('ships the page runtime and the overlay manager joined from module folders that hold only listed files, each with the values of config/app.json', () => {
    const manifest = readManifest(UI);
    assert.deepEqual([...manifest.keys()].sort(), ['settings/index.html', 'shared/halcyra.js']);
    const runtime = joinPage(UI, 'shared/halcyra.js');
    assert.match(runtime, new RegExp("\\n  const VERSION = '" + CONFIG.version.replace(/\./g, '\\.') + "';\\n"));
    assert.ok(runtime.includes("\n  const STREAM_URL = '" + generatedValues()['@STREAM_URL@'] + "';\n"));
    for (const joined of manifest.keys()) assert.doesNotMatch(joinPage(UI, joined), /@[A-Z_]+@/, joined);
  });

  it('the build embeds the joined text of each joined file and none of their module files', { skip: !process.env.HC_BINARY_DIR }, () => {
    const manifest = readManifest(UI);
    const list = fs.readFileSync(path.join(process.env.HC_BINARY_DIR, 'generated', 'bundles', 'hc_bundle_ui.files'), 'utf8')
      .split('\n').filter((l) => l !== '').map((l) => l.split('\t'));
    const embedded = new Map(list.map(([key, file]) => [key, file || path.join(UI, key)]));
    for (const [joined, parts] of manifest) {
      assert.ok(embedded.has(joined), joined + ' is embedded');
      assert.equal(fs.readFileSync(embedded.get(joined), 'utf8'), joinPage(UI, joined), joined);
      for (const part of parts) assert.ok(!embedded.has(part), part + ' is not embedded');
    }
    assert.ok(!embedded.has(MANIFEST));
  });
});
