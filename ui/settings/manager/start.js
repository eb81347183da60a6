  // ===========================================================================================
  // Start
  // ===========================================================================================

  function start() {
    // The maker's links and the version texts.
    for (const id of ['author', 'author2']) {
      const link = $(id);
      if (!link) continue;
      link.textContent = HC.AUTHOR;
      link.setAttribute('data-url', HC.AUTHOR_URL);
    }
    for (const id of ['ver', 'aboutVer']) {
      const el = $(id);
      if (el) el.textContent = 'v' + HC.VERSION;
    }

    // The manager's texts; the catalogue and the form engine are the constants above.
    registerTexts(MANAGER_TEXTS);
    page = 'standings';

    // The handlers of the navigation, the overlay forms, the stream list and each page's own.
    nav.addEventListener('click', (ev) => {
      const item = ev.target instanceof Element ? ev.target.closest('[data-page]') : null;
      if (item) go(item.getAttribute('data-page'));
    });
    opts.addEventListener('change', (ev) => {
      const id = ev.target.getAttribute('data-enable');
      if (id) showOverlay(id, ev.target.checked);
    });
    opts.addEventListener('click', (ev) => {
      if (ev.target instanceof Element && ev.target.closest('#resetBtn') && OVERLAY_BY_ID.has(page)) resetWidget(page);
    });
    bindForm(opts);
    window.addEventListener('resize', layoutPreview);
    bindForm(generalBox);
    streamList.addEventListener('click', onStreamClick);
    for (const setup of PAGE_SETUPS) setup();

    // A press on a control never starts moving the window in edit mode (the runtime's
    // press handler on the document does), so every control keeps working while it is on.
    $('app').addEventListener('mousedown', (ev) => {
      if (ev.target instanceof Element && ev.target.closest('button, input, select, textarea, label, a, [draggable="true"]')) {
        ev.stopPropagation();
      }
    });

    // Frame listeners: the status and session box; the manager itself never hides.
    HC.onFrame(onFrameStatus);
    HC.onFrame(() => {
      if (document.body.classList.contains('hc-hidden')) document.body.classList.remove('hc-hidden');
    });

    // The edit-layout button, and the edit mode as the program announces it.
    showEdit(false);
    editBtn.addEventListener('click', () => {
      showEdit(!editing);
      fire('set_edit_mode', { enabled: editing });
    });
    const scriptBridge = HC.isDesktop ? window.__HALCYRA__ : null;
    if (scriptBridge && scriptBridge.event && typeof scriptBridge.event.listen === 'function') {
      Promise.resolve(scriptBridge.event.listen('edit-mode', (ev) => showEdit(!!(ev && ev.payload)))).then(null, () => {});
    }

    // Links that carry an address open in the browser.
    document.addEventListener('click', (ev) => {
      const link = ev.target instanceof Element ? ev.target.closest('a[data-url]') : null;
      if (!link) return;
      ev.preventDefault();
      Promise.resolve(HC.openUrl(link.getAttribute('data-url'))).then(null, () => {});
    });

    // The first render, the page the address asks for, and the record for the stream pages.
    try {
      renderAll();
      const wanted = fragment();
      if (wanted !== '') go(wanted);
    } finally {
      HC.pushStreamSettings();
    }
  }

  PAGE_RENDERERS.set('stream', renderStream);
  PAGE_RENDERERS.set('general', renderGeneral);

  if (window.__HC_TEST__ && typeof window.__HC_TEST__ === 'object') {
    window.__HC_TEST__.manager = {
      OVERLAYS, PAGES, GENERAL, APPEARANCE, LOOK, SWATCHES, SPEED_UNIT, MANAGER_TEXTS, FORM_LISTS,
      findOpt, control, optRow, formHtml, bindForm, setValue, go, renderAll, renderNav, renderOpts, renderGeneral, layoutPreview, streamUrl,
      get page() { return page; },
      get editing() { return editing; },
    };
  }

  start();
})();
