'use strict';
// The setup cover in Chromium: when it shows (garage, the manager's preview, edit mode,
// "always") and when it fades out, the runtime's hiding while disconnected, its size, the
// user's own image filling it, and texts from the settings shown as text.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./support/browser');
const { makeFrame } = require('./support/stream_stage');
const { openWidget, closing } = require('./support/widget_page');

let browser;
before(async () => { browser = await launch(); });
after(async () => { if (browser) await browser.close(); });

// What the cover shows, as drawn.
function readCover() {
  const root = document.getElementById('root');
  const box = (el) => { const r = el.getBoundingClientRect(); return [r.width, r.height].map(Math.round); };
  const shown = (el) => getComputedStyle(el).display !== 'none';
  const logo = document.getElementById('logo');
  return {
    display: getComputedStyle(root).display,
    opacity: root.style.opacity,
    custom: root.classList.contains('custom'),
    size: box(root),
    logo: logo.getAttribute('src'),
    logoSize: box(logo),
    fit: getComputedStyle(logo).objectFit,
    text: shown(document.getElementById('text')) ? document.getElementById('text').textContent : null,
    sub: shown(document.getElementById('sub')) ? document.getElementById('sub').textContent : null,
    elements: document.querySelectorAll('#text *, #sub *').length,
  };
}

// Frame options with the player in the garage or on track.
const garage = (inGarage) => ({ root: { player: Object.assign(makeFrame().player, { inGarage }) } });

const PAGE_VIEWPORT = { width: 1000, height: 700 };
const openCover = (query = '?stream') =>
  openWidget(browser, 'setupcover', { query, read: readCover, viewport: PAGE_VIEWPORT, deviceScaleFactor: 1 });

const openDemo = (query, record) => openWidget(browser, 'setupcover', { query, read: readCover, record, viewport: PAGE_VIEWPORT, deviceScaleFactor: 1 });

describe('shown or faded out', () => {
  const cases = [
    { name: 'on track: faded out', garage: false, opacity: '0' },
    { name: 'in the garage: shown', garage: true, opacity: '1' },
    { name: 'on track with "always": shown', garage: false, settings: { always: true }, opacity: '1' },
    { name: '"always" must be true, not a text', garage: false, settings: { always: 'true' }, opacity: '0' },
    { name: 'in the garage, back on track: faded out again', garage: false, opacity: '0' },
  ];
  let cover;
  before(async () => { cover = await openCover(); });
  after(async () => { await cover.close(); });
  for (const c of cases) {
    test(c.name, async () => {
      cover.settings(c.settings || {});
      const shown = await cover.frame(garage(c.garage));
      assert.equal(shown.display, 'block');
      assert.equal(shown.opacity, c.opacity);
      assert.deepEqual(shown.size, [960, 540], 'it keeps its place faded out too');
    });
  }

  test('edit mode (the page address asks for it): shown on track', async () => {
    await closing(openCover('?stream&edit'), async (edit) => {
      assert.equal((await edit.frame({})).opacity, '1');
    });
  });

  test('the manager\'s preview: shown on the demo race, also while disabled', async () => {
    await closing(openDemo('?embed', { setupcover: { enabled: false } }), async (preview) => {
      const shown = await preview.read();
      assert.equal(shown.display, 'block');
      assert.equal(shown.opacity, '1');
    });
  });

  test('a plain browser on the demo race: not in the garage, faded out; disabled: not displayed', async () => {
    await closing(openDemo('', null), async (page) => {
      assert.equal((await page.read()).opacity, '0');
    });
    await closing(openCover(), async (off) => {
      off.settings({ enabled: false, always: true });
      assert.equal((await off.frame({})).display, 'none');
    });
  });

  test('disconnected with "hide when disconnected": hidden by the runtime even with "always"', async () => {
    await closing(openCover(), async (cover2) => {
      cover2.settings({ always: true }, { hideWhenDisconnected: true });
      assert.equal((await cover2.frame({})).display, 'block');
      const hidden = await cover2.disconnected();
      assert.equal(hidden.display, 'none');
      cover2.settings({ always: true }, { hideWhenDisconnected: false });
      await cover2.frame({ root: { connected: true } });
      const kept = await cover2.disconnected();
      assert.equal(kept.display, 'block');
      assert.equal(kept.opacity, '1');
    });
  });
});

describe('look', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwHwQZGBgAHdIF+09UVO8AAAAASUVORK5CYII=';
  let cover;
  before(async () => { cover = await openCover(); });
  after(async () => { await cover.close(); });

  test('the default: logo, "SETUP HIDDEN" and the subtitle, in the chosen language', async () => {
    cover.settings({ always: true });
    const en = await cover.frame({});
    assert.deepEqual([en.custom, en.logo, en.text, en.sub], [false, '../assets/img/halcyra_logo.png', 'SETUP HIDDEN', 'Back on track in a moment']);
    cover.settings({ always: true }, { language: 'es' });
    const es = await cover.frame({});
    assert.deepEqual([es.text, es.sub], ['SETUP OCULTO', 'Volvemos a pista en un momento']);
  });

  test('its size comes from the settings; a size that is no number keeps the default', async () => {
    cover.settings({ always: true, width: 640, height: 360 });
    assert.deepEqual((await cover.frame({})).size, [640, 360]);
    cover.settings({ always: true, width: '1e9', height: null });
    assert.deepEqual((await cover.frame({})).size, [960, 540]);
  });

  test('the user\'s image fills the whole cover, cropped, without text; removing it brings the logo back', async () => {
    cover.settings({ always: true, image: PNG, text: 'Not shown' });
    const custom = await cover.frame({});
    assert.equal(custom.custom, true);
    assert.equal(custom.logo, PNG);
    assert.deepEqual(custom.logoSize, [960, 540]);
    assert.equal(custom.fit, 'cover');
    assert.equal(custom.text, null);
    assert.equal(custom.sub, null);
    cover.settings({ always: true, image: '' });
    const back = await cover.frame({});
    assert.equal(back.custom, false);
    assert.equal(back.logo, '../assets/img/halcyra_logo.png');
    assert.equal(back.fit, 'contain');
    assert.equal(back.text, 'SETUP HIDDEN');
  });

  test('a text holding markup is shown as text', async () => {
    const text = '<img src=x onerror="window.__hit=1"><b>BRB</b> &amp;';
    cover.settings({ always: true, text });
    const shown = await cover.frame({});
    assert.equal(shown.text, text);
    assert.equal(shown.elements, 0);
  });
});
