  // ---------------------------------------------------------------------------------------
  // Demo race
  // ---------------------------------------------------------------------------------------

  const TRACK_LEN = 5200;
  const GT4_FROM = 16;
  const DEMO_CARS = 22;
  const PLAYER_IDX = 6;
  const RIVAL_IDX = 7;
  const PRE_RUN_STEPS = 38400;
  const DEMO_NAMES = ['Lucas Moreau', 'Jonas Keller', 'Marco Bellini', 'Tobias Renn', 'Ethan Walsh',
    'Felix Brandt', 'Hugo Lefevre', 'Alex Marin', 'Tomas Novak', 'Ryan Cole', 'Nico Albers',
    'Pablo Serra', 'Leon Fischer', 'Oscar Lind', 'Matteo Conti', 'Adrian Vidal', 'Sven Larsen',
    'Kai Nakamura', 'Liam Doyle', 'Victor Roux', 'Erik Holm', 'Bruno Costa'];
  const GT3_MODELS = ['Porsche 911 GT3 R (992)', 'Ferrari 296 GT3', 'BMW M4 GT3', 'Mercedes-AMG GT3 2020',
    'McLaren 720S GT3 EVO', 'Lamborghini Huracan GT3 EVO', 'Porsche 911 GT3 R (992)', 'Audi R8 LMS EVO II GT3',
    'Ford Mustang GT3', 'Aston Martin Vantage GT3 EVO', 'Chevrolet Corvette Z06 GT3.R', 'Acura NSX GT3 EVO 22',
    'BMW M4 GT3', 'Ferrari 296 GT3', 'Mercedes-AMG GT3 2020', 'Porsche 911 GT3 R (992)'];
  const GT4_MODELS = ['Porsche 718 Cayman GT4 Clubsport MR', 'BMW M4 G82 GT4', 'Mercedes-AMG GT4',
    'Aston Martin Vantage GT4', 'McLaren 570S GT4', 'Ford Mustang GT4'];
  const DEMO_NUMBERS = ['7', '11', '23', '4', '88', '14', '31', '2', '63', '9', '5', '44', '27', '16', '77',
    '3', '55', '10', '21', '8', '99', '18'];
  const LICENCES = [['A', '#0153DB'], ['B', '#00C702'], ['C', '#FEEC04'], ['D', '#FC8A27']];
  const DEMO_TYRES = [2, 2, 1, 2, 0, 2, 2, 1, 2, 2, 3, 2];
  const GEAR_LIMITS = [75, 115, 150, 185, 220];
  const TWO_PI = 2 * Math.PI;

  // The speed profile of the circuit in m/s at lap fraction x (0 <= x < 1):
  //   max(24, 52 + 18 sin(3p) + 10 sin(7p + 1.2) + 6 cos(11p)), p = 2 pi x.
  // speedAtDirect says it with the platform's sine and cosine. speedAt is the one the race
  // uses, since the pre-run asks for it 845,000 times: sin p and cos p come from one
  // polynomial (the argument reduced to a quarter turn around the nearest multiple of
  // x = 1/4), the multiples 3p, 7p and 11p from the angle-sum formulas. The two agree to
  // about 1e-13 m/s.
  function speedAtDirect(x) {
    const p = TWO_PI * x;
    const v = 52 + 18 * Math.sin(3 * p) + 10 * Math.sin(7 * p + 1.2) + 6 * Math.cos(11 * p);
    return v > 24 ? v : 24;
  }
  const SIN_1_2 = Math.sin(1.2);
  const COS_1_2 = Math.cos(1.2);
  function speedAt(x) {
    const k = Math.round(4 * x);
    const r = (x - k * 0.25) * TWO_PI;  // |r| <= pi / 4
    const z = r * r;
    const sr = r + r * z * (-1.66666666666666324348e-01 + z * (8.33333333332248946124e-03
      + z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06
      + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const cr = 1 - 0.5 * z + z * z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03
      + z * (2.48015872894767294178e-05 + z * (-2.75573143513906633035e-07
      + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const quarter = k & 3;
    const s1 = quarter === 0 ? sr : quarter === 1 ? cr : quarter === 2 ? -sr : -cr;
    const c1 = quarter === 0 ? cr : quarter === 1 ? -sr : quarter === 2 ? -cr : sr;
    const s2 = 2 * s1 * c1;
    const c2 = c1 * c1 - s1 * s1;
    const s3 = s2 * c1 + c2 * s1;
    const c3 = c2 * c1 - s2 * s1;
    const s4 = 2 * s2 * c2;
    const c4 = c2 * c2 - s2 * s2;
    const s7 = s4 * c3 + c4 * s3;
    const c7 = c4 * c3 - s4 * s3;
    const c11 = c7 * c4 - s7 * s4;
    const v = 52 + 18 * s3 + 10 * (s7 * COS_1_2 + c7 * SIN_1_2) + 6 * c11;
    return v > 24 ? v : 24;
  }

  // A page in a frame of another page of its origin (the overlay manager's live preview)
  // keeps what its demo race's pre-run left on that page's window, so that the next preview
  // there starts from a copy of it instead of racing the same 640 s again. Null when the page
  // is no embedded preview or its parent is out of reach.
  const PRE_RUN_SLOT = '__hcDemoPreRun';
  function preRunHolder() {
    if (!isEmbed) return null;
    try {
      const parent = window.parent;
      return isObject(parent) && parent !== window ? parent : null;
    } catch (e) {
      return null;
    }
  }

  // Lap fraction of a distance (a negative distance counts back from the line).
  function lapFraction(d) {
    const r = d - Math.floor(d / TRACK_LEN) * TRACK_LEN;
    return r >= TRACK_LEN ? 0 : r / TRACK_LEN;
  }

  function createDemo() {
    const cars = [];
    for (let i = 0; i < DEMO_CARS; i++) {
      const gt4 = i >= GT4_FROM;
      const lic = LICENCES[i % 4];
      cars.push({
        i,
        name: DEMO_NAMES[i],
        carName: gt4 ? GT4_MODELS[i - GT4_FROM] : GT3_MODELS[i],
        number: DEMO_NUMBERS[i],
        classColor: gt4 ? '#53D3F5' : '#FFDA59',
        classId: gt4 ? 2 : 1,
        className: gt4 ? 'GT4' : 'GT3',
        iRating: 1450 + ((397 * i) % 2600),
        license: lic[0] + ' ' + (1 + ((0.73 * i) % 3.9)).toFixed(2),
        licColor: lic[1],
        tire: DEMO_TYRES[i % 12],
        pace: (gt4 ? 0.9 : 1) * (1 - (i % 16) * 0.0011 + Math.sin(1.7 * i) * 0.0009),
        startPos: i + 1,
        classStartPos: gt4 ? i - 15 : i + 1,
        pitsHere: i === 15 || i === 9 || i === 18,
        d: -34 * i,
        lap: 0,
        lastLap: 0,
        bestLap: 0,
        lapStart: 0,
        onPit: false,
        lastPitLap: null,
        history: [],
        pos: i + 1,
        classPos: gt4 ? i - 15 : i + 1,
        f2Time: 0,
      });
    }
    // The values every step touches for every car live in typed arrays: distance D, whole
    // distance laps Q = floor(D / L), lap fraction X, speed V, pace P.
    const D = new Float64Array(DEMO_CARS);
    const Q = new Float64Array(DEMO_CARS);
    const X = new Float64Array(DEMO_CARS);
    const V = new Float64Array(DEMO_CARS);
    const P = new Float64Array(DEMO_CARS);
    for (let n = 0; n < DEMO_CARS; n++) {
      D[n] = cars[n].d;
      Q[n] = Math.floor(D[n] / TRACK_LEN);
      X[n] = lapFraction(D[n]);
      P[n] = cars[n].pace;
    }
    const player = cars[PLAYER_IDX];
    const order = cars.slice();
    const me = {
      throttle: 0, brake: 0, gear: 1, rpm: 4000, lastShift: null,
      fuel: 71.0, fuelHistory: [], lapFuel: 0, lapSeen: 0,
    };
    const clock = new Float64Array(1);  // the race clock t in seconds (kept unboxed)

    function advance(dt) {
      const t = clock[0] + dt;
      clock[0] = t;
      for (let n = 0; n < DEMO_CARS; n++) {
        const c = cars[n];
        const x = X[n];
        let v = speedAt(x) * P[n];
        if (c.pitsHere) {
          c.onPit = x > 0.97 && D[n] >= 0 && Q[n] % 3 === 1;
          if (c.onPit) {
            v = 22;
            c.lastPitLap = c.lap;
          }
        }
        const d = D[n] + v * dt;
        const lapNow = Math.floor(d / TRACK_LEN);
        if (lapNow > c.lap) {
          if (c.lap >= 1) {
            c.lastLap = t - c.lapStart;
            c.history.push([c.lap, c.lastLap]);
            if (c.history.length > 8) c.history.shift();
            if (c.bestLap === 0 || c.lastLap < c.bestLap) c.bestLap = c.lastLap;
          }
          c.lapStart = t;
          c.lap = lapNow;
        }
        D[n] = d;
        Q[n] = lapNow;
        const r = d - lapNow * TRACK_LEN;
        X[n] = r >= TRACK_LEN ? 0 : r / TRACK_LEN;
        V[n] = v;
      }

      const rivalD = D[PLAYER_IDX] + 7.5 * Math.sin(0.32 * t) - 1.5;
      D[RIVAL_IDX] = rivalD;
      Q[RIVAL_IDX] = Math.floor(rivalD / TRACK_LEN);
      X[RIVAL_IDX] = lapFraction(rivalD);

      const v = V[PLAYER_IDX];
      const x = X[PLAYER_IDX];
      const ahead = x + 0.006;
      const accel = speedAt(ahead >= 1 ? ahead - 1 : ahead) * P[PLAYER_IDX] - v;
      const thrTarget = accel > -0.4 ? Math.min(1, 0.55 + 0.25 * accel) : 0;
      me.throttle += (thrTarget - me.throttle) * Math.min(1, 10 * dt);
      const brkTarget = accel < -1.5 ? Math.min(1, -0.12 * accel) : 0;
      me.brake += (brkTarget - me.brake) * Math.min(1, 12 * dt);

      const k = v * UNITS.KMH_PER_MS;
      let gear = 1;
      while (gear < 6 && k > GEAR_LIMITS[gear - 1]) gear++;
      if (gear !== me.gear) {
        me.gear = gear;
        me.lastShift = t;
      }
      const lo = gear === 1 ? 0 : 0.82 * GEAR_LIMITS[gear - 2];
      const hi = gear === 6 ? 270 : GEAR_LIMITS[gear - 1];
      me.rpm = 4000 + 4200 * Math.min(1, Math.max(0, (k - lo) / (hi - lo)));

      me.fuel = Math.max(0, me.fuel - dt * (0.012 + 0.028 * me.throttle) * (1 + 0.05 * Math.sin(2.3 * player.lap)));
      if (player.lap !== me.lapSeen) {
        if (me.lapSeen > 0) {
          me.fuelHistory.push(me.lapFuel - me.fuel);
          if (me.fuelHistory.length > 10) me.fuelHistory.shift();
        }
        me.lapSeen = player.lap;
        me.lapFuel = me.fuel;
      }
    }

    // Running order (greatest distance first, index order on a tie) and the places.
    function placeCars() {
      for (let n = 1; n < order.length; n++) {
        const c = order[n];
        let j = n - 1;
        while (j >= 0 && (D[order[j].i] < D[c.i] || (D[order[j].i] === D[c.i] && order[j].i > c.i))) {
          order[j + 1] = order[j];
          j--;
        }
        order[j + 1] = c;
      }
      const leaderD = D[order[0].i];
      let gt3 = 0;
      let gt4 = 0;
      for (let n = 0; n < order.length; n++) {
        const c = order[n];
        c.pos = n + 1;
        c.classPos = c.classId === 2 ? ++gt4 : ++gt3;
        c.f2Time = n === 0 ? 0 : (leaderD - D[c.i]) / 51.5;
      }
    }

    function leftRight() {
      let left = 0;
      let right = 0;
      for (const c of cars) {
        if (c === player || !(Math.abs(D[c.i] - D[PLAYER_IDX]) < 5.2)) continue;
        if (c.i % 2 === 1) left++; else right++;
      }
      if (left > 0 && right > 0) return 4;
      if (left > 1) return 5;
      if (right > 1) return 6;
      if (left === 1) return 2;
      if (right === 1) return 3;
      return 1;
    }

    function flags(t) {
      const s = t % 40;
      if (s < 5) return SESSION_FLAGS.YELLOW;
      if (s > 20 && s < 24) return SESSION_FLAGS.BLUE;
      return SESSION_FLAGS.GREEN;
    }

    function frame() {
      const t = clock[0];
      placeCars();
      const v = V[PLAYER_IDX];
      const x = X[PLAYER_IDX];
      const tcCut = v < 52 && me.throttle > 0.62 && Math.sin(9 * t) > 0;
      const refLap = player.bestLap || player.lastLap || 101.2;
      const outCars = new Array(DEMO_CARS);
      for (let n = 0; n < DEMO_CARS; n++) {
        const c = cars[n];
        outCars[n] = {
          idx: c.i,
          name: c.name,
          carName: c.carName,
          number: c.number,
          classColor: c.classColor,
          classId: c.classId,
          className: c.className,
          iRating: c.iRating,
          license: c.license,
          licColor: c.licColor,
          pos: c.pos,
          classPos: c.classPos,
          startPos: c.startPos,
          classStartPos: c.classStartPos,
          lastPitLap: c.lastPitLap,
          lapHistory: c.history.map((pair) => [pair[0], pair[1]]),
          lap: c.lap,
          lapDistPct: X[n],
          lastLap: c.lastLap,
          bestLap: c.bestLap,
          onPit: c.onPit,
          f2Time: c.f2Time,
          isPlayer: c.i === PLAYER_IDX,
          tire: c.tire,
        };
      }
      return {
        connected: true,
        demo: true,
        sessionType: 'RACE',
        sessionTimeRemain: Math.max(0, 2700 - t),
        sessionLapsTotal: null,
        sessionTimeTotal: 2700,
        sessionTimeOfDay: 51600 + t,
        airTemp: 22.4,
        trackTemp: 31.6,
        humidity: 0.55,
        precipitation: 0,
        trackWetness: 1,
        incidents: 2,
        incidentLimit: 17,
        sessionFlags: flags(t),
        pitSpeedKmh: 60,
        fastRepairsLimit: 1,
        trackName: 'Demo Circuit',
        trackLengthM: TRACK_LEN,
        tires: ['Soft', 'Medium', 'Hard', 'Wet'],
        car: { redlineRpm: 8500, shiftRpm: 8100, gearCount: 6, fuelMaxL: 120 },
        player: {
          carIdx: PLAYER_IDX,
          speed: v,
          rpm: me.rpm,
          gear: me.gear,
          throttle: tcCut ? me.throttle * 0.78 : me.throttle,
          throttleRaw: me.throttle,
          brake: me.brake,
          fuelLevel: me.fuel,
          demoFuelHistory: me.fuelHistory.slice(-10),
          lap: player.lap,
          lapDistPct: x,
          lapCurrent: t - player.lapStart,
          lapLast: player.lastLap,
          lapBest: player.bestLap,
          deltaBest: 0.35 * Math.sin(0.21 * t),
          deltaBestOk: true,
          carLeftRight: leftRight(),
          steer: Math.sin(14 * Math.PI * x) * 0.9 * Math.min(1, Math.max(0, 1.2 - v / 70)),
          steerMax: 9.4,
          clutch: me.lastShift !== null && t - me.lastShift < 0.18 ? 0.1 : 1,
          abs: me.brake > 0.6 && Math.floor(9 * t) % 2 === 0,
          windDir: (220 + 25 * Math.sin(0.05 * t)) * Math.PI / 180,
          windVel: 3.6 + 1.2 * Math.sin(0.13 * t),
          yawNorth: TWO_PI * x + 0.6 * Math.sin(14 * Math.PI * x),
          onPitRoad: false,
          inGarage: false,
          engineWarnings: 0,
          pitSvFlags: 31,
          pitSvFuel: 45,
          pitRepairLeft: 0,
          pitOptRepairLeft: 0,
          fastRepairsUsed: 0,
          tyres: {
            lf: { t: [92, 96, 99], w: [0.86, 0.84, 0.82], p: 172 },
            rf: { t: [94, 91, 88], w: [0.88, 0.89, 0.9], p: 171 },
            lr: { t: [88, 92, 95], w: [0.9, 0.88, 0.87], p: 168 },
            rr: { t: [91, 89, 86], w: [0.91, 0.9, 0.9], p: 169 },
          },
          refLap,
        },
        cars: outCars,
      };
    }

    // The state the pre-run leaves, as plain data, and its restoration.
    function preRunState() {
      return {
        clock: clock[0],
        D: Array.from(D), Q: Array.from(Q), X: Array.from(X), V: Array.from(V),
        cars: cars.map((c) => [c.lap, c.lastLap, c.bestLap, c.lapStart, c.onPit, c.lastPitLap,
          c.history.map((pair) => [pair[0], pair[1]])]),
        me: Object.assign({}, me, { fuelHistory: me.fuelHistory.slice() }),
      };
    }
    function restorePreRun(saved) {
      clock[0] = saved.clock;
      D.set(saved.D);
      Q.set(saved.Q);
      X.set(saved.X);
      V.set(saved.V);
      cars.forEach((c, n) => {
        const r = saved.cars[n];
        [c.lap, c.lastLap, c.bestLap, c.lapStart, c.onPit, c.lastPitLap] = r;
        c.history = r[6].map((pair) => [pair[0], pair[1]]);
      });
      Object.assign(me, saved.me, { fuelHistory: saved.me.fuelHistory.slice() });
    }
    const usable = (saved) => isObject(saved) && isObject(saved.me) && Array.isArray(saved.me.fuelHistory)
      && ['D', 'Q', 'X', 'V', 'cars'].every((k) => Array.isArray(saved[k]) && saved[k].length === DEMO_CARS)
      && saved.cars.every((r) => Array.isArray(r) && r.length === 7 && Array.isArray(r[6]));

    const holder = preRunHolder();
    let saved = null;
    try { saved = holder ? holder[PRE_RUN_SLOT] : null; } catch (e) { saved = null; }
    if (usable(saved)) {
      restorePreRun(saved);
    } else {
      for (let n = 0; n < PRE_RUN_STEPS; n++) advance(1 / 60);
      try {
        // Copied into the parent's own realm where it can, so that the copy does not hold
        // this page's window alive after the preview moves on.
        const state = preRunState();
        if (holder) holder[PRE_RUN_SLOT] = typeof holder.structuredClone === 'function' ? holder.structuredClone(state) : state;
      } catch (e) { /* the next preview runs its own pre-run */ }
    }

    return {
      step(dt) {
        advance(isNum(dt) && dt > 0 ? dt : 0);
        return frame();
      },
    };
  }

