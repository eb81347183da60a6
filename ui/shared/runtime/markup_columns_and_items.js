  // ---------------------------------------------------------------------------------------
  // Markup helpers, columns and information items
  // ---------------------------------------------------------------------------------------

  const BRANDS = [
    ['aston martin', 'aston-martin', 'AST'], ['mercedes', 'mercedes', 'MER'], ['amg', 'mercedes', 'MER'],
    ['porsche', 'porsche', 'POR'], ['ferrari', 'ferrari', 'FER'], ['lamborghini', 'lamborghini', 'LAM'],
    ['mclaren', 'mclaren', 'MCL'], ['bmw', 'bmw', 'BMW'], ['audi', 'audi', 'AUD'], ['ford', 'ford', 'FOR'],
    ['mustang', 'ford', 'FOR'], ['chevrolet', 'chevrolet', 'CHE'], ['corvette', 'chevrolet', 'CHE'],
    ['camaro', 'chevrolet', 'CHE'], ['cadillac', 'cadillac', 'CAD'], ['acura', 'acura', 'ACU'],
    ['honda', 'honda', 'HON'], ['toyota', 'toyota', 'TOY'], ['mazda', 'mazda', 'MAZ'],
    ['hyundai', 'hyundai', 'HYU'], ['nissan', 'nissan', 'NIS'], ['lotus', 'lotus', 'LOT'],
    ['renault', 'renault', 'REN'], ['volkswagen', 'volkswagen', 'VW'], ['vw ', 'volkswagen', 'VW'],
    ['subaru', 'subaru', 'SUB'], ['ligier', 'ligier', 'LIG'], ['dallara', 'dallara', 'DAL'],
    ['radical', 'radical', 'RAD'], ['ktm', 'ktm', 'KTM'], ['kia', 'kia', 'KIA'],
    ['pontiac', 'pontiac', 'PON'], ['alpine', 'alpine', 'ALP'], ['oreca', 'oreca', 'ORE'],
    ['genesis', 'genesis', 'GEN'],
  ];
  const logoExt = Object.create(null);  // slug -> "png" | "svg" | "none"

  const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function esc(text) {
    if (text === null || text === undefined) return '';
    return String(text).replace(/[&<>"']/g, (ch) => ESC[ch]);
  }

  function brandOf(carName) {
    const name = ' ' + String(carName === null || carName === undefined ? '' : carName).toLowerCase() + ' ';
    for (const row of BRANDS) {
      if (name.includes(row[0])) return { slug: row[1], label: row[2] };
    }
    return null;
  }

  function logoHtml(carName, style) {
    const b = brandOf(carName);
    if (!b) return '<span class="hc-logo nologo"></span>';
    const badge = '<b>' + esc(b.label) + '</b>';
    if (style === 'text') return '<span class="hc-logo nologo" title="' + esc(b.label) + '">' + badge + '</span>';
    const ext = logoExt[b.slug] || 'png';
    const cls = 'hc-logo ' + (style === 'original' ? 'original' : 'white') + (ext === 'none' ? ' nologo' : '');
    const img = ext === 'none' ? ''
      : '<img src="../assets/brands/' + b.slug + '.' + ext + '" alt="" data-slug="' + b.slug
        + '" onerror="HC.logoFallback(this)">';
    return '<span class="' + cls + '" title="' + esc(b.label) + '">' + img + badge + '</span>';
  }

  function logoFallback(img) {
    if (!img || typeof img.getAttribute !== 'function') return;
    const slug = img.getAttribute('data-slug') || '';
    const src = img.getAttribute('src') || '';
    if (src.endsWith('.png')) {
      logoExt[slug] = 'svg';
      img.setAttribute('src', src.slice(0, -4) + '.svg');
    } else {
      logoExt[slug] = 'none';
      if (img.parentNode && img.parentNode.classList) img.parentNode.classList.add('nologo');
    }
  }

  function tyreHtml(frame, car) {
    if (!isPlainObject(car) || !isNum(car.tire) || car.tire < 0) return '';
    const tires = isPlainObject(frame) && Array.isArray(frame.tires) ? frame.tires : [];
    const entry = tires[car.tire];
    const name = typeof entry === 'string' ? entry.toLowerCase() : '';
    let letter = 'h';
    if (name.includes('soft')) letter = 's';
    else if (name.includes('inter')) letter = 'i';  // before "med": Intermediate holds "med"
    else if (name.includes('med')) letter = 'm';
    else if (name.includes('wet') || name.includes('rain')) letter = 'w';
    return '<img class="hc-tyre" src="../assets/tyres/tyre_' + letter + '.png" alt="' + letter.toUpperCase() + '">';
  }

  function fastestBadge() {
    return '<span class="hc-fl"><img src="../assets/icons/fastest_lap.png" alt=""></span>';
  }

  function normName(name) {
    if (name === null || name === undefined) return '';
    return String(name).toLowerCase().replace(/\s+/g, ' ').trim();
  }

  function safeColor(v) {
    return typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : '#2EF2A0';
  }

  function mateMark(name) {
    const mates = settings.mates;
    if (!Array.isArray(mates)) return '';
    const key = normName(name);
    for (const m of mates) {
      if (!isPlainObject(m) || normName(m.name) !== key) continue;
      return '<span class="hc-mate" style="background:' + safeColor(m.color) + '" title="' + esc(m.note) + '"></span>';
    }
    return '';
  }

  function teamTag(name) {
    const teams = settings.teams;
    if (!Array.isArray(teams)) return '';
    const key = normName(name);
    for (const team of teams) {
      if (!isPlainObject(team) || !Array.isArray(team.members)) continue;
      if (!team.members.some((m) => normName(m) === key)) continue;
      const label = team.tag ? esc(team.tag) : team.name ? esc(team.name) : '';
      return '<span class="hc-team" style="color:' + safeColor(team.color) + '">' + label + '</span>';
    }
    return '';
  }

  // Colour channels of "#RGB", "#RRGGBB" and the like: the first "#" dropped, a three-digit
  // form doubled, the leading hexadecimal digits read as one number.
  function channels(hex) {
    let s = hex === null || hex === undefined ? '#000' : String(hex);
    s = s.replace('#', '');
    if (/^[0-9a-fA-F]{3}$/.test(s)) s = s[0] + s[0] + s[1] + s[1] + s[2] + s[2];
    const digits = /^[0-9a-fA-F]*/.exec(s)[0];
    const n = digits === '' ? 0 : parseInt(digits, 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  const luminance = (c) => 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];

  // The colour as it may stand in a style: unchanged when it is a plain "#RGB" or "#RRGGBB"
  // colour, else rewritten from its channels (never outside text).
  function cssColor(hex) {
    if (typeof hex === 'string' && /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(hex)) return hex;
    return '#' + channels(hex).map((v) => (v < 16 ? '0' : '') + v.toString(16).toUpperCase()).join('');
  }

  function shade(hex, amount) {
    const c = channels(hex).map((v) => Math.round(amount >= 0 ? v + (255 - v) * amount : v * (1 + amount)));
    return 'rgb(' + c.join(',') + ')';
  }

  function ink(hex) {
    return luminance(channels(hex)) > 150 ? '#0C0E12' : '#fff';
  }

  function readable(hex) {
    return luminance(channels(hex)) >= 90 ? cssColor(hex) : shade(hex, 0.45);
  }

  function licence(car, style) {
    if (!isPlainObject(car) || car.license === null || car.license === undefined || car.license === '') {
      return { html: '', css: '' };
    }
    const colour = cssColor(car.licColor ? car.licColor : '#888888');
    const text = esc(String(car.license).replace(/\s+/, ''));
    if (style === 'text') {
      return { html: '<span style="color:' + readable(colour) + '">' + text + '</span>', css: '' };
    }
    return { html: text, css: licenceBadge(colour) };
  }

  // The badge style of a licence colour, kept once made: a field has a few licence colours,
  // and every row of every frame asks for one.
  const LICENCE_BADGES_KEPT = 64;  // far more colours than a field has; past it, made anew
  const licenceBadges = new Map();
  function licenceBadge(colour) {
    let css = licenceBadges.get(colour);
    if (css === undefined) {
      if (licenceBadges.size >= LICENCE_BADGES_KEPT) licenceBadges.clear();
      css = 'background:linear-gradient(170deg,' + shade(colour, 0.22) + ' 0%,' + colour + ' 45%,'
        + shade(colour, -0.18) + ' 75%,' + shade(colour, -0.38) + ' 100%);color:' + ink(colour);
      licenceBadges.set(colour, css);
    }
    return css;
  }

  const COLUMN_ROWS = [
    ['pos', 'Position', null, null],
    ['chg', 'Positions gained / lost', 'showPosChange', undefined],
    ['num', 'Car number', 'showCarNumber', 'showCarNumber'],
    ['brand', 'Car brand', 'showCarLogo', 'showCarLogo'],
    ['driver', 'Driver name', null, null],
    ['tyre', 'Tyre', 'showTyre', 'showTyre'],
    ['lic', 'Licence', 'showLicense', 'showLicense'],
    ['ir', 'iRating', 'showIRating', 'showIRating'],
    ['irc', 'iRating change', 'showIRChange', 'showIRChange'],
    ['last', 'Last lap', 'showLastLap', 'showLastLap'],
    ['best', 'Best lap', 'showBestLap', 'showBestLap'],
    ['pits', 'Pit stops', 'showPitStops', 'showPitStops'],
    ['gap', 'Gap column', null, undefined],
    ['rel', 'Relative time', undefined, null],
  ];
  const COLUMNS = deepFreeze({
    standings: COLUMN_ROWS.filter((r) => r[2] !== undefined).map((r) => [r[0], r[1], r[2]]),
    relative: COLUMN_ROWS.filter((r) => r[3] !== undefined).map((r) => [r[0], r[1], r[3]]),
  });

  function catalogue(id) {
    return typeof id === 'string' && hasOwn(COLUMNS, id) ? COLUMNS[id] : [];
  }

  function columnOrder(id, cfg) {
    const keys = catalogue(id).map((r) => r[0]);
    const saved = isObject(cfg) && Array.isArray(cfg.columns) ? cfg.columns : [];
    const out = [];
    for (const k of saved) if (keys.includes(k) && !out.includes(k)) out.push(k);
    keys.forEach((k, i) => {
      if (!out.includes(k)) out.splice(Math.min(out.length, i), 0, k);
    });
    return out;
  }

  function columnOn(id, cfg, key) {
    const row = catalogue(id).find((r) => r[0] === key);
    if (!row || !row[2]) return true;
    return isObject(cfg) && cfg[row[2]] === true;
  }

  const INFO_ITEMS = deepFreeze([
    ['laps', 'Laps'], ['time', 'Session time'], ['sof', 'SoF'], ['delta', 'Live delta'], ['cars', 'Cars'],
    ['trackTemp', 'Track temperature'], ['airTemp', 'Air temperature'], ['humidity', 'Humidity'],
    ['wetness', 'Track wetness'], ['incidents', 'Incidents'], ['stint', 'Stint time'], ['clock', 'Clock'],
  ]);

  const svg = (inner) => '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.2"'
    + ' stroke-linecap="round" stroke-linejoin="round">' + inner + '</svg>';
  const ICONS = {
    timer: svg('<circle cx="12" cy="13" r="8"/><path d="M12 9v4l2.5 2M9.5 2h5"/>'),
    car: svg('<path d="M5 16h14M6.5 16l1.6-5.2A2 2 0 0 1 10 9.4h4a2 2 0 0 1 1.9 1.4L17.5 16M4 16v2.5M20 16v2.5"/>'
      + '<circle cx="8" cy="16" r="1.4"/><circle cx="16" cy="16" r="1.4"/>'),
    road: svg('<path d="M8 3 5 21M16 3l3 18M12 4v3M12 11v3M12 18v2"/>'),
    thermo: svg('<path d="M14 14.8V5a2 2 0 0 0-4 0v9.8a4 4 0 1 0 4 0z"/>'),
    drop: svg('<path d="M12 3s6 6.6 6 11a6 6 0 0 1-12 0c0-4.4 6-11 6-11z"/>'),
    inc: svg('<path d="M12 3 2.5 20h19z"/><path d="M12 10v4M12 17v.5"/>'),
    stint: svg('<path d="M4 20V4M4 4h12l-2 4 2 4H4"/>'),
    clock: svg('<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>'),
  };

  const item = (icon, content) => '<span class="hc-info">' + (icon ? ICONS[icon] : '') + content + '</span>';
  const bold = (text) => '<b>' + text + '</b>';

  function infoItem(key, frame, ctx) {
    const f = isPlainObject(frame) ? frame : {};
    const c = isObject(ctx) ? ctx : {};
    const p = playerOf(f);
    const cars = Array.isArray(c.cars) ? c.cars : (Array.isArray(f.cars) ? f.cars : []);
    switch (key) {
      case 'laps': {
        const lapNo = isNum(p.lap) ? p.lap : 0;
        const start = esc(t('LAP')) + ' ' + bold(Math.max(1, lapNo));
        if (isNum(f.sessionLapsTotal) && f.sessionLapsTotal !== 0) return item(null, start + '/' + f.sessionLapsTotal);
        let ref = 0;
        for (const v of [p.refLap, p.lapBest, p.lapLast]) {
          if (isNum(v) && v !== 0) { ref = v; break; }
        }
        if (isNum(f.sessionTimeRemain) && ref > 0) {
          const est = lapNo + (isNum(p.lapDistPct) ? p.lapDistPct : 0) + f.sessionTimeRemain / ref;
          return item(null, start + '/≈' + est.toFixed(1));
        }
        return item(null, start);
      }
      case 'time': {
        if (!isNum(f.sessionTimeRemain)) return '';
        const total = isNum(f.sessionTimeTotal) && f.sessionTimeTotal !== 0 ? fmt.dur(f.sessionTimeTotal) : '';
        return item('timer', bold(fmt.clock(f.sessionTimeRemain)) + (total !== '' ? '/' + total : ''));
      }
      case 'sof': {
        const v = sof(cars);
        return v === 0 ? '' : item(null, 'SOF ' + bold(fmt.irating(v)));
      }
      case 'delta': {
        const d = p.deltaBest;
        if (!isNum(d)) return '';
        return item(null, '<b class="' + (d <= 0 ? 'up' : 'down') + '">' + (d > 0 ? '+' : '') + d.toFixed(2) + '</b>');
      }
      case 'cars': {
        let n = 0;
        for (const car of cars) if (isPlainObject(car) && !isPace(car)) n++;
        return item('car', bold(n));
      }
      case 'trackTemp':
      case 'airTemp': {
        const text = fmt.temp(f[key]);
        return text === '' ? '' : item(key === 'trackTemp' ? 'road' : 'thermo', bold(text));
      }
      case 'humidity':
        return isNum(f.humidity) ? item('drop', bold(Math.round(f.humidity * 100) + '%')) : '';
      case 'wetness': {
        const w = f.trackWetness;
        if (!isNum(w) || w < 1) return '';
        return item('drop', bold(esc(t(w < 2 ? 'DRY' : w < 4 ? 'DAMP' : 'WET'))));
      }
      case 'incidents': {
        if (!isNum(f.incidents)) return '';
        const limit = isNum(f.incidentLimit) && f.incidentLimit !== 0 ? '/' + f.incidentLimit : '';
        return item('inc', bold(f.incidents + 'x') + limit);
      }
      case 'stint':
        return isNum(c.stint) ? item('stint', bold(fmt.clock(c.stint))) : '';
      case 'clock': {
        const d = new Date();
        return item('clock', bold(pad2(d.getHours()) + ':' + pad2(d.getMinutes())));
      }
      default:
        return '';
    }
  }

