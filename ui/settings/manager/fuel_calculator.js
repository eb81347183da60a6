  // ===========================================================================================
  // Fuel calculator: the race plan from the "calc" section, and the live fuel history
  // ===========================================================================================

  const MAX_STINTS = 60;
  const PLAN_EPS = 1e-9;
  const LIVE_FUEL_KEPT = 10;      // laps of fuel use kept from the frames
  const LIVE_FUEL_AVERAGED = 5;   // the last laps that "Use live data" averages
  const LIVE_FUEL_MIN_L = 0.05;   // a lap that used less was no lap of driving
  const MINUS = '\u2212';

  const unitL = () => (HC.loadSettings().general.units === 'imperial' ? 'GAL' : 'L');

  const CALC_OPTS = [
    'Race',
    { key: 'raceType', label: 'Race length', type: 'seg', options: [['time', 'Time'], ['laps', 'Laps']] },
    { key: 'minutes', label: 'Race time', type: 'num', step: 1, unit: 'min' },
    { key: 'laps', label: 'Race laps', type: 'num', step: 1 },
    { key: 'lapTime', label: 'Your lap time', type: 'txt', placeholder: '1:50.500' },
    'Car',
    { key: 'fuelPerLap', label: 'Fuel per lap', type: 'num', step: 0.01, unit: unitL },
    { key: 'tank', label: 'Tank capacity', type: 'num', step: 0.5, unit: unitL },
    'Options',
    { key: 'formation', label: 'Formation lap', hint: 'Fuel used before the start', type: 'toggle' },
    { key: 'formationPct', label: 'Formation lap fuel', hint: 'Share of a racing lap', type: 'range', min: 30, max: 120, step: 5, suffix: '%' },
    { key: 'margin', label: 'Safety margin (laps)', type: 'range', min: 0, max: 3, step: 0.25 },
    { key: 'pitLoss', label: 'Time lost per stop', hint: 'Timed races: fewer laps when you stop', type: 'num', step: 1, unit: 's' },
  ];
  FORM_LISTS.set('calc', CALC_OPTS);

  const calcIn = $('calcIn');
  const calcOut = $('calcOut');
  // Fuel used on each recorded lap (litres, oldest first) and the lap being measured. The
  // first lap seen is not recorded: the page may have started in the middle of it. `whole`:
  // the lap being measured was seen from its line on; `missed`: frames went by unmeasured
  // since the last measured one; `at`: page time of the last frame, ms.
  const liveFuel = { lap: null, fuel: null, laps: [], whole: false, missed: false, at: null };
  let shownCalcOut = null;

  // "m:ss.fff", "m:ss,f" or plain seconds; the seconds may pass 59. Null for anything else.
  function parseLap(text) {
    const s = (text === undefined || text === null ? '' : String(text)).trim();
    const m = /^(?:(\d+):)?(\d+(?:[.,]\d+)?)$/.exec(s);
    if (!m) return null;
    return (m[1] === undefined ? 0 : Number(m[1]) * 60) + Number(m[2].replace(',', '.'));
  }

  // The stints of a race of L laps: start full, run each stint down to the safety margin
  // and add at each stop only what is still needed. A tank too small for one lap plus the
  // margin still runs one lap a stint; once the race's laps are planned, a last stop brings
  // the margin, and a last stint of no laps ends the plan. A tank that cannot even hold the
  // margin ends the plan with the race's last lap instead of planning laps past it. The tank
  // is never filled beyond its capacity, and a stint never starts with less than nothing.
  function stintPlan(L, fpl, tank, form, marginF) {
    const need = L * fpl + form + marginF;
    if (need <= tank) return { need, stops: 0, start: need, stints: [{ laps: L, start: need, add: 0 }] };
    const stints = [];
    let fuel = tank;
    let done = 0;
    let first = true;
    while (stints.length < MAX_STINTS) {
      const avail = first ? fuel - form : fuel;
      const left = L - done;
      if (avail >= left * fpl + marginF - PLAN_EPS) {
        stints.push({ laps: left, start: fuel, add: 0 });
        break;
      }
      const run = Math.max(1, Math.floor((avail - marginF) / fpl + PLAN_EPS));
      const fuelLeft = Math.max(0, avail - run * fpl);
      done += run;
      if (done >= L && tank < marginF - PLAN_EPS) {
        stints.push({ laps: run, start: fuel, add: 0 });
        break;
      }
      const rest = (L - done) * fpl + marginF;
      const add = Math.min(tank - fuelLeft, Math.max(0, rest - fuelLeft));
      stints.push({ laps: run, start: fuel, add });
      fuel = fuelLeft + add;
      first = false;
    }
    return { need, stops: stints.length - 1, start: tank, stints };
  }

  // The plan for a "calc" section, or null without a fuel per lap and a tank (and, in a race
  // by time, a lap time). Stored values that are not numbers count as 0.
  function calc(c) {
    const cfg = isPlainObject(c) ? c : {};
    const lap = parseLap(cfg.lapTime);
    const fpl = toNumber(cfg.fuelPerLap);
    const tank = toNumber(cfg.tank);
    if (!(fpl > 0 && Number.isFinite(fpl)) || !(tank > 0 && Number.isFinite(tank))) return null;
    const margin = finiteOr0(cfg.margin);
    const form = cfg.formation ? fpl * (finiteOr0(cfg.formationPct) / 100) : 0;
    const marginF = margin * fpl;
    const planFor = (L) => stintPlan(L, fpl, tank, form, marginF);
    let laps;
    let plan;
    if (cfg.raceType === 'laps') {
      laps = Math.max(1, Math.round(finiteOr0(cfg.laps)));
      plan = planFor(laps);
    } else {
      if (!(lap > 0)) return null;
      const dur = finiteOr0(cfg.minutes) * 60;
      const pitLoss = finiteOr0(cfg.pitLoss);
      laps = Math.ceil(dur / lap);
      plan = planFor(laps);
      // Each stop costs laps in a timed race; re-plan up to three times.
      for (let i = 0; i < 3; i++) {
        const L2 = Math.max(1, Math.ceil((dur - plan.stops * pitLoss) / lap));
        if (L2 === laps) break;
        laps = L2;
        plan = planFor(laps);
      }
    }
    let lean = null;
    if (plan.stops > 0) {
      // With one stop fewer there are `stops` tankfuls for the race, the formation lap and the spare laps.
      const target = (tank * plan.stops - form) / (laps + margin);
      lean = { target, pct: (1 - target / fpl) * 100 };
    }
    return {
      laps, lap, fpl, tank, form, marginF,
      need: plan.need, stops: plan.stops, start: plan.start, stints: plan.stints, lean,
      perMin: lap > 0 ? fpl / lap * 60 : null,
      lapsPerTank: tank / fpl,
    };
  }

  // Two decimals of the value as stored in binary, halves away from zero; "--" for no value.
  const fixed = (v, digits) => (isNum(v) ? v.toFixed(digits) : '--');
  const amount = (v) => fixed(v, 2);

  function leanTag(pct) {
    if (pct <= 5) return ['ok', 'Possible'];
    if (pct <= 15) return ['just', 'Hard'];
    return ['bad', 'Not realistic'];
  }

  // What the result area shows for a "calc" section and a unit text: null for the empty
  // panel, else the verdict, the figures, the lean line and the stint rows, as texts.
  function calcView(c, unit) {
    const p = calc(c);
    if (!p) return null;
    const last = p.stints.length - 1;
    let lean = null;
    if (p.lean) {
      const [tone, tag] = leanTag(p.lean.pct);
      lean = {
        label: t('One stop less') + ': ',
        target: amount(p.lean.target) + ' ' + unit + '/' + t('lap'),
        pct: ' (' + (p.lean.pct > 0 ? MINUS : '') + fixed(Math.abs(p.lean.pct), 1) + '%) ',
        tone, tag: t(tag),
      };
    }
    return {
      verdict: p.stops === 0 ? t('NO STOP') : p.stops === 1 ? t('1 STOP') : p.stops + ' ' + t('STOPS'),
      tone: p.stops > 0 ? 'pit' : p.need > 0.95 * p.tank ? 'just' : 'ok',
      laps: p.laps + ' ' + t('laps') + (p.lap ? ' · ' + HC.fmt.lap(p.lap) : ''),
      figures: [
        ['Fuel needed', p.need, unit], ['Start with', p.start, unit], ['Laps per tank', p.lapsPerTank, ''],
        ['Formation lap', p.form, unit], ['Safety margin', p.marginF, unit], ['Fuel per minute', p.perMin, unit],
      ].map(([label, v, u]) => ({ label: t(label), value: amount(v), unit: u })),
      lean,
      stints: p.stints.map((s, i) => ({
        n: i + 1, laps: s.laps, start: amount(s.start) + ' ' + unit, add: i === last ? '—' : amount(s.add) + ' ' + unit,
      })),
    };
  }

  function calcOutHtml(v) {
    if (!v) {
      return '<div class="pnl">' + panelHead(t('Fuel calculator')) + emptyText(t('Fill in your lap time, fuel per lap and tank capacity.')) + '</div>';
    }
    const figures = v.figures.map((f) => '<div class="fig"><div class="l">' + esc(f.label) + '</div><div class="v">' + esc(f.value)
      + (f.unit ? '<small>' + esc(f.unit) + '</small>' : '') + '</div></div>').join('');
    const lean = v.lean ? '<div class="lean">' + esc(v.lean.label) + '<b>' + esc(v.lean.target) + '</b>' + esc(v.lean.pct)
      + '<span class="ltag ' + v.lean.tone + '">' + esc(v.lean.tag) + '</span></div>' : '';
    const head = ['Stint', 'Laps', 'Fuel at start', 'Add at the stop'].map((h) => '<th>' + esc(t(h)) + '</th>').join('');
    const rows = v.stints.map((s) => '<tr><td>' + s.n + '</td><td>' + s.laps + '</td><td>' + esc(s.start) + '</td><td>' + esc(s.add)
      + '</td></tr>').join('');
    return '<div class="pnl">' + panelHead(t('Strategy'))
      + '<div class="verdict"><b class="' + v.tone + '">' + esc(v.verdict) + '</b><span>' + esc(v.laps) + '</span></div>'
      + '<div class="figs">' + figures + '</div>' + lean + '</div>'
      + '<div class="pnl">' + panelHead(t('Stints')) + '<table class="stints"><thead><tr>' + head + '</tr></thead><tbody>' + rows
      + '</tbody></table></div>';
  }

  function renderCalcOut() {
    const html = calcOutHtml(calcView(HC.loadSettings().calc, unitL()));
    if (html === shownCalcOut) return;
    shownCalcOut = html;
    calcOut.innerHTML = html;
  }

  // A race by laps shows the lap count; a race by time its minutes and the time lost per
  // stop; the formation lap's share only while the formation lap is on.
  function calcRowShown(o, c) {
    if (!isPlainObject(o)) return true;
    const byLaps = c.raceType === 'laps';
    if (o.key === 'minutes' || o.key === 'pitLoss') return !byLaps;
    if (o.key === 'laps') return byLaps;
    if (o.key === 'formationPct') return !!c.formation;
    return true;
  }

  function renderCalc() {
    if (rebuildLater(renderCalc)) return;
    const record = HC.loadSettings();
    const rows = CALC_OPTS.filter((o) => calcRowShown(o, record.calc));
    calcIn.innerHTML = '<div class="ohead"><span class="t">' + esc(t('Your data')) + '</span>'
      + '<button type="button" class="btn sm red" id="useLive">' + esc(t('Use live data')) + '</button></div>'
      + formHtml('calc', rows, record);
    renderCalcOut();
  }

  // The fuel history, fed by every frame the page receives (at page time `now`, ms). A lap
  // during which frames stopped coming (a frame that is not connected or has no fuel level,
  // or a pause between frames) is not recorded, nor the lap the frames come back in when the
  // lap number moved on meanwhile: what the car did while no frame came was not seen.
  function recordLiveFuel(f, now) {
    if (liveFuel.at !== null && now - liveFuel.at > HC.FRAME_GAP_MS) liveFuel.missed = true;
    liveFuel.at = now;
    const p = isPlainObject(f) && isPlainObject(f.player) ? f.player : {};
    if (!isPlainObject(f) || f.connected !== true || !isNum(p.fuelLevel)) {
      liveFuel.missed = true;
      return;
    }
    if (f.demo === true && Array.isArray(p.demoFuelHistory) && liveFuel.laps.length === 0) {
      liveFuel.laps = p.demoFuelHistory.filter(isNum).slice(-LIVE_FUEL_KEPT);
    }
    const missed = liveFuel.missed;
    liveFuel.missed = false;
    if (missed) liveFuel.whole = false;
    if (liveFuel.lap === null) {
      liveFuel.lap = p.lap;
      liveFuel.fuel = p.fuelLevel;
      return;
    }
    if (p.lap === liveFuel.lap) return;
    const used = liveFuel.fuel - p.fuelLevel;
    if (liveFuel.whole && p.lap === liveFuel.lap + 1 && used > LIVE_FUEL_MIN_L && p.onPitRoad !== true) {
      liveFuel.laps.push(used);
      while (liveFuel.laps.length > LIVE_FUEL_KEPT) liveFuel.laps.shift();
    }
    liveFuel.whole = !missed;
    liveFuel.lap = p.lap;
    liveFuel.fuel = p.fuelLevel;
  }

  // The "calc" keys that a frame and the fuel history give, in the user's units; keys whose
  // source is missing are left out. Null when the frame is no connected one.
  function liveValues(f, history, units) {
    if (!isPlainObject(f) || f.connected !== true) return null;
    const k = units === 'imperial' ? HC.UNITS.GALLONS_PER_LITRE : 1;
    const p = isPlainObject(f.player) ? f.player : {};
    const car = isPlainObject(f.car) ? f.car : {};
    const set = (v) => isNum(v) && v !== 0;
    const out = {};
    const ref = [p.refLap, p.lapBest, p.lapLast].find(set);
    if (ref > 0) out.lapTime = HC.fmt.lap(ref);
    if (set(car.fuelMaxL)) out.tank = Math.round(car.fuelMaxL * k * 10) / 10;
    const recent = history.slice(-LIVE_FUEL_AVERAGED);
    if (recent.length > 0) out.fuelPerLap = Math.round(recent.reduce((a, b) => a + b, 0) / recent.length * k * 100) / 100;
    if (set(f.sessionLapsTotal)) {
      out.raceType = 'laps';
      out.laps = f.sessionLapsTotal;
    } else if (set(f.sessionTimeTotal) || set(f.sessionTimeRemain)) {
      out.raceType = 'time';
      out.minutes = Math.round((set(f.sessionTimeTotal) ? f.sessionTimeTotal : f.sessionTimeRemain) / 60);
    }
    return out;
  }

  function useLive() {
    const s = HC.loadSettings();
    const values = liveValues(HC.frame, liveFuel.laps, s.general.units);
    if (!values) return;
    Object.assign(s.calc, values);
    HC.saveSettings(s);
    renderCalc();
  }

  function setupCalc() {
    bindForm(calcIn);
    calcIn.addEventListener('click', (ev) => {
      const target = el(ev);
      if (!target) return;
      if (target.closest('#useLive')) useLive();
      // Rows come and go with the race length and the switches.
      else if (target.closest('.seg > button[data-v]') || target.closest('label.sw')) renderCalc();
    });
    HC.onSettings(() => { if (page === 'calc') renderCalcOut(); });
    HC.onFrame((f) => recordLiveFuel(f, performance.now()));
  }

