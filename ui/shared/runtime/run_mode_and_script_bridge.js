  // ---------------------------------------------------------------------------------------
  // Run mode and the script bridge
  // ---------------------------------------------------------------------------------------

  // Query flags of the page address, tested for presence only.
  const queryFlags = (function () {
    const flags = new Set();
    let search = '';
    try { search = String((window.location && window.location.search) || ''); } catch (e) { search = ''; }
    for (const part of search.replace(/^\?/, '').split('&')) {
      if (part === '') continue;
      let name = part.split('=')[0].replace(/\+/g, ' ');
      try { name = decodeURIComponent(name); } catch (e) { /* keep it as written */ }
      flags.add(name);
    }
    return flags;
  })();
  const hasFlag = (name) => queryFlags.has(name);

  const pageProtocol = (function () {
    try { return String((window.location && window.location.protocol) || ''); } catch (e) { return ''; }
  })();

  const isEmbed = hasFlag('embed');
  const scriptBridge = (!isEmbed && isObject(window.__HALCYRA__)) ? window.__HALCYRA__ : null;
  const isDesktop = scriptBridge !== null;
  const isStream = !isDesktop && !isEmbed && (pageProtocol === 'http:' || pageProtocol === 'https:') && hasFlag('stream');

  function scriptBridgeFn(group, name) {
    if (!scriptBridge) return null;
    const g = scriptBridge[group];
    if (!isObject(g) || typeof g[name] !== 'function') return null;
    return g[name].bind(g);
  }
  const scriptBridgeInvoke = scriptBridgeFn('core', 'invoke');
  const scriptBridgeListen = scriptBridgeFn('event', 'listen');
  const scriptBridgeDrag = scriptBridgeFn('window', 'startDragging');
  const scriptBridgeSetSize = scriptBridgeFn('window', 'setSize');
  const scriptBridgeOpenUrl = scriptBridgeFn('opener', 'openUrl');

  // Calls a script bridge operation whose result nobody waits for; failures are ignored.
  function fireAndForget(fn, ...args) {
    try {
      const p = fn(...args);
      if (p && typeof p.then === 'function') p.then(null, () => {});
    } catch (e) { /* ignored */ }
  }

  function pushStreamSettings() {
    if (!scriptBridgeInvoke) return;
    let json;
    try { json = JSON.stringify(settings); } catch (e) { return; }  // a record that cannot be written
    fireAndForget(scriptBridgeInvoke, 'push_settings', { json });
  }

  function invoke(cmd, args) {
    if (!scriptBridgeInvoke) return Promise.resolve(null);
    try {
      return Promise.resolve(scriptBridgeInvoke(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function openUrl(url) {
    if (scriptBridgeOpenUrl) {
      try { return scriptBridgeOpenUrl(url); } catch (e) { return Promise.reject(e); }
    }
    try { window.open(url, '_blank', 'noopener'); } catch (e) { /* nothing to open with */ }
    return undefined;
  }

