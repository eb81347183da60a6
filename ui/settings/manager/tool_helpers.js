  // ===========================================================================================
  // Small helpers of the tool pages
  // ===========================================================================================

  const isNum = HC.isNum;
  // Outside values as text: texts as they are, numbers written out, anything else empty.
  const asText = (v) => (typeof v === 'string' ? v : isNum(v) ? String(v) : '');
  // A stored number: numbers and numeric texts; NaN for anything else.
  const toNum = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);
  // A stored number that must be finite: anything else counts as 0.
  const finiteOr0 = (v) => { const n = toNum(v); return Number.isFinite(n) ? n : 0; };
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

