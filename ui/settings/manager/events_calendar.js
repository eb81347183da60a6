  // ===========================================================================================
  // Events calendar: the built-in list, the download merged into it, the seen list
  // ===========================================================================================

  const EVENTS_TIMEOUT_MS = 8000;
  // The most a download may hold; a longer answer is not looked at and the built-in list stands.
  const EVENTS_BODY_MAX_CHARS = 1024 * 1024;
  const EVENTS_DOWNLOAD_MAX = 1000;
  const SEEN_KEY = 'halcyra.events.seen';
  const SEEN_AFTER_MS = 4000;
  const DAY_MS = 86400000;
  const DATE_FORM = /^(\d{4})-(\d{2})-(\d{2})$/;
  const DATE_LOCALES = { es: 'es-ES', pt: 'pt-PT' };

  const evList = $('evList');
  const evSide = $('evSide');
  const events = listOf(window.HC_EVENTS).filter(isEvent).map((e) => layOver({}, e));
  const remoteIds = new Set();
  // The downloads started (events, roadmap), each settled once its answer is handled or given up.
  const downloads = [];
  let evFilter = 'all';

  // A "YYYY-MM-DD" text as a local date at the given hour; null for anything that is no
  // date of the calendar (2026-02-30 is none).
  function localDate(s, hour) {
    const m = typeof s === 'string' ? DATE_FORM.exec(s) : null;
    if (!m) return null;
    const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
    const date = new Date(2000, 0, 1, hour);
    date.setFullYear(y, mo, d);
    return date.getFullYear() === y && date.getMonth() === mo && date.getDate() === d ? date : null;
  }

  // The time value of local midnight at the start of that date (NaN for no date).
  function dayOf(s) {
    const date = localDate(s, 0);
    return date ? date.getTime() : NaN;
  }

  // One date formatter per locale, made when a date is first shown in it.
  const dateFormats = new Map();

  function fmtDate(s) {
    const date = localDate(s, 12);
    if (!date) return '';
    const locale = DATE_LOCALES[HC.settings.general.language] || 'en-GB';
    if (!dateFormats.has(locale)) dateFormats.set(locale, new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }));
    return dateFormats.get(locale).format(date);
  }

  // An event the page can show: an object with a text id and a real start and end date.
  function isEvent(e) {
    return isPlainObject(e) && typeof e.id === 'string' && e.id !== '' && !Number.isNaN(dayOf(e.start)) && !Number.isNaN(dayOf(e.end));
  }

  // A new object with the members of `base` and then those of `over` (its own data members,
  // whatever their names).
  function layOver(base, over) {
    const out = {};
    for (const src of [base, over]) {
      for (const k of Object.keys(src)) Object.defineProperty(out, k, { value: src[k], writable: true, enumerable: true, configurable: true });
    }
    return out;
  }

  // Merges a downloaded list: a new id is appended (and counts as downloaded), a known one
  // lays the download's members over every event with that id. An entry needs a text id and
  // a start date; a new one an end date too, and an update that would leave an event without
  // its dates changes nothing.
  function mergeEvents(list) {
    // The places of the known ids in the list as it stands before the merge.
    const known = new Map();
    events.forEach((e, i) => {
      if (!known.has(e.id)) known.set(e.id, []);
      known.get(e.id).push(i);
    });
    for (const e of list) {
      if (!isPlainObject(e) || typeof e.id !== 'string' || e.id === '' || Number.isNaN(dayOf(e.start))) continue;
      if (!known.has(e.id)) {
        if (!isEvent(e)) continue;
        events.push(e);
        remoteIds.add(e.id);
      } else {
        for (const i of known.get(e.id)) {
          const merged = layOver(events[i], e);
          if (isEvent(merged)) events[i] = merged;
        }
      }
    }
  }

  // The list a downloaded body holds, or null when it is too long, no JSON or no list, or
  // holds more events than a download may.
  function downloadedEvents(body) {
    if (typeof body !== 'string' || body.length > EVENTS_BODY_MAX_CHARS) return null;
    let list;
    try { list = JSON.parse(body); } catch (e) { return null; }
    return Array.isArray(list) && list.length <= EVENTS_DOWNLOAD_MAX ? list : null;
  }

  function loadRemoteEvents() {
    if (typeof window.fetch !== 'function') return;
    let signal;
    let timer = null;
    if (typeof window.AbortController === 'function') {
      const ctl = new AbortController();
      signal = ctl.signal;
      timer = setTimeout(() => ctl.abort(), EVENTS_TIMEOUT_MS);
    }
    let request;
    try { request = window.fetch(EVENTS_URL, { cache: 'no-store', signal }); } catch (e) { return; }
    downloads.push(Promise.resolve(request)
      .then((res) => (res.ok ? res.text() : null))
      .then((body) => {
        const list = downloadedEvents(body);
        if (!list) return;
        mergeEvents(list);
        renderNav();
        if (page === 'events') renderEvents();
      })
      .catch(() => { /* offline, timed out or no list: the built-in list stands */ })
      .finally(() => clearTimeout(timer)));
  }

  // The stored seen ids as a list (empty when missing, unreadable or no list).
  function seenList() {
    try {
      const st = localStore();
      const stored = JSON.parse(st ? st.getItem(SEEN_KEY) : 'null');
      return Array.isArray(stored) ? stored : [];
    } catch (e) {
      return [];
    }
  }

  function seen() {
    return new Set(seenList());
  }

  function newEvents() {
    const s = seen();
    let n = 0;
    for (const id of remoteIds) if (!s.has(id)) n += 1;
    return n;
  }

  function markSeen() {
    const stored = seenList();
    const had = new Set(stored);
    const ids = stored.concat(Array.from(remoteIds).filter((id) => !had.has(id)));
    try {
      const st = localStore();
      if (st) st.setItem(SEEN_KEY, JSON.stringify(ids));
    } catch (e) { /* the dot then stays until a later write succeeds */ }
    renderNav();
  }

  // What the list area shows on the day of `now` (a time value): the upcoming events in
  // start order and the past ones most recent first, each row as texts. `fresh` holds the
  // ids that carry "NEW".
  function eventsView(list, filter, fresh, now) {
    const today = new Date(now);
    today.setHours(0, 0, 0, 0);
    const t0 = today.getTime();
    const chosen = list.filter((e) => filter === 'all' || e.endurance === true)
      .map((e) => ({ e, start: dayOf(e.start), end: dayOf(e.end) }))
      .filter((r) => !Number.isNaN(r.start) && !Number.isNaN(r.end))
      .sort((a, b) => a.start - b.start);
    const row = (r) => {
      const { e } = r;
      const length = asText(e.length);
      const badges = [];
      if (e.endurance === true) badges.push(['end', length !== '' ? length : t('Endurance')]);
      else if (length !== '') badges.push(['', length]);
      if (fresh.has(e.id)) badges.push(['new', t('NEW')]);
      const past = r.end < t0;
      const days = Math.round((r.start - t0) / DAY_MS);
      let when = '';
      if (r.start <= t0 && !past) when = 'now';
      else if (!past) when = days === 1 ? t('Tomorrow') : t('In {n} days').replace('{n}', days);
      return {
        id: e.id, past, when,
        start: fmtDate(e.start), end: fmtDate(e.end) + ' ' + e.start.slice(0, 4),
        name: asText(e.name), badges,
        sub: [asText(e.track), asText(e.cars)].filter((s) => s !== '').join(' · '),
      };
    };
    return {
      upcoming: chosen.filter((r) => r.end >= t0).map(row),
      past: chosen.filter((r) => r.end < t0).reverse().map(row),
    };
  }

  function eventRowHtml(r) {
    const right = r.when === 'now' ? badge('now', t('NOW')) : esc(r.when);
    return '<div class="evrow' + (r.past ? ' past' : '') + '"><div class="evd"><b>' + esc(r.start) + '</b><span>' + esc(r.end) + '</span></div>'
      + '<div class="evn"><div class="t">' + esc(r.name) + r.badges.map((b) => ' ' + badge(b[0], b[1])).join('') + '</div>'
      + (r.sub !== '' ? '<div class="s">' + esc(r.sub) + '</div>' : '') + '</div><div class="evw">' + right + '</div></div>';
  }

  function renderEvents() {
    const stored = seen();
    const fresh = new Set(Array.from(remoteIds).filter((id) => !stored.has(id)));
    const v = eventsView(events, evFilter, fresh, Date.now());
    evList.innerHTML = '<div class="pnl">' + panelHead(t('Upcoming'), v.upcoming.length) + v.upcoming.map(eventRowHtml).join('')
      + '<div class="empty">' + esc(t('events_next_year')) + '</div></div>'
      + (v.past.length > 0 ? '<div class="pnl">' + panelHead(t('Past events')) + v.past.map(eventRowHtml).join('') + '</div>' : '');
    const choice = (value, text) => '<button type="button" data-filter="' + value + '"' + (evFilter === value ? ' class="sel"' : '') + '>'
      + esc(t(text)) + '</button>';
    evSide.innerHTML = '<div class="sec">' + esc(t('Show')) + '</div><div class="opt"><div class="name">' + esc(t('Events')) + '</div>'
      + '<div class="seg">' + choice('all', 'All') + choice('endurance', 'Endurance') + '</div></div>'
      + '<div class="sec">' + esc(t('Information')) + '</div><div class="notes"><p>' + esc(t('events_info').replace('{host}', SITE_HOST))
      + '</p><p><a href="#" data-url="' + esc(VENDOR_EVENTS_URL) + '">' + esc(shortUrl(VENDOR_EVENTS_URL)) + '</a></p></div>';
    setTimeout(markSeen, SEEN_AFTER_MS);
  }

  function setupEvents() {
    evSide.addEventListener('click', (ev) => {
      const choice = el(ev) && el(ev).closest('[data-filter]');
      if (!choice) return;
      evFilter = choice.getAttribute('data-filter');
      renderEvents();
    });
    loadRemoteEvents();
  }

