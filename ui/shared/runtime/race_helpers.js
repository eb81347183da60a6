  // ---------------------------------------------------------------------------------------
  // Race helpers
  // ---------------------------------------------------------------------------------------

  const NO_LAP = '--:--.---';

  // m:ss.fff with the seconds rounded to three decimals; a rounding that reaches 60 s
  // carries into the minutes. (Taking off whole minutes is exact in binary, so the
  // rounding of the rest equals that of the whole value.)
  function lapText(sec) {
    let m = Math.floor(sec / 60);
    let rest = (sec - m * 60).toFixed(3);
    if (rest === '60.000') { m += 1; rest = '0.000'; }
    return m + ':' + (rest.length < 6 ? '0' + rest : rest);
  }

  // Seconds below one minute as s.fff; from one minute on (also when the rounding reaches
  // it) as m:ss.fff.
  function gapText(abs) {
    const s = abs.toFixed(3);
    return (abs >= 60 || s === '60.000') ? lapText(abs) : s;
  }

  const fmt = {
    lap(sec) {
      if (!isNum(sec) || !(sec > 0)) return NO_LAP;
      return lapText(sec);
    },
    gap(sec) {
      if (!isNum(sec)) return '';
      if (sec >= 0) return '+' + gapText(sec);
      const text = gapText(-sec);
      return (text === '0.000' ? '+' : '-') + text;
    },
    rel(sec) {
      if (!isNum(sec)) return '';
      const sign = sec > 0 ? '+' : sec < 0 ? '-' : '';
      return sign + Math.abs(sec).toFixed(1);
    },
    clock(sec) {
      if (!isNum(sec) || sec < 0) return '--:--';
      const s = Math.floor(sec);
      const h = Math.floor(s / 3600);
      const m = Math.floor((s % 3600) / 60);
      const ss = s % 60;
      if (h === 0) return m + ':' + pad2(ss);
      return h + ':' + pad2(m) + ':' + pad2(ss);
    },
    name(full, mode) {
      if (full === null || full === undefined) return '';
      const clean = String(full).replace(/\s+/g, ' ').trim();
      if (clean === '') return '';
      const words = clean.split(' ');
      if (words.length === 1) return clean.toUpperCase();
      const last = words.slice(1).join(' ');
      if (mode === 'full') return clean.toUpperCase();
      if (mode === 'last') return last.toUpperCase();
      return (Array.from(words[0])[0] + '. ' + last).toUpperCase();
    },
    dur(sec) {
      if (!isNum(sec) || !(sec > 0)) return '';
      const m = Math.round(sec / 60);
      if (m < 60) return m + 'm';
      const h = Math.floor(m / 60);
      const mm = m % 60;
      return h + 'h' + (mm !== 0 ? pad2(mm) + 'm' : '');
    },
    temp(c) {
      if (!isNum(c)) return '';
      if (settings.general.units === 'imperial') return Math.round(c * 9 / 5 + 32) + '°F';
      return Math.round(c) + '°C';
    },
    irating(r) {
      if (!isNum(r) || r === 0) return '';
      if (r >= 1000) return (r / 1000).toFixed(1) + 'k';
      return String(r);
    },
  };

  const isPace = (car) => car.isPaceCar === true;
  const carList = (cars) => (Array.isArray(cars) ? cars.filter(isPlainObject) : []);

  // Projected iRating change per car index, for the rated, placed cars of each class of at
  // least two.
  const BR = 1600 / Math.LN2;
  function chance(a, b) {
    const ea = Math.exp(-a / BR);
    const eb = Math.exp(-b / BR);
    return (1 - ea) * eb / ((1 - eb) * ea + (1 - ea) * eb);
  }
  function irChanges(cars) {
    const out = {};
    const groups = new Map();
    for (const c of carList(cars)) {
      if (!(isNum(c.iRating) && c.iRating > 0) || isPace(c)) continue;
      if (!((isNum(c.classPos) && c.classPos > 0) || (isNum(c.pos) && c.pos > 0))) continue;
      const cls = c.classId === undefined || c.classId === null ? 0 : c.classId;
      if (!groups.has(cls)) groups.set(cls, []);
      groups.get(cls).push(c);
    }
    for (const group of groups.values()) {
      const n = group.length;
      if (n < 2) continue;
      for (const c of group) {
        const P = isNum(c.classPos) && c.classPos > 0 ? c.classPos : c.pos;
        let expected = -0.5;
        for (const o of group) expected += chance(c.iRating, o.iRating);
        const correction = (n / 2 - P) / 100;
        out[c.idx] = Math.round((n - P - expected - correction) * 200 / n);
      }
    }
    return out;
  }

  function sof(cars) {
    let count = 0;
    let sum = 0;
    for (const c of carList(cars)) {
      if (!(isNum(c.iRating) && c.iRating > 0) || isPace(c)) continue;
      count += 1;
      sum += Math.exp(-c.iRating / BR);
    }
    if (count === 0) return 0;
    return Math.round(BR * Math.log(count / sum));
  }

  function isMulticlass(cars) {
    const classes = new Set();
    for (const c of carList(cars)) {
      if (isPace(c) || c.classId === null || c.classId === undefined) continue;
      classes.add(c.classId);
    }
    return classes.size > 1;
  }

  function playerOf(frame) {
    return isPlainObject(frame) && isPlainObject(frame.player) ? frame.player : {};
  }

  function playerCar(frame) {
    const idx = playerOf(frame).carIdx;
    if (!isNum(idx) || !isPlainObject(frame) || !Array.isArray(frame.cars)) return null;
    for (const c of frame.cars) if (isPlainObject(c) && c.idx === idx) return c;
    return null;
  }

  // Lap fraction of the car relative to the player, in -0.5..0.5 (NaN when either is unknown).
  function lapOffset(frame, car) {
    const p = playerOf(frame);
    if (!isPlainObject(car) || !isNum(car.lapDistPct) || !isNum(p.lapDistPct)) return NaN;
    let d = car.lapDistPct - p.lapDistPct;
    if (d > 0.5) d -= 1;
    if (d < -0.5) d += 1;
    return d;
  }

  function relativeSeconds(frame, car) {
    const p = playerOf(frame);
    let ref = 100;
    for (const v of [p.refLap, p.lapBest, p.lapLast]) {
      if (isNum(v) && v > 0) { ref = v; break; }
    }
    return lapOffset(frame, car) * ref;
  }

  function relativeMetres(frame, car) {
    const len = isPlainObject(frame) && isNum(frame.trackLengthM) && frame.trackLengthM > 0 ? frame.trackLengthM : 4000;
    return lapOffset(frame, car) * len;
  }

  function pitTracker() {
    const records = new Map();
    return function (car) {
      const c = isPlainObject(car) ? car : {};
      let rec = records.get(c.idx);
      if (!rec) {
        rec = { onPit: false, stops: 0, lap: null };
        records.set(c.idx, rec);
      }
      const pit = c.onPit === true;
      if (pit && !rec.onPit) {
        rec.stops += 1;
        rec.lap = c.lap === undefined ? null : c.lap;
      }
      if (c.lastPitLap !== undefined && c.lastPitLap !== null && rec.lap === null) {
        rec.lap = c.lastPitLap;
        rec.stops = Math.max(rec.stops, 1);
      }
      rec.onPit = pit;
      return rec;
    };
  }

  function stintTimer() {
    let start = now();
    let wasPit = false;
    return function (frame) {
      const pit = playerOf(frame).onPitRoad === true;
      if (wasPit && !pit) start = now();
      wasPit = pit;
      return pit ? 0 : (now() - start) / 1000;
    };
  }

