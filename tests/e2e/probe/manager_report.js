// Test-only reporter of the overlay manager, never part of the program's front end. The
// test program halcyra-probe adds it to settings/index.html right after the runtime's
// scripts; it reports on the console, which the host prints on standard output
// (HALCYRA_CONSOLE_TO_STDOUT=1), as "[settings] log: ...":
//   "manager-layout {...}" whenever the sidebar, the options column or the Edit layout button
//     changed (at most once per animation frame): the page shown (its sidebar entry and
//     title), the button's text, the "Show overlay" switch and where the controls a desktop
//     test clicks lie in the window (CSS pixels of the page, which are the window's pixels
//     at scale 1): the sidebar entries and the top and bottom edges of the sidebar's scrolled
//     list (entries beyond them are hidden), the Edit layout button, the switch, the sliders and
//     the language choices;
//   "manager-preview {id, ms, frame, load, ready, prerun}" when the preview of a widget
//     chosen in the sidebar has drawn its first frame: ms from the click to the first
//     animation frame after the widget page handled its first frame (the page's frame is
//     drawn by then); frame, from the click to that handling; load, to the start of the
//     page's navigation; ready, to the start of its DOMContentLoaded handlers; prerun, how
//     long those handlers took (the frame source starts there, and with it the demo race
//     and its pre-run);
//   "manager-input {k, v, at}" for every input event of a slider: its value path, value and
//     the time (milliseconds since 1970, as performance.timeOrigin + now).
(function () {
  'use strict';
  if (!window.__HALCYRA__) return;
  const epoch = () => performance.timeOrigin + performance.now();
  const rect = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return r.width > 0 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), w: Math.round(r.width) } : null;
  };

  function layout() {
    const nav = {};
    for (const item of document.querySelectorAll('#nav [data-page]')) nav[item.getAttribute('data-page')] = rect(item);
    const ranges = {};
    for (const input of document.querySelectorAll('#opts input[type=range], #generalBox input[type=range]')) {
      ranges[input.getAttribute('data-k')] = Object.assign(rect(input) || {}, { value: input.value });
    }
    const languages = {};
    for (const button of document.querySelectorAll('#generalBox [data-k="general.language"] [data-v]')) {
      languages[button.getAttribute('data-v')] = rect(button);
    }
    const enable = document.querySelector('#opts [data-enable]');
    const edit = document.getElementById('editBtn');
    const selected = document.querySelector('#nav .item.sel');
    return {
      page: selected ? selected.getAttribute('data-page') : null,
      title: document.getElementById('pageTitle').textContent,
      edit: { text: edit.textContent, cls: edit.className, at: rect(edit) },
      enable: enable ? { id: enable.getAttribute('data-enable'), on: enable.checked, at: rect(enable.parentNode) } : null,
      nav,
      navBox: (({ top, bottom }) => ({ top: Math.round(top), bottom: Math.round(bottom) }))(document.getElementById('nav').getBoundingClientRect()),
      ranges,
      languages,
    };
  }

  let pending = false;
  let last = '';
  function report() {
    pending = false;
    const text = JSON.stringify(layout());
    if (text === last) return;
    last = text;
    console.log('manager-layout ' + text);
  }
  function soon() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(report);
  }

  // The first frame of the preview page that a sidebar click loads.
  function timePreview(id, clickedAt) {
    const frame = document.getElementById('pv');
    const wanted = '/widgets/' + id + '.html';
    const until = clickedAt + 20000;  // a page that is not there never draws
    const poll = () => {
      if (epoch() > until) return;
      let w = null;
      try { w = frame.contentWindow; } catch (e) { w = null; }
      const ready = w && w.location && w.location.pathname === wanted && w.HC && typeof w.HC.onFrame === 'function';
      if (!ready) { requestAnimationFrame(poll); return; }
      let done = false;
      w.HC.onFrame(() => {
        if (done) return;
        done = true;
        const handled = epoch();
        w.requestAnimationFrame(() => {
          const nav = w.performance.getEntriesByType('navigation')[0];
          const since = (t) => Math.round(w.performance.timeOrigin + t - clickedAt);
          console.log('manager-preview ' + JSON.stringify({ id, ms: Math.round(epoch() - clickedAt),
            frame: Math.round(handled - clickedAt), load: nav ? since(nav.startTime) : null,
            ready: nav ? since(nav.domContentLoadedEventStart) : null,
            prerun: nav ? Math.round(nav.domContentLoadedEventEnd - nav.domContentLoadedEventStart) : null }));
        });
      });
    };
    poll();
  }

  document.addEventListener('DOMContentLoaded', () => {
    const observer = new MutationObserver(soon);
    for (const id of ['nav', 'opts', 'editBtn', 'pageTitle']) {
      observer.observe(document.getElementById(id), { childList: true, subtree: true, attributes: true, characterData: true });
    }
    document.getElementById('nav').addEventListener('click', (ev) => {
      const item = ev.target.closest('[data-page]');
      if (!item) return;
      const id = item.getAttribute('data-page');
      const frame = document.getElementById('pv');
      if (frame.getAttribute('data-id') !== id) timePreview(id, epoch());
    }, true);
    document.addEventListener('input', (ev) => {
      const el = ev.target;
      if (el.type !== 'range') return;
      console.log('manager-input ' + JSON.stringify({ k: el.getAttribute('data-k'), v: Number(el.value), at: epoch() }));
    }, true);
    document.addEventListener('change', soon, true);
    window.addEventListener('resize', soon);
    document.getElementById('nav').addEventListener('scroll', soon);
    soon();
  });
})();
