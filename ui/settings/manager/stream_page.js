  // ===========================================================================================
  // Stream overlays page
  // ===========================================================================================

  function streamUrl(id) {
    return HC.STREAM_URL + '/widgets/' + id + '.html?stream';
  }

  function renderStream() {
    let rows = '';
    for (const o of OVERLAYS) {
      const url = esc(streamUrl(o.id));
      rows += '<div class="srow">' + ICONS[o.id] + '<span class="n">' + esc(t(o.name)) + '<span class="size">'
        + o.preview.w + ' × ' + o.preview.h + ' px</span></span>'
        + '<button type="button" class="btn sm" data-copy="' + url + '">' + esc(t('Copy')) + '</button>'
        + '<button type="button" class="btn sm" data-open="' + url + '">' + esc(t('Open')) + '</button>'
        + '<div class="url">' + url + '</div></div>';
    }
    streamList.innerHTML = '<div class="pnl"><div class="ph">' + esc(t('Stream overlays')) + '</div><div class="pc">'
      + esc(t('Browser source URL')) + '</div>' + rows + '</div>';
    const paragraphs = (keys) => keys.map((k) => '<p>' + t(k) + '</p>').join('');
    streamHelp.innerHTML = '<div class="sec">' + esc(t('How to add them to OBS')) + '</div><div class="steps">'
      + paragraphs(['stream_step1', 'stream_step2', 'stream_step3', 'stream_step4']) + '</div>'
      + '<div class="sec">' + esc(t('Good to know')) + '</div><div class="notes">'
      + paragraphs(['stream_note1', 'stream_note2']) + '</div>';
  }

  const copyTimers = new WeakMap();
  // The button reads "Copied", and the text `idle` again 1.2 s after it last did (never when
  // `idle` is null).
  function showCopied(button, idle) {
    button.textContent = t('Copied');
    clearTimeout(copyTimers.get(button));
    if (idle) copyTimers.set(button, setTimeout(() => { button.textContent = t(idle); }, COPIED_MS));
  }

  function copyAddress(button, url, idle = 'Copy') {
    const done = () => showCopied(button, idle);
    let clipboard = null;
    try { clipboard = navigator.clipboard; } catch (e) { clipboard = null; }
    if (!clipboard || typeof clipboard.writeText !== 'function') return done();
    let writing = null;
    try { writing = clipboard.writeText(url); } catch (e) { writing = null; }
    if (writing && typeof writing.then === 'function') writing.then(done, done);
    else done();
  }

  function onStreamClick(ev) {
    const el = ev.target instanceof Element ? ev.target : null;
    const copy = el && el.closest('[data-copy]');
    const open = el && el.closest('[data-open]');
    if (copy) copyAddress(copy, copy.getAttribute('data-copy'));
    else if (open) Promise.resolve(HC.openUrl(open.getAttribute('data-open'))).then(null, () => {});
  }

