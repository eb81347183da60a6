  // ===========================================================================================
  // Mates and teams: two lists of the settings record, team share codes
  // ===========================================================================================

  const MATE_COLORS = ['#2EF2A0', '#3EA2FF', '#FFB547', '#FF3B3B', '#B56CFF', '#F5F5FA'];
  const SHARE_PREFIX = 'HC1-';
  const SHARE_FORM = /^HC1-[A-Za-z0-9+/=]+$/;
  const TAG_MAX = 5;
  const IMPORT_MEMBERS_MAX = 40;
  // Longest team or member name kept (characters).
  const TEAM_NAME_MAX = 64;
  const MEMBER_NAME_MAX = 64;
  const SESSION_LIST_MAX = 60;

  const matesList = $('matesList');
  const matesSide = $('matesSide');
  const teamsList = $('teamsList');
  const teamsSide = $('teamsSide');
  let mateColor = MATE_COLORS[0];
  let teamColor = MATE_COLORS[1];

  // Name matching, by the rule the widgets' mate and team marks use: lower case, runs of
  // white space as one blank, trimmed.
  const norm = (name) => asText(name).toLowerCase().replace(/\s+/g, ' ').trim();
  const cut = (s, n) => Array.from(s).slice(0, n).join('');
  const newId = () => Date.now().toString(36);

  // The drivers of the last frame but the player and the pace car, in the frame's order.
  function sessionDrivers() {
    const f = HC.frame;
    if (!isPlainObject(f) || f.connected !== true || !Array.isArray(f.cars)) return [];
    const me = isPlainObject(f.player) ? f.player.carIdx : undefined;
    return f.cars.filter((c) => isPlainObject(c) && c.isPaceCar !== true && c.idx !== me)
      .map((c) => asText(c.name)).filter((n) => n !== '');
  }

  function saveList(key, list) {
    const record = HC.loadSettings();
    record[key] = list;
    HC.saveSettings(record);
  }

  // The stored entries of a list that the pages can show, each with its place in the list.
  function storedEntries(key) {
    return listOf(HC.loadSettings()[key]).map((v, i) => [v, i]).filter(([v]) => isPlainObject(v));
  }

  function colourButtons(attr, chosen) {
    return '<div class="colours">' + MATE_COLORS.map((c) => '<button type="button" class="sw-dot' + (c === chosen ? ' sel' : '') + '" '
      + attr + '="' + c + '" title="' + c + '" style="background:' + c + '"></button>').join('') + '</div>';
  }

  const field = (id, placeholder, extra) => '<input type="text" class="field" id="' + id + '" placeholder="' + esc(placeholder) + '"'
    + (extra || '') + '>';
  // The share code field: one line that keeps a line break pasted or dropped into it (a
  // one-line text input would turn it into a blank or drop it), so that a code broken
  // inside is refused as a whole, not joined or cut at the break.
  const codeField = () => '<textarea class="field code" id="teamCode" rows="1" wrap="off" spellcheck="false" placeholder="HC1-…"></textarea>';
  const formRow = (label, control) => '<label class="fl"><span>' + esc(t(label)) + '</span>' + control + '</label>';
  const removeButton = (attrs) => '<button type="button" class="xbtn" ' + attrs + ' title="' + esc(t('Remove')) + '">✕</button>';
  const inSessionBadge = () => ' ' + badge('now', t('IN SESSION'));

  // The texts typed into a form, to put back after drawing it again.
  function typed(container) {
    return Array.from(container.querySelectorAll('.field[id]')).map((f) => [f.id, f.value]);
  }
  function retype(values) {
    for (const [id, value] of values) { const f = $(id); if (f) f.value = value; }
  }

  function addMate(name, note) {
    const n = asText(name).trim();
    if (n === '') return;
    const key = norm(n);
    const list = listOf(HC.loadSettings().mates).filter((m) => !(isPlainObject(m) && norm(m.name) === key));
    list.push({ name: n, color: mateColor, note: asText(note).trim() });
    const nameOf = (m) => (isPlainObject(m) ? asText(m.name) : '');
    list.sort((a, b) => nameOf(a).localeCompare(nameOf(b)));
    saveList('mates', list);
    renderMates();
  }

  function renderMates() {
    const mates = storedEntries('mates');
    const drivers = sessionDrivers();
    const here = new Set(drivers.map(norm));
    const mateKeys = new Set(mates.map(([m]) => norm(m.name)));
    const rows = mates.map(([m, i]) => {
      const note = asText(m.note);
      return '<div class="pr"><i class="mate-dot" style="background:' + shownColour(m.color) + '"></i><div class="m"><div class="t">'
        + esc(asText(m.name)) + (here.has(norm(m.name)) ? inSessionBadge() : '') + '</div>'
        + (note !== '' ? '<div class="s">' + esc(note) + '</div>' : '') + '</div>' + removeButton('data-del-mate="' + i + '"') + '</div>';
    }).join('');
    const others = drivers.filter((d) => !mateKeys.has(norm(d))).sort().slice(0, SESSION_LIST_MAX);
    const matched = drivers.some((d) => mateKeys.has(norm(d)));
    const session = others.length > 0
      ? others.map((d) => '<div class="pr"><div class="m"><div class="t">' + esc(d) + '</div></div>'
        + '<button type="button" class="btn sm" data-add-driver="' + esc(d) + '">' + esc(t('Add')) + '</button></div>').join('')
      : emptyText(t(matched ? 'All the drivers here are already your mates.' : 'Join a session to add drivers from it.'));
    matesList.innerHTML = '<div class="pnl">' + panelHead(t('Your mates'), mates.length) + (rows || emptyText(t('mates_empty'))) + '</div>'
      + '<div class="pnl">' + panelHead(t('In this session')) + session + '</div>';
    matesSide.innerHTML = '<div class="sec">' + esc(t('Add a mate')) + '</div><div class="form">'
      + formRow('iRacing name', field('mateName', 'Lucas Moreau'))
      + formRow('Note', field('mateNote', t('League, team, friend…')))
      + '<div class="fl"><span>' + esc(t('Colour')) + '</span>' + colourButtons('data-mate-color', mateColor) + '</div>'
      + '<div><button type="button" class="btn red" id="mateAdd">' + esc(t('Add')) + '</button></div></div>'
      + '<div class="notes"><p>' + esc(t('mates_info')) + '</p></div>';
  }

  function removeAt(key, i) {
    const list = listOf(HC.loadSettings()[key]).slice();
    if (i >= 0 && i < list.length) list.splice(i, 1);
    saveList(key, list);
  }

  function setupMates() {
    matesList.addEventListener('click', (ev) => {
      const target = el(ev);
      const del = target && target.closest('[data-del-mate]');
      const add = target && target.closest('[data-add-driver]');
      if (del) {
        removeAt('mates', Number(del.getAttribute('data-del-mate')));
        renderMates();
      } else if (add) {
        addMate(add.getAttribute('data-add-driver'), '');
      }
    });
    const addFromForm = () => addMate($('mateName').value, $('mateNote').value);
    matesSide.addEventListener('click', (ev) => {
      const target = el(ev);
      const colour = target && target.closest('[data-mate-color]');
      if (colour) {
        mateColor = colour.getAttribute('data-mate-color');
        const values = typed(matesSide);
        renderMates();
        retype(values);
      } else if (target && target.closest('#mateAdd')) {
        addFromForm();
      }
    });
    matesSide.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' && ev.target instanceof Element && ev.target.id === 'mateName') addFromForm();
    });
  }

  // Share codes: "HC1-" and the Base64 of the team's compact JSON in UTF-8.
  function enc(team) {
    const o = isPlainObject(team) ? team : {};
    const json = JSON.stringify({ id: o.id, name: o.name, tag: o.tag, color: o.color, members: o.members });
    let binary = '';
    for (const byte of new TextEncoder().encode(json)) binary += String.fromCharCode(byte);
    return SHARE_PREFIX + btoa(binary);
  }

  function dec(text) {
    const s = asText(text).trim();
    if (!SHARE_FORM.test(s)) return null;
    try {
      const binary = atob(s.slice(SHARE_PREFIX.length));
      const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
      return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    } catch (e) {
      return null;
    }
  }

  // A team name of a share code as text: texts as they are, numbers and true and false
  // written out; null for anything else (a list, an object), which names nothing.
  const codeText = (v) => (typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : null);

  // The team a decoded share code stands for, or null when the code holds no team: a name
  // that is set and not false, 0 or empty, and a text or a number; members, when given, a
  // list, whose first 40 elements are each turned into text, whatever they are. Names are
  // cut to their longest.
  function importedTeam(d) {
    if (!isPlainObject(d) || !d.name) return null;
    const name = codeText(d.name);
    const members = d.members === undefined ? [] : Array.isArray(d.members) ? d.members.slice(0, IMPORT_MEMBERS_MAX).map(String) : null;
    if (name === null || members === null) return null;
    const hasId = d.id !== undefined && d.id !== null && d.id !== '';
    return {
      id: hasId ? d.id : newId(),
      name: cut(name, TEAM_NAME_MAX),
      tag: cut(asText(d.tag), TAG_MAX),
      color: typeof d.color === 'string' && HEX_COLOUR.test(d.color) ? d.color : teamColor,
      members: members.map((m) => cut(m, MEMBER_NAME_MAX)),
    };
  }

  function importCode(text) {
    const d = dec(text);
    const team = d === null ? null : importedTeam(d);
    if (!team) return renderTeams({ text: 'That code is not valid.', ok: false });
    const teams = listOf(HC.loadSettings().teams).filter((tm) => !(isPlainObject(tm) && tm.id === d.id));
    teams.push(team);
    saveList('teams', teams);
    return renderTeams({ text: 'Team imported.', ok: true });
  }

  function createTeam(nameText, tagText) {
    const name = cut(asText(nameText).trim(), TEAM_NAME_MAX);
    if (name === '') return;
    let tag = asText(tagText).trim();
    if (tag === '') tag = name.replace(/[^A-Za-z0-9]/g, '').slice(0, 3);
    const teams = listOf(HC.loadSettings().teams).slice();
    teams.push({ id: newId(), name, tag: cut(tag.toUpperCase(), TAG_MAX), color: teamColor, members: [] });
    saveList('teams', teams);
    renderTeams();
  }

  // Changes the members of the team at place i (a copy of the stored list is saved).
  function changeMembers(i, change) {
    const teams = listOf(HC.loadSettings().teams).slice();
    if (!isPlainObject(teams[i])) return;
    teams[i] = Object.assign({}, teams[i], { members: change(listOf(teams[i].members).slice()) });
    saveList('teams', teams);
  }

  function addMember(i, name) {
    const n = cut(asText(name).trim(), MEMBER_NAME_MAX);
    if (n === '') return;
    changeMembers(i, (members) => (members.some((m) => norm(m) === norm(n)) ? members : members.concat([n])));
    renderTeams();
  }

  function renderTeams(msg) {
    const here = new Set(sessionDrivers().map(norm));
    const panels = storedEntries('teams').map(([team, i]) => {
      const colour = shownColour(team.color);
      const tag = asText(team.tag);
      const members = listOf(team.members).map((m, j) => [asText(m), j]);
      return '<div class="pnl"><div class="ph team">' + (tag !== '' ? '<span class="tchip" style="color:' + colour + ';border-color:' + colour + '">'
        + esc(tag) + '</span>' : '') + '<span class="tn">' + esc(asText(team.name)) + '</span>'
        + '<button type="button" class="btn sm" data-share="' + i + '">' + esc(t('Share code')) + '</button>'
        + removeButton('data-del-team="' + i + '"') + '</div>'
        + '<div class="pc">' + esc(t('Drivers')) + ' · ' + members.length + '</div>'
        + members.map(([m, j]) => '<div class="pr"><div class="m"><div class="t">' + esc(m) + (here.has(norm(m)) ? inSessionBadge() : '')
          + '</div></div>' + removeButton('data-del-member="' + i + '" data-m="' + j + '"') + '</div>').join('')
        + '<div class="pr"><input type="text" class="field" data-member-field="' + i + '" maxlength="' + MEMBER_NAME_MAX + '" placeholder="' + esc(t('iRacing name')) + '">'
        + '<button type="button" class="btn sm" data-add-member="' + i + '">' + esc(t('Add')) + '</button></div></div>';
    });
    teamsList.innerHTML = panels.length > 0 ? panels.join('')
      : '<div class="pnl">' + panelHead(t('Teams')) + emptyText(t('teams_empty')) + '</div>';
    const message = msg ? '<p class="msg' + (msg.ok ? ' ok-msg' : '') + '">' + esc(t(msg.text)) + '</p>' : '';
    teamsSide.innerHTML = '<div class="sec">' + esc(t('New team')) + '</div><div class="form">'
      + formRow('Team name', field('teamName', 'KRT Racing', ' maxlength="' + TEAM_NAME_MAX + '"'))
      + formRow('Tag (max 5)', field('teamTag', 'KRT', ' maxlength="' + TAG_MAX + '"'))
      + '<div class="fl"><span>' + esc(t('Colour')) + '</span>' + colourButtons('data-team-color', teamColor) + '</div>'
      + '<div><button type="button" class="btn red" id="teamCreate">' + esc(t('Create team')) + '</button></div></div>'
      + '<div class="sec">' + esc(t('Join with a code')) + '</div><div class="form">'
      + '<div class="join">' + codeField() + '<button type="button" class="btn" id="teamImport">' + esc(t('Import')) + '</button></div>'
      + message + '</div>'
      + '<div class="notes"><p>' + esc(t('teams_info')) + '</p></div>';
  }

  function setupTeams() {
    teamsList.addEventListener('click', (ev) => {
      const target = el(ev);
      if (!target) return;
      const share = target.closest('[data-share]');
      const delTeam = target.closest('[data-del-team]');
      const delMember = target.closest('[data-del-member]');
      const add = target.closest('[data-add-member]');
      if (share) {
        const team = listOf(HC.loadSettings().teams)[Number(share.getAttribute('data-share'))];
        if (isPlainObject(team)) copyAddress(share, enc(team), 'Share code');
      } else if (delTeam) {
        removeAt('teams', Number(delTeam.getAttribute('data-del-team')));
        renderTeams();
      } else if (delMember) {
        const j = Number(delMember.getAttribute('data-m'));
        changeMembers(Number(delMember.getAttribute('data-del-member')), (members) => members.filter((m, k) => k !== j));
        renderTeams();
      } else if (add) {
        const i = add.getAttribute('data-add-member');
        addMember(Number(i), teamsList.querySelector('[data-member-field="' + i + '"]').value);
      }
    });
    teamsList.addEventListener('keydown', (ev) => {
      const input = ev.key === 'Enter' && ev.target instanceof Element ? ev.target.closest('[data-member-field]') : null;
      if (input) addMember(Number(input.getAttribute('data-member-field')), input.value);
    });
    teamsSide.addEventListener('click', (ev) => {
      const target = el(ev);
      if (!target) return;
      const colour = target.closest('[data-team-color]');
      if (colour) {
        teamColor = colour.getAttribute('data-team-color');
        const values = typed(teamsSide);
        renderTeams();
        retype(values);
      } else if (target.closest('#teamCreate')) {
        createTeam($('teamName').value, $('teamTag').value);
      } else if (target.closest('#teamImport')) {
        importCode($('teamCode').value);
      }
    });
  }

