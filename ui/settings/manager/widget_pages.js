  // ===========================================================================================
  // Widget pages: live preview, "Show overlay", options, reset
  // ===========================================================================================

  function renderOpts() {
    const o = OVERLAY_BY_ID.get(page);
    if (!o || rebuildLater(renderOpts)) return;
    const record = HC.loadSettings();
    const section = record[o.id];
    const enabled = isPlainObject(section) && section.enabled === true;
    const scroll = opts.scrollTop;
    stage.classList.toggle('off', isPlainObject(section) && section.enabled === false);
    opts.innerHTML = '<div class="ohead"><span class="t">' + esc(t('Show overlay')) + '</span>'
      + '<label class="sw"><input type="checkbox" data-enable="' + o.id + '"' + (enabled ? ' checked' : '') + '><span></span></label></div>'
      + formHtml(o.id, o.opts.concat(APPEARANCE), record)
      + '<div class="reset"><button type="button" class="btn" id="resetBtn">' + esc(t('Reset to default')) + '</button></div>';
    opts.scrollTop = scroll;
  }

  function layoutPreview() {
    const o = OVERLAY_BY_ID.get(page);
    if (!o) return;
    const W = stage.clientWidth;
    const H = stage.clientHeight;
    const { w, h } = o.preview;
    const max = o.preview.max === undefined ? DEFAULT_PREVIEW_MAX : o.preview.max;
    const s = Math.max(0.3, Math.min(max, (W - 64) / w, (H - 130) / h));
    const left = (W - w * s) / 2;
    const top = Math.max(24, (H - 90 - h * s) / 2);
    pv.style.transform = 'translate(' + left + 'px, ' + top + 'px) scale(' + s + ')';
  }

  function openWidget(o) {
    if (pv.getAttribute('data-id') !== o.id) {
      pv.setAttribute('data-id', o.id);
      pv.src = '../widgets/' + o.id + '.html?embed';
    }
    pv.style.width = o.preview.w + 'px';
    pv.style.height = o.preview.h + 'px';
    descEl.textContent = t(o.desc);
    renderOpts();
    requestAnimationFrame(layoutPreview);
  }

  function showOverlay(id, on) {
    const record = HC.loadSettings();
    if (!isPlainObject(record[id])) return;
    record[id].enabled = on;
    HC.saveSettings(record);
    stage.classList.toggle('off', !on);
    fire('set_widget_visible', { id, visible: on });
    renderNav();
  }

  function resetWidget(id) {
    const record = HC.loadSettings();
    const section = record[id];
    const fresh = JSON.parse(JSON.stringify(HC.DEFAULTS[id]));
    fresh.enabled = isPlainObject(section) ? section.enabled : fresh.enabled;
    record[id] = fresh;
    HC.saveSettings(record);
    renderOpts();
  }

