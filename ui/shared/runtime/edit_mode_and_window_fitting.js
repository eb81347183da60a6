  // ---------------------------------------------------------------------------------------
  // Edit mode, wheel scaling, window fitting, widget registration
  // ---------------------------------------------------------------------------------------

  let editFlag = false;
  let widgetId = null;
  let widgetRoot = null;
  let lastSizeSent = '';

  // Previews (embed mode in the overlay manager, browser mode on the test stage) show the
  // widget in a frame of a set size: a widget that draws larger than its frame is scaled
  // down to fit it whole rather than cut.
  const isFramed = !isDesktop && !isStream;

  function setEditMode(on) {
    editFlag = !!on;
    setBodyClass('edit-mode', editFlag);
  }

  function onMouseDown(ev) {
    if (!editFlag || !ev || ev.button !== 0 || !scriptBridgeDrag) return;
    fireAndForget(scriptBridgeDrag);
  }

  function onWheel(ev) {
    if (!editFlag || widgetId === null) return;
    const next = loadSettings();
    const section = hasOwn(next, widgetId) ? next[widgetId] : null;
    if (!isPlainObject(section)) return;
    let scale = toNumber(section.scale);
    if (!Number.isFinite(scale)) scale = 1;
    scale += (ev && ev.deltaY < 0) ? SCALE_STEP : -SCALE_STEP;
    scale = Math.min(SCALE_MAX, Math.max(SCALE_MIN, scale));
    section.scale = Math.round(scale * 100) / 100;
    saveSettings(next);
  }

  // The widget section's scale as a positive number (1 when it is missing or unusable).
  function widgetScale() {
    const section = widgetId !== null && hasOwn(settings, widgetId) ? settings[widgetId] : null;
    if (!isPlainObject(section)) return 1;
    const s = toNumber(section.scale);
    return Number.isFinite(s) && s > 0 ? s : 1;
  }

  // The scale the theme shows the widget at: its section's, 1 in the preview.
  function shownScale() {
    return isEmbed ? 1 : widgetScale();
  }

  // The scale at which content of w x h CSS px (measured at scale 1), drawn at `scale`,
  // fits a view of viewW x viewH with the fitting margin: `scale` itself when it fits or
  // when there is nothing to measure.
  function frameFitScale(w, h, viewW, viewH, scale) {
    if (!(w > 0 && h > 0 && viewW > FIT_MARGIN_PX && viewH > FIT_MARGIN_PX)) return scale;
    const fit = Math.min((viewW - FIT_MARGIN_PX) / w, (viewH - FIT_MARGIN_PX) / h);
    return fit < scale ? Math.floor(fit * 1000) / 1000 : scale;
  }

  function applyScale() {
    const root = window.document && window.document.documentElement;
    if (!root || !root.style) return;
    let scale = shownScale();
    const el = widgetRoot;
    if (isFramed && el) {
      scale = frameFitScale(Math.max(el.offsetWidth || 0, el.scrollWidth || 0), Math.max(el.offsetHeight || 0, el.scrollHeight || 0),
        window.innerWidth, window.innerHeight, scale);
    }
    if (root.style.getPropertyValue('--scale') !== String(scale)) root.style.setProperty('--scale', String(scale));
  }

  function fitWindow(el) {
    if (!scriptBridgeSetSize || !el) return;
    const s = widgetScale();
    const w = Math.ceil(Math.max(el.offsetWidth || 0, el.scrollWidth || 0) * s) + FIT_MARGIN_PX;
    const h = Math.ceil(Math.max(el.offsetHeight || 0, el.scrollHeight || 0) * s) + FIT_MARGIN_PX;
    const key = w + 'x' + h;
    if (key === lastSizeSent) return;
    lastSizeSent = key;
    fireAndForget(scriptBridgeSetSize, w, h);
  }

  function applyFont() {
    const root = window.document && window.document.documentElement;
    if (root && root.classList) root.classList.toggle('font-modern', settings.general.font === 'modern');
  }

  function fontFamily() {
    return settings.general.font === 'modern'
      ? "'Big Shoulders', 'Archivo', 'Segoe UI', sans-serif"
      : "'Archivo', 'Segoe UI', sans-serif";
  }

  function applyWidgetStyle() {
    applyFont();
    if (widgetId === null || !hasOwn(settings, widgetId) || !isPlainObject(settings[widgetId])) return;
    const root = window.document && window.document.documentElement;
    if (!root || !root.style) return;
    const section = settings[widgetId];
    applyScale();
    let opacity = toNumber(section.opacity);
    if (!Number.isFinite(opacity)) {
      const d = hasOwn(DEFAULTS, widgetId) ? DEFAULTS[widgetId].opacity : 100;
      opacity = typeof d === 'number' ? d : 100;
    }
    root.style.setProperty('--opacity', (opacity / 100).toFixed(2));
  }

  function widget(id, rootEl) {
    widgetId = id;
    widgetRoot = rootEl || null;
    applyWidgetStyle();
    onSettings(() => {
      applyWidgetStyle();
      lastSizeSent = '';
      translatePage();
    });
    translatePage();
    if (rootEl && typeof rootEl.appendChild === 'function') {
      const tag = window.document.createElement('div');
      tag.className = 'hc-edit-tag';
      tag.textContent = 'HALCYRA · ' + String(id).toUpperCase();
      rootEl.appendChild(tag);
    }
    if (isDesktop) window.setInterval(() => fitWindow(rootEl), FIT_INTERVAL_MS);
    if (isFramed && rootEl && typeof window.ResizeObserver === 'function') {
      new window.ResizeObserver(applyScale).observe(rootEl);
      window.addEventListener('resize', applyScale);
    }
    if (hasFlag('edit')) setEditMode(true);
  }

