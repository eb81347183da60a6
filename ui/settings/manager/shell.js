  // ===========================================================================================
  // Shell: sidebar, navigation, status, Edit layout, links, language
  // ===========================================================================================

  // The enabled dots' glow and ring. The view paints the bounds of all it has to repaint at
  // once, so each step of a dot repaints the page from the sidebar to the live preview beside
  // it: dots stepping with every display frame took the widget windows about a third of
  // their frames. So the keyframes are the same curves (the glow eased in and out over its
  // 2 s cycle, the ring eased out over 70 % of it) sampled LIGHT_STEPS_PER_S times a second,
  // each sample held until the next (the rules above step at the keyframes); the rate puts
  // a sample on each of the curves' own keyframes (0, 50, 70, 100 %).
  const LIGHT_CYCLE_S = 2;
  const LIGHT_STEPS_PER_S = 15;

  // The CSS easing cubic-bezier(x1, y1, x2, y2) as a function of the time fraction.
  function cubicBezier(x1, y1, x2, y2) {
    const curve = (a, b, u) => 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u;
    return (x) => {
      let lo = 0;
      let hi = 1;
      for (let i = 0; i < 32; i++) {
        const mid = (lo + hi) / 2;
        if (curve(x1, x2, mid) < x) lo = mid;
        else hi = mid;
      }
      return curve(y1, y2, (lo + hi) / 2);
    };
  }
  const EASE_IN_OUT = cubicBezier(0.42, 0, 0.58, 1);
  const EASE_OUT = cubicBezier(0, 0, 0.58, 1);

  // One @keyframes rule: `stops` are [offset, values] pairs from 0 to 1, eased by `ease`
  // between neighbours as CSS eases between keyframes; `declare` writes a sample's values.
  function lightKeyframes(name, stops, ease, declare) {
    const samples = LIGHT_CYCLE_S * LIGHT_STEPS_PER_S;
    let rule = '@keyframes ' + name + ' {';
    for (let k = 0; k <= samples; k++) {
      const at = k / samples;
      let i = 0;
      while (i < stops.length - 2 && at > stops[i + 1][0]) i++;
      const [from, a] = stops[i];
      const [to, b] = stops[i + 1];
      const eased = ease(Math.min(1, (at - from) / (to - from)));
      rule += ' ' + (at * 100).toFixed(3) + '% { ' + declare(a.map((v, j) => v + (b[j] - v) * eased)) + ' }';
    }
    return rule + ' }';
  }

  const lightStyle = document.createElement('style');
  lightStyle.textContent = [
    lightKeyframes('hcGlow', [[0, [4, 0.5]], [0.5, [10, 0.95]], [1, [4, 0.5]]], EASE_IN_OUT,
      ([blur, alpha]) => 'box-shadow: 0 0 ' + blur.toFixed(2) + 'px rgba(var(--accent-rgb), ' + alpha.toFixed(3) + ');'),
    lightKeyframes('hcPulse', [[0, [1, 0.7]], [0.7, [2.8, 0]], [1, [2.8, 0]]], EASE_OUT,
      ([scale, opacity]) => 'transform: scale(' + scale.toFixed(3) + '); opacity: ' + opacity.toFixed(3) + ';'),
  ].join('\n');
  document.head.appendChild(lightStyle);
  // The dots rest while nobody can see them (the manager closed to the tray or minimised):
  // a hidden view that went on stepping them spent the widgets' thread on steps nobody saw.
  const restLightsWhileHidden = () => document.documentElement.classList.toggle('page-hidden', document.hidden);
  document.addEventListener('visibilitychange', restLightsWhileHidden);
  restLightsWhileHidden();

  function navItem(id, name, dot) {
    return '<button type="button" class="item' + (id === page ? ' sel' : '') + '" data-page="' + id + '">' + ICONS[id]
      + '<span>' + esc(t(name)) + '</span>' + (dot ? '<i class="st"></i>' : '') + '</button>';
  }

  function pageItem(id) {
    const dot = PAGE_DOTS.get(id);
    return navItem(id, PAGE_BY_ID.get(id).title, dot ? dot() : false);
  }

  function renderNav() {
    const record = HC.loadSettings();
    const enabled = (o) => isPlainObject(record[o.id]) && record[o.id].enabled === true;
    const widgets = (stream) => OVERLAYS.filter((o) => !!o.stream === stream).map((o) => navItem(o.id, o.name, enabled(o))).join('');
    const group = (title, items) => '<div class="grp">' + esc(t(title)) + '</div>' + items;
    const html = group('IN-GAME', widgets(false))
      + group('LIVESTREAM', pageItem('stream') + widgets(true))
      + group('TOOLS', pageItem('calc'))
      + group('DRIVER', pageItem('events') + pageItem('mates') + pageItem('teams'))
      + group('APP', pageItem('roadmap') + pageItem('feedback') + pageItem('general') + pageItem('about'));
    if (html === shownNav) return;
    shownNav = html;
    nav.innerHTML = html;
  }

  function go(id) {
    page = typeof id === 'string' ? id : String(id);
    const overlay = OVERLAY_BY_ID.get(page) || null;
    const entry = PAGE_BY_ID.get(page) || null;
    overlayView.hidden = !overlay;
    for (const [pageId, view] of pageViews) view.hidden = pageId !== page;
    titleEl.textContent = overlay ? t(overlay.name) : entry ? t(entry.title) : '';
    const render = entry ? PAGE_RENDERERS.get(page) : null;
    if (render) render();
    renderNav();
    if (overlay) openWidget(overlay);
  }

  function showEdit(on) {
    editing = !!on;
    editBtn.className = editing ? 'btn amber' : 'btn red';
    editBtn.textContent = t(editing ? 'Done editing' : 'Edit layout');
  }

  function onFrameStatus(frame) {
    const cls = frame.demo === true ? 'demo' : frame.connected === true ? 'on' : '';
    const text = t(cls === 'demo' ? 'Demo mode' : cls === 'on' ? 'iRacing connected' : 'Waiting for iRacing');
    const lines = sessionLines(frame);
    const key = cls + '|' + text + '|' + lines[0] + '|' + lines[1];
    if (key === shownStatus) return;
    shownStatus = key;
    statusEl.className = cls;
    statusTxt.textContent = text;
    heroTrack.textContent = lines[0];
    heroSession.textContent = lines[1];
  }

  function renderAll() {
    HC.translatePage();
    renderGeneral();
    showEdit(editing);
    shownStatus = null;
    if (HC.frame) {
      onFrameStatus(HC.frame);
    } else {
      // No frame yet: the waiting texts of the markup, in the chosen language.
      statusTxt.textContent = t('Waiting for iRacing');
      heroTrack.textContent = t('Waiting for iRacing');
    }
    go(page);
  }

  // The fragment of the page's address as text ("" when there is none).
  function fragment() {
    const hash = String(window.location.hash || '');
    if (hash.length < 2) return '';
    try { return decodeURIComponent(hash.slice(1)); } catch (e) { return hash.slice(1); }
  }

