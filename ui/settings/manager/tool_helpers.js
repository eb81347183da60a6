  // ===========================================================================================
  // Small helpers of the tool pages
  // ===========================================================================================

  const isNum = HC.isNum;
  // Outside values as text: texts as they are, numbers written out, anything else empty.
  const asText = (v) => (typeof v === 'string' ? v : isNum(v) ? String(v) : '');
  const toNumber = HC.toNumber;
  // A stored number that must be finite: anything else counts as 0.
  const finiteOr0 = (v) => { const n = toNumber(v); return Number.isFinite(n) ? n : 0; };
  const listOf = (v) => (Array.isArray(v) ? v : []);
  const badge = (cls, text) => '<span class="badge' + (cls ? ' ' + cls : '') + '">' + esc(text) + '</span>';
  const emptyText = (text) => '<div class="empty">' + esc(text) + '</div>';
  const panelHead = (title, count) => '<div class="ph">' + esc(title)
    + (count === undefined ? '' : '<span class="cnt">' + count + '</span>') + '</div>';
  const el = (ev) => (ev.target instanceof Element ? ev.target : null);

  // The page's local storage, or nothing where the web view refuses it.
  function localStore() {
    try { return window.localStorage || null; } catch (e) { return null; }
  }

