// The demo race: the first frame after the pre-run, the field, the rival, the pit stops, the
// flags and the player's inputs.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('./support/fake_window.js');

const page = createPage({});
const hook = page.hook;
const demo = hook.createDemo();
const first = page.json(demo.step(1 / 60));

// Frames of a further 200 s of racing at 60 steps a second, kept lean.
const later = [];
for (let i = 0; i < 200 * 60; i++) {
  const f = demo.step(1 / 60);
  const p = f.player;
  later.push({
    t: 2700 - f.sessionTimeRemain, flags: f.sessionFlags, clr: p.carLeftRight, gear: p.gear, clutch: p.clutch,
    brake: p.brake, abs: p.abs, rival: f.cars[7], me: f.cars[6],
  });
}
// Then 300 s more in steps of 0.1 s: the three cars pass the end of distance lap 7.
const pitRun = [];
for (let i = 0; i < 3000; i++) {
  const f = demo.step(0.1);
  pitRun.push([9, 15, 18].map((idx) => f.cars[idx]));
}

test('the first frame, one step after 640 s', () => {
  assert.ok(Math.abs(first.sessionTimeRemain - (2700 - 640 - 1 / 60)) < 1e-6);
  assert.ok(Math.abs(first.sessionTimeOfDay - (51600 + 640 + 1 / 60)) < 1e-6);
  const me = first.cars[6];
  assert.equal(me.name, 'Hugo Lefevre');
  assert.equal(me.isPlayer, true);
  assert.equal(first.cars.filter((c) => c.isPlayer).length, 1);
  assert.equal(me.pos, 7);
  assert.equal(me.classPos, 7);
  assert.equal(first.player.lap, 5);
  assert.equal(first.player.demoFuelHistory.length, 4);
  for (const l of first.player.demoFuelHistory) assert.ok(l > 2 && l < 4, `litres per lap ${l}`);
  const used = 71 - first.player.fuelLevel;
  assert.ok(used > 4 * 2 && used < 6 * 4, `${used} litres used`);
  assert.ok(first.player.lapBest > 0 && first.player.refLap === first.player.lapBest);
  for (const c of first.cars) {
    const want = c.classId === 1 ? 110 : 122;
    assert.ok(Math.abs(c.bestLap - want) < 2, `car ${c.idx} best lap ${c.bestLap}`);
    assert.ok(c.lapHistory.length >= 1 && c.lapHistory.length <= 8);
    assert.deepEqual(c.lapHistory.at(-1), [c.lap - 1, c.lastLap]);
  }
});

test('the field as the table gives it', () => {
  const c = first.cars;
  assert.deepEqual(Object.keys(first), ['connected', 'demo', 'sessionType', 'sessionTimeRemain', 'sessionLapsTotal',
    'sessionTimeTotal', 'sessionTimeOfDay', 'airTemp', 'trackTemp', 'humidity', 'precipitation', 'trackWetness', 'incidents',
    'incidentLimit', 'sessionFlags', 'pitSpeedKmh', 'fastRepairsLimit', 'trackName', 'trackLengthM', 'tires', 'car', 'player', 'cars']);
  assert.deepEqual(Object.keys(c[0]), ['idx', 'name', 'carName', 'number', 'classColor', 'classId', 'className', 'iRating',
    'license', 'licColor', 'pos', 'classPos', 'startPos', 'classStartPos', 'lastPitLap', 'lapHistory', 'lap', 'lapDistPct',
    'lastLap', 'bestLap', 'onPit', 'f2Time', 'isPlayer', 'tire']);
  assert.deepEqual(Object.keys(first.player).slice(0, 10), ['carIdx', 'speed', 'rpm', 'gear', 'throttle', 'throttleRaw', 'brake',
    'fuelLevel', 'demoFuelHistory', 'lap']);
  assert.equal(Object.keys(first.player).at(-1), 'refLap');
  assert.deepEqual([first.connected, first.demo, first.sessionType, first.sessionLapsTotal, first.sessionTimeTotal],
    [true, true, 'RACE', null, 2700]);
  assert.deepEqual(first.tires, ['Soft', 'Medium', 'Hard', 'Wet']);
  assert.deepEqual(first.car, { redlineRpm: 8500, shiftRpm: 8100, gearCount: 6, fuelMaxL: 120 });
  const rows = [
    [0, 'Lucas Moreau', 'Porsche 911 GT3 R (992)', '7', 1450, 'A 1.00', '#0153DB', 2],
    [5, 'Felix Brandt', 'Lamborghini Huracan GT3 EVO', '14', 3435, 'B 4.65', '#00C702', 2],
    [6, 'Hugo Lefevre', 'Porsche 911 GT3 R (992)', '31', 3832, 'C 1.48', '#FEEC04', 2],
    [7, 'Alex Marin', 'Audi R8 LMS EVO II GT3', '2', 1629, 'D 2.21', '#FC8A27', 1],
    [10, 'Nico Albers', 'Chevrolet Corvette Z06 GT3.R', '5', 2820, 'C 4.40', '#FEEC04', 3],
    [16, 'Sven Larsen', 'Porsche 718 Cayman GT4 Clubsport MR', '55', 2602, 'A 4.88', '#0153DB', 0],
    [21, 'Bruno Costa', 'Ford Mustang GT4', '18', 1987, 'B 4.63', '#00C702', 2],
  ];
  for (const [i, name, carName, number, iRating, license, licColor, tire] of rows) {
    assert.deepEqual([c[i].name, c[i].carName, c[i].number, c[i].iRating, c[i].license, c[i].licColor, c[i].tire],
      [name, carName, number, iRating, license, licColor, tire], `car ${i}`);
  }
  assert.ok(c[3].name && c[3].name.split(' ').length === 2, 'car 3 has a first name and a surname');
  for (const car of c) {
    const gt4 = car.idx >= 16;
    assert.deepEqual([car.className, car.classId, car.classColor], gt4 ? ['GT4', 2, '#53D3F5'] : ['GT3', 1, '#FFDA59']);
    assert.deepEqual([car.startPos, car.classStartPos], [car.idx + 1, gt4 ? car.idx - 15 : car.idx + 1]);
  }
  const byPos = c.slice().sort((a, b) => a.pos - b.pos);
  assert.deepEqual(byPos.map((x) => x.pos), c.map((_, i) => i + 1));
  assert.equal(byPos[0].f2Time, 0);
  for (let i = 1; i < byPos.length; i++) assert.ok(byPos[i].f2Time >= byPos[i - 1].f2Time);
  const gt4 = byPos.filter((x) => x.classId === 2).map((x) => x.classPos);
  assert.deepEqual(gt4, [1, 2, 3, 4, 5, 6]);
  const pace = (i) => (i >= 16 ? 0.9 : 1) * (1 - (i % 16) * 0.0011 + Math.sin(1.7 * i) * 0.0009);
  assert.equal(pace(1).toFixed(5), '0.99979');
  assert.equal(pace(21).toFixed(5), '0.89431');
});

test('the speed profile', () => {
  for (let k = 0; k <= 4000; k++) {
    const x = k / 4000 - (k === 4000 ? 1e-12 : 0);
    assert.ok(Math.abs(hook.speedAt(x) - hook.speedAtDirect(x)) < 1e-9, `x ${x}`);
  }
  assert.equal(hook.speedAtDirect(0), 52 + 10 * Math.sin(1.2) + 6);
});

test('the rival swaps places with the player and shows on the left', () => {
  const gaps = later.map((f) => f.rival.lapDistPct - f.me.lapDistPct).map((d) => (d > 0.5 ? d - 1 : d < -0.5 ? d + 1 : d) * 5200);
  assert.ok(Math.min(...gaps) < -8.9 && Math.min(...gaps) > -9.01, `${Math.min(...gaps)}`);
  assert.ok(Math.max(...gaps) > 5.9 && Math.max(...gaps) < 6.01, `${Math.max(...gaps)}`);
  assert.ok(later.some((f) => f.rival.pos < f.me.pos) && later.some((f) => f.rival.pos > f.me.pos));
  for (let i = 0; i < later.length; i++) {
    if (Math.abs(gaps[i]) < 5.1) assert.ok([2, 4, 5].includes(later[i].clr), `carLeftRight ${later[i].clr} at gap ${gaps[i]}`);
  }
});

test('cars 9, 15 and 18 stop at 22 m/s at the end of laps 1, 4, 7', () => {
  for (const [n, idx] of [[0, 9], [1, 15], [2, 18]]) {
    const onPit = pitRun.map((cars) => cars[n]).filter((c) => c.onPit);
    assert.ok(onPit.length >= 65 && onPit.length <= 75, `car ${idx}: ${onPit.length / 10} s on pit road`);
    // the pit state is that of the step's start, so the step that crosses the line still shows it
    for (const c of onPit.slice(0, -1)) {
      assert.ok(c.lapDistPct > 0.97);
      assert.deepEqual([c.lap, c.lastPitLap], [7, 7]);
    }
    assert.ok(onPit.at(-1).lapDistPct < 0.001);
    assert.equal(pitRun.at(-1)[n].lastPitLap, 7);
  }
  assert.equal(first.cars[9].lastPitLap, 4);
  assert.equal(first.cars[0].lastPitLap, null);
});

test('flags repeat every 40 s', () => {
  for (const f of later) {
    const s = f.t % 40;
    if (s < 4.99) assert.equal(f.flags, 0x8);
    else if (s > 20.01 && s < 23.99) assert.equal(f.flags, 0x20);
    else if ((s > 5.01 && s < 19.99) || s > 24.01) assert.equal(f.flags, 0x4);
  }
});

test('player inputs: clutch after a shift, ABS blinking', () => {
  let shifts = 0;
  for (let i = 1; i < later.length; i++) {
    if (later[i].gear !== later[i - 1].gear) {
      shifts++;
      assert.equal(later[i].clutch, 0.1);
      const after = later.slice(i, i + 12).filter((f) => f.clutch === 0.1).length;
      assert.ok(after >= 10 && after <= 11, `${after} frames of clutch`);
    }
  }
  assert.ok(shifts > 10);
  const braking = later.filter((f) => f.brake > 0.6);
  assert.ok(braking.length > 0);
  for (const f of braking) assert.equal(f.abs, Math.floor(9 * f.t) % 2 === 0);
  assert.ok(later.every((f) => f.brake <= 0.6 ? f.abs === false : true));
});

test('the same race on every page; the clock runs down to 0 and stays', () => {
  const other = createPage({}).hook.createDemo();
  assert.deepEqual(page.json(other.step(1 / 60)), first);
  let f = null;
  for (let i = 0; i < 2100 * 10; i++) f = other.step(0.1);
  assert.equal(f.sessionTimeRemain, 0);
  assert.equal(f.sessionTimeOfDay > 51600 + 2700, true);
  const still = other.step(0);
  assert.equal(still.sessionTimeOfDay, f.sessionTimeOfDay);
});
