'use strict';
// The setup cover in Chromium: when it shows (garage, the manager's preview, edit mode,
// "always") and when it fades out, the runtime's hiding while disconnected, its size, the
// user's own image filling it, and texts from the settings shown as text.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium, makeFrame, DISCONNECTED_FRAME_TEXT } = require('./support/stream_stage');
const { openWidget, openDemoWidget } = require('./support/widget_reader');

let browser;
before(async () => { browser = await launchChromium(); });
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
const garage = (inGarage) => ({ extra: { player: Object.assign(makeFrame().player, { inGarage }) } });

const openCover = (query = '?stream') =>
  openWidget(browser, { path: '/widgets/setupcover.html' + query, read: readCover, section: 'setupcover' });

const openDemo = (query, record) => openDemoWidget(browser, { path: '/widgets/setupcover.html' + query, read: readCover, record });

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
    const edit = await openCover('?stream&edit');
    try {
      assert.equal((await edit.frame({})).opacity, '1');
    } finally {
      await edit.close();
    }
  });

  test('the manager\'s preview: shown on the demo race, also while disabled', async () => {
    const preview = await openDemo('?embed', { setupcover: { enabled: false } });
    try {
      const { shown } = await preview.read();
      assert.equal(shown.display, 'block');
      assert.equal(shown.opacity, '1');
    } finally {
      await preview.close();
    }
  });

  test('a plain browser on the demo race: not in the garage, faded out; disabled: not displayed', async () => {
    const page = await openDemo('', null);
    try {
      assert.equal((await page.read()).shown.opacity, '0');
    } finally {
      await page.close();
    }
    const off = await openCover();
    try {
      off.settings({ enabled: false, always: true });
      assert.equal((await off.frame({})).display, 'none');
    } finally {
      await off.close();
    }
  });

  test('disconnected with "hide when disconnected": hidden by the runtime even with "always"', async () => {
    const cover2 = await openCover();
    try {
      cover2.settings({ always: true }, { hideWhenDisconnected: true });
      assert.equal((await cover2.frame({})).display, 'block');
      const hidden = await cover2.rawFrame(DISCONNECTED_FRAME_TEXT, false);
      assert.equal(hidden.display, 'none');
      cover2.settings({ always: true }, { hideWhenDisconnected: false });
      await cover2.frame({ extra: { connected: true } });
      const kept = await cover2.rawFrame(DISCONNECTED_FRAME_TEXT, false);
      assert.equal(kept.display, 'block');
      assert.equal(kept.opacity, '1');
    } finally {
      await cover2.close();
    }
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
    assert.equal(await cover.page.evaluate(() => window.__hit), undefined);
  });
});
