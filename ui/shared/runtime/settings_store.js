  // ---------------------------------------------------------------------------------------
  // Settings record and store
  // ---------------------------------------------------------------------------------------

  function browserLanguage() {
    let tag = '';
    try { tag = String((window.navigator && window.navigator.language) || '').toLowerCase(); } catch (e) { tag = ''; }
    if (tag === '') tag = 'en';
    if (tag.startsWith('es')) return 'es';
    if (tag.startsWith('pt')) return 'pt';
    return 'en';
  }

  function widgetSection(enabled, opacity, rest) {
    return Object.assign({ enabled, scale: 1, opacity }, rest);
  }

  function deepFreeze(v) {
    if (isObject(v)) {
      Object.freeze(v);
      for (const k of Object.keys(v)) deepFreeze(v[k]);
    }
    return v;
  }

  const DEFAULTS = deepFreeze({
    general: {
      language: browserLanguage(),
      units: 'metric',
      speedUnit: 'kmh',
      font: 'basic',
      hideWhenDisconnected: true,
      demoWhenDisconnected: false,
      startWithWindows: false,
      editHotkey: 'Ctrl+Shift+G',
    },
    standings: widgetSection(true, 92, {
      maxRows: 20,
      fixedTop: 3,
      otherClassRows: 3,
      gapMode: 'auto',
      nameFormat: 'initial',
      classFilter: 'grouped',
      columns: ['pos', 'chg', 'num', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pits', 'gap'],
      rowStyle: 'striped',
      showCarNumber: true,
      showCarLogo: true,
      logoStyle: 'white',
      licenseStyle: 'cell',
      fastestLap: 'name',
      showPosChange: true,
      showTyre: true,
      showLicense: true,
      showIRating: true,
      showIRChange: false,
      showLastLap: false,
      showBestLap: false,
      showPitStops: true,
      overtakeAnimation: true,
      headerItems: ['laps', 'time', 'trackTemp', 'cars'],
    }),
    relative: widgetSection(true, 92, {
      carsAhead: 4,
      carsBehind: 4,
      nameFormat: 'initial',
      columns: ['pos', 'num', 'brand', 'driver', 'tyre', 'lic', 'ir', 'irc', 'last', 'best', 'pits', 'rel'],
      rowStyle: 'striped',
      showCarNumber: true,
      showCarLogo: true,
      logoStyle: 'white',
      licenseStyle: 'cell',
      fastestLap: 'name',
      showTyre: true,
      showLicense: true,
      showIRating: true,
      showIRChange: true,
      showLastLap: true,
      showBestLap: false,
      showPitStops: false,
      headerItems: ['sof', 'delta'],
      footerItems: ['laps', 'stint', 'time', 'incidents'],
    }),
    telemetry: widgetSection(true, 92, {
      showInputs: true,
      showPedals: true,
      showPedalPercent: false,
      showClutch: false,
      wheelImage: '',
      showWheel: true,
      traceSeconds: 5,
    }),
    radar: widgetSection(true, 90, {
      range: 8,
      warnColor: '#FF9900',
      dangerColor: '#FF1E1E',
      dangerDistance: 2,
      barWidth: 8,
      barGap: 180,
    }),
    wind: widgetSection(true, 95, {
      showUnit: false,
      decimals: true,
      glow: true,
      reference: 'car',
      arrow: 'to',
      color: '#2EF2A0',
    }),
    fuel: widgetSection(true, 92, {
      safetyLaps: 1,
      averageLaps: 5,
      decimals: 2,
      rowStyle: 'striped',
    }),
    inputs: widgetSection(false, 92, {
      barWidth: 170,
      showClutch: false,
      showSteering: true,
      showPercent: true,
    }),
    inputgraph: widgetSection(false, 85, {
      width: 320,
      height: 96,
      traceSeconds: 6,
      showClutch: false,
    }),
    tyres: widgetSection(false, 92, {
      showTemps: true,
      showPressure: true,
      pressureUnit: 'kpa',
    }),
    flags: widgetSection(true, 95, {
      showBlue: true,
      showGreen: true,
      animate: true,
    }),
    pitstop: widgetSection(false, 92, {
      onlyInPits: true,
    }),
    session: widgetSection(false, 92, {
      rowStyle: 'striped',
      rows: ['time', 'laps', 'position', 'bestLap', 'lastLap', 'trackTemp', 'airTemp', 'sof', 'incidents'],
    }),
    rivals: widgetSection(false, 95, {
      ahead: 2,
      behind: 1,
      layout: 'horizontal',
    }),
    h2h: widgetSection(false, 95, {
      target: 'auto',
      laps: 4,
    }),
    setupcover: widgetSection(true, 100, {
      width: 960,
      height: 540,
      text: '',
      image: '',
      always: false,
    }),
    mates: [],
    teams: [],
    calc: {
      raceType: 'time',
      minutes: 60,
      laps: 30,
      lapTime: '1:50.500',
      fuelPerLap: 2.85,
      tank: 120,
      formation: true,
      formationPct: 70,
      margin: 1,
      pitLoss: 60,
    },
  });

  // A deep copy of a value taken from the defaults (or from a stored record).
  function copyValue(v) {
    if (Array.isArray(v)) return v.map(copyValue);
    if (isObject(v)) {
      const out = {};
      for (const k of Object.keys(v)) setOwn(out, k, copyValue(v[k]));
      return out;
    }
    return v;
  }

  // The merge of a stored record (or section) over the defaults: the defaults' members
  // first, in their order, then any stored member the defaults lack. Plain objects of the
  // base merge recursively; every other stored value replaces the default whole.
  function deepMerge(base, extra) {
    const out = {};
    for (const k of Object.keys(base)) setOwn(out, k, copyValue(base[k]));
    if (!isObject(extra)) return out;
    for (const k of Object.keys(extra)) {
      const b = hasOwn(base, k) ? base[k] : undefined;
      if (isPlainObject(b)) setOwn(out, k, deepMerge(b, extra[k]));
      else setOwn(out, k, extra[k]);
    }
    return out;
  }

  // A whole record over the defaults. A stored record that is no plain object (null, a
  // number, a text or an array) counts as empty.
  function mergeRecord(stored) {
    return deepMerge(DEFAULTS, isPlainObject(stored) ? stored : {});
  }

  function storage() {
    try { return window.localStorage || null; } catch (e) { return null; }
  }

  function loadSettings() {
    let stored = {};
    try {
      const st = storage();
      const text = st ? st.getItem(SETTINGS_KEY) : null;
      if (typeof text === 'string' && text !== '') stored = JSON.parse(text);
    } catch (e) {
      stored = {};
    }
    return mergeRecord(stored);
  }

  function writeSettings(record) {
    try {
      const st = storage();
      if (st) st.setItem(SETTINGS_KEY, JSON.stringify(record));
    } catch (e) { /* a failing write is ignored */ }
  }

  let settings = loadSettings();
  const settingsListeners = [];

  // The record has been replaced: the runtime's own reaction, then every listener in
  // registration order (unprotected: an error stops the rest and reaches the caller).
  function settingsReplaced() {
    ensureDemoWhenWanted();
    for (const fn of settingsListeners.slice()) fn(settings);
  }

  function saveSettings(next) {
    settings = mergeRecord(next);
    writeSettings(settings);
    settingsReplaced();
    pushStreamSettings();
  }

  function onSettings(fn) {
    if (typeof fn === 'function') settingsListeners.push(fn);
  }

