  // ---------------------------------------------------------------------------------------
  // window.HC
  // ---------------------------------------------------------------------------------------

  const HC = {
    VERSION,
    AUTHOR,
    AUTHOR_URL,
    openUrl,
    DEFAULTS,
    fmt,
    get widgetId() { return widgetId; },
    get settings() { return settings; },
    saveSettings,
    loadSettings,
    onSettings,
    onFrame: onPageFrame,
    onWidgetFrame,
    FRAME_GAP_MS,
    get frame() { return lastFrame; },
    fitWindow,
    isDesktop,
    isEmbed,
    isStream,
    STREAM_URL,
    pushStreamSettings,
    invoke,
    widget,
    t,
    fontFamily,
    applyFont,
    addStrings,
    translatePage,
    brandOf,
    logoHtml,
    logoFallback,
    tyreHtml,
    irChanges,
    pitTracker,
    COLUMNS,
    columnOrder,
    columnOn,
    licence,
    fastestBadge,
    mateMark,
    teamTag,
    esc,
    isMulticlass,
    sof,
    INFO_ITEMS,
    infoItem,
    itemsWriter,
    stintTimer,
    shade,
    ink,
    playerCar,
    relativeSeconds,
    relativeMetres,
    isNum,
    toNumber,
    positive,
    UNITS,
    SESSION_FLAGS,
    changeWriter,
    neededWidth,
    timingTable,
    tableCell,
    elements,
    showRoot,
    onFontsLoaded,
    testHook,
    driverInputs,
    canvasPainter,
  };

  // Script start: listeners, font requests, the global, and the frame source once the
  // document has been parsed.
  window.addEventListener('storage', (ev) => {
    if (!ev || ev.key !== SETTINGS_KEY) return;
    settings = loadSettings();
    settingsReplaced();
  });
  if (window.document && typeof window.document.addEventListener === 'function') {
    window.document.addEventListener('mousedown', onMouseDown);
    window.document.addEventListener('wheel', onWheel, { passive: true });
  }
  try {
    const fonts = window.document && window.document.fonts;
    if (fonts && typeof fonts.load === 'function') {
      for (const family of ['Archivo', 'Big Shoulders']) {
        for (const weight of [400, 600, 700, 800]) {
          const p = fonts.load(weight + ' 16px "' + family + '"');
          if (p && typeof p.then === 'function') p.then(null, () => {});
        }
      }
    }
  } catch (e) { /* fonts are only asked for ahead of time */ }

  window.HC = HC;

  if (isObject(window.__HC_TEST__)) {
    const hook = window.__HC_TEST__;
    Object.assign(hook, { deepMerge, createDemo, speedAt, speedAtDirect, demoWanted, safeColor, readable, normName });
    Object.defineProperties(hook, {
      demoRunning: { get: () => demoRunning, enumerable: true },
      liveConnected: { get: () => liveConnected, enumerable: true },
      editMode: { get: () => editFlag, enumerable: true },
    });
  }

  if (window.document && window.document.readyState === 'loading') {
    window.document.addEventListener('DOMContentLoaded', startFrameSource);
  } else {
    window.setTimeout(startFrameSource, 0);
  }
})();
