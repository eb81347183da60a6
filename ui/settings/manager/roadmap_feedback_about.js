  // ===========================================================================================
  // Roadmap, feedback and About
  // ===========================================================================================

  const ROADMAP_STATUSES = [['progress', 'In progress'], ['planned', 'Planned'], ['idea', 'Ideas'], ['done', 'Done']];
  const FEEDBACK_KINDS = [['bug', 'Bug', 'Bug'], ['idea', 'Idea', 'Idea'], ['other', 'Other', 'Feedback']];  // [kind, label, subject word]

  const rmList = $('rmList');
  const rmSide = $('rmSide');
  const fbForm = $('fbForm');
  const fbSide = $('fbSide');
  let roadmap = listOf(window.HC_ROADMAP).filter(isRoadmapItem);
  let fbType = 'bug';

  function isRoadmapItem(item) {
    return isPlainObject(item) && typeof item.id === 'string';
  }

  // A text by language: the current language, else English, else nothing.
  function txt(o) {
    if (!isPlainObject(o)) return '';
    const lang = HC.settings.general.language;
    if (typeof o[lang] === 'string' && o[lang] !== '') return o[lang];
    return typeof o.en === 'string' ? o.en : '';
  }

  // A downloaded roadmap replaces the built-in one when it holds at least one item.
  function loadRemoteRoadmap() {
    if (typeof window.fetch !== 'function') return;
    let request;
    try { request = window.fetch(ROADMAP_URL, { cache: 'no-store' }); } catch (e) { return; }
    downloads.push(Promise.resolve(request)
      .then((res) => (res.ok ? res.json() : null))
      .then((list) => {
        const items = listOf(list).filter(isRoadmapItem);
        if (items.length === 0) return;
        roadmap = items;
        if (page === 'roadmap') renderRoadmap();
      })
      .catch(() => { /* offline or no list: the built-in roadmap stands */ }));
  }

  function renderRoadmap() {
    rmList.innerHTML = ROADMAP_STATUSES.map(([status, title]) => {
      const items = roadmap.filter((item) => item.status === status);
      if (items.length === 0) return '';
      return '<div class="pnl rm-col">' + panelHead(t(title), items.length) + items.map((item) => {
        const text = txt(item.text);
        return '<div class="pr"><i class="rm-dot ' + status + '"></i><div class="m"><div class="t">' + esc(txt(item.title)) + '</div>'
          + (text !== '' ? '<div class="s">' + esc(text) + '</div>' : '') + '</div></div>';
      }).join('') + '</div>';
    }).join('');
    rmSide.innerHTML = '<div class="sec">' + esc(t('Information')) + '</div><div class="notes"><p>'
      + esc(t('roadmap_info').replace('{host}', SITE_HOST)) + '</p></div>'
      + '<div class="reset"><button type="button" class="btn red" data-goto="feedback">' + esc(t('Send an idea')) + '</button></div>';
  }

  // One line about this copy of the program, for a feedback message (English in every language).
  function systemInfo() {
    const f = HC.frame;
    let sim = 'not connected';
    if (isPlainObject(f) && f.connected === true) sim = f.demo === true ? 'demo' : 'iRacing ' + asText(f.trackName);
    let agent = '';
    try { agent = String(navigator.userAgent || ''); } catch (e) { agent = ''; }
    const system = /Windows NT [\d.]+/.exec(agent);
    return ['Halcyra ' + HC.VERSION, HC.loadSettings().general.language, sim, system ? system[0] : agent].join(' · ');
  }

  function feedbackBody(message, contact, withSystem) {
    const who = asText(contact).trim();
    return asText(message).trim() + '\n\n' + (who !== '' ? 'Contact: ' + who + '\n' : '') + (withSystem ? '\n' + systemInfo() : '');
  }

  // The "mailto:" address that opens the user's e-mail program with the message.
  function feedbackUrl(kind, body) {
    const entry = FEEDBACK_KINDS.find((k) => k[0] === kind) || FEEDBACK_KINDS[0];
    const subject = '[Halcyra ' + HC.VERSION + '] ' + entry[2];
    return 'mailto:' + FEEDBACK_EMAIL + '?subject=' + encodeURIComponent(subject) + '&body=' + encodeURIComponent(body);
  }

  function renderFeedback(sent, keptMessage) {
    const kinds = FEEDBACK_KINDS.map(([kind, label]) => '<button type="button" data-kind="' + kind + '"'
      + (kind === fbType ? ' class="sel"' : '') + '>' + esc(t(label)) + '</button>').join('');
    const hint = fbType === 'bug' ? 'What happened and what did you expect?' : 'Tell us your idea';
    fbForm.innerHTML = '<div class="pnl">' + panelHead(t('Send feedback')) + '<div class="form last">'
      + '<div class="fl"><span>' + esc(t('Type')) + '</span><div class="seg">' + kinds + '</div></div>'
      + '<label class="fl"><span>' + esc(t('Message')) + '</span><textarea class="field" id="fbMsg" placeholder="' + esc(t(hint)) + '"></textarea></label>'
      + formRow('Contact (optional)', field('fbContact', 'Discord / email'))
      + '<label class="fbsys"><span class="sw"><input type="checkbox" id="fbSys" checked><span></span></span>'
      + esc(t('Include app version and system information')) + '</label>'
      + '<div class="fbact"><button type="button" class="btn red" id="fbSend">' + esc(t('Send')) + '</button>'
      + '<button type="button" class="btn" id="fbCopy">' + esc(t('Copy')) + '</button>'
      + (sent ? '<span class="ok-msg">' + esc(t(sent)) + '</span>' : '') + '</div></div></div>';
    if (keptMessage) $('fbMsg').value = keptMessage;
    fbSide.innerHTML = '<div class="sec">' + esc(t('Information')) + '</div><div class="notes"><p>'
      + esc(t('feedback_info')).replace('{mail}', '<b>' + esc(FEEDBACK_EMAIL) + '</b>') + '</p><p>' + supportLink() + '</p></div>';
  }

  const supportLink = () => '<a href="#" data-url="' + esc(SUPPORT_URL) + '">' + esc(shortUrl(SUPPORT_URL)) + '</a>';

  function currentBody() {
    return feedbackBody($('fbMsg').value, $('fbContact').value, $('fbSys').checked);
  }

  function setupFeedback() {
    fbForm.addEventListener('click', (ev) => {
      const target = el(ev);
      if (!target) return;
      const kind = target.closest('[data-kind]');
      if (kind) {
        fbType = kind.getAttribute('data-kind');
        renderFeedback(undefined, $('fbMsg').value);
      } else if (target.closest('#fbSend')) {
        if ($('fbMsg').value.trim() === '') { $('fbMsg').focus(); return; }
        Promise.resolve(HC.openUrl(feedbackUrl(fbType, currentBody()))).then(null, () => {});
        renderFeedback('Thank you! Your email app has opened with the message.');
      } else if (target.closest('#fbCopy')) {
        copyAddress(target.closest('#fbCopy'), currentBody(), null);
      }
    });
    // The roadmap's "Send an idea" (and any element that names a page to go to).
    document.addEventListener('click', (ev) => {
      const target = el(ev) && el(ev).closest('[data-goto]');
      if (target) go(target.getAttribute('data-goto'));
    });
    const support = $('supportLink');
    if (support) {
      support.textContent = shortUrl(SUPPORT_URL);
      support.setAttribute('data-url', SUPPORT_URL);
    }
    loadRemoteRoadmap();
  }

  PAGE_RENDERERS.set('calc', renderCalc);
  PAGE_RENDERERS.set('events', renderEvents);
  PAGE_RENDERERS.set('mates', renderMates);
  PAGE_RENDERERS.set('teams', () => renderTeams());
  PAGE_RENDERERS.set('roadmap', renderRoadmap);
  PAGE_RENDERERS.set('feedback', () => renderFeedback());
  PAGE_DOTS.set('events', () => newEvents() > 0);
  PAGE_SETUPS.push(setupCalc, setupEvents, setupMates, setupTeams, setupFeedback);

  if (window.__HC_TEST__ && typeof window.__HC_TEST__ === 'object') {
    window.__HC_TEST__.tools = {
      EVENTS_URL, ROADMAP_URL, SUPPORT_URL, FEEDBACK_EMAIL, VENDOR_EVENTS_URL, SEEN_KEY, CALC_OPTS, MATE_COLORS,
      parseLap, calc, calcView, liveValues, recordLiveFuel, dayOf, fmtDate, eventsView, mergeEvents, downloadedEvents, enc, dec, importedTeam,
      sessionDrivers, systemInfo, feedbackBody, feedbackUrl, txt, newEvents,
      get liveFuel() { return liveFuel; },
      get events() { return events; },
      get remoteIds() { return Array.from(remoteIds); },
      get roadmap() { return roadmap; },
      // Settles once every download started so far has been handled.
      downloaded() { return Promise.all(downloads).then(() => undefined); },
    };
  }

