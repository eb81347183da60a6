  // ---------------------------------------------------------------------------------------
  // Translations
  // ---------------------------------------------------------------------------------------

  const STRINGS = Object.create(null);
  STRINGS.en = Object.create(null);
  STRINGS.en.tip_borderless = 'Run iRacing in <b>borderless windowed</b> mode so the overlays are drawn on top of the sim.';
  STRINGS.en.tip_edit = 'Press {key} to move overlays with the mouse and resize them with the wheel. Press it again to lock them.';

  function t(key) {
    const general = settings && isPlainObject(settings.general) ? settings.general : null;
    const lang = general && typeof general.language === 'string' ? general.language : 'en';
    const table = STRINGS[lang];
    if (table && typeof key === 'string') {
      const text = table[key];
      if (typeof text === 'string' && text !== '') return text;
    }
    return key;
  }

  function addStrings(lang, table) {
    if (!isObject(table)) return;
    const name = String(lang);
    if (!STRINGS[name]) STRINGS[name] = Object.create(null);
    const target = STRINGS[name];
    for (const k of Object.keys(table)) target[k] = table[k];
  }

  function translatePage(root) {
    const scope = root || window.document;
    if (!scope || typeof scope.querySelectorAll !== 'function') return;
    const own = (sel) => (typeof scope.matches === 'function' && scope.matches(sel) ? [scope] : []);
    for (const el of own('[data-t]').concat(Array.from(scope.querySelectorAll('[data-t]')))) {
      const text = t(el.getAttribute('data-t'));
      if (el.textContent !== text) el.textContent = text;
    }
    for (const el of own('[data-th]').concat(Array.from(scope.querySelectorAll('[data-th]')))) {
      const html = t(el.getAttribute('data-th'));
      if (el.innerHTML !== html) el.innerHTML = html;
    }
  }

