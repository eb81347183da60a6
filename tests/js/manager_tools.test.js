// The overlay manager's tool pages, their pure parts in a vm context: the fuel calculator's
// plan and result texts, lap-time parsing, the live fuel history and "Use live data", the
// events calendar's classification by local day and its merge of a downloaded list, team
// share codes and their import rules, the roadmap's texts by language and the feedback
// message.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openManagerPage } = require('./support/manager_page.js');

const KEY = 'halcyra.settings.v1';
const CALC_DEFAULTS = { raceType: 'time', minutes: 60, laps: 30, lapTime: '1:50.500', fuelPerLap: 2.85, tank: 120,
  formation: true, formationPct: 70, margin: 1, pitLoss: 60 };

function managerWith(record) {
  return openManagerPage(record ? { storage: { [KEY]: JSON.stringify(record) } } : {});
}

test('fuel calculator: the worked examples', () => {
  const { tools, json } = managerWith();
  const view = (over, unit = 'L') => json(tools.calcView(Object.assign({}, CALC_DEFAULTS, over), unit));
  const figures = (v) => v.figures.map((f) => f.value + (f.unit ? ' ' + f.unit : ''));
  const stints = (v) => v.stints.map((s) => [s.laps, s.start, s.add]);
  const lean = (v) => (v.lean ? [v.lean.target, v.lean.pct, v.lean.tone, v.lean.tag] : null);

  // [case, overrides, verdict, tone, laps text, figures or null, stints or null, lean]
  const cases = [
    ['defaults', {}, 'NO STOP', 'ok', '33 laps · 1:50.500',
      ['98.89 L', '98.89 L', '42.11', '1.99 L', '2.85 L', '1.55 L'], [[33, '98.89 L', '—']], null],
    ['tank of 100: just enough', { tank: 100 }, 'NO STOP', 'just', '33 laps · 1:50.500', null, null, null],
    ['180 min: re-planned to 97 laps', { minutes: 180 }, '2 STOPS', 'pit', '97 laps · 1:50.500',
      ['281.30 L', '120.00 L', '42.11', '1.99 L', '2.85 L', '1.55 L'],
      [[40, '120.00 L', '116.00 L'], [41, '120.00 L', '45.30 L'], [16, '48.45 L', '—']],
      ['2.43 L/lap', ' (−14.8%) ', 'just', 'Hard']],
    ['100 laps', { raceType: 'laps', laps: 100 }, '2 STOPS', 'pit', '100 laps · 1:50.500', null,
      [[40, '120.00 L', '116.00 L'], [41, '120.00 L', '53.85 L'], [19, '57.00 L', '—']],
      ['2.36 L/lap', ' (−17.3%) ', 'bad', 'Not realistic']],
    ['35 min, tank 60: the fourth plan stands', { minutes: 35, tank: 60 }, 'NO STOP', 'just', '19 laps · 1:50.500', null, null, null],
    ['0 min: one lap', { minutes: 0 }, 'NO STOP', 'ok', '1 laps · 1:50.500', null, null, null],
    ['0.5 laps without a lap time', { raceType: 'laps', laps: 0.5, lapTime: '' }, 'NO STOP', 'ok', '1 laps',
      ['7.70 L', '7.70 L', '42.11', '1.99 L', '2.85 L', '-- L'], [[1, '7.70 L', '—']], null],
    ['one stop', { minutes: 78 }, '1 STOP', 'pit', '42 laps · 1:50.500', null, null, ['2.74 L/lap', ' (−3.7%) ', 'ok', 'Possible']],
  ];
  for (const [name, over, verdict, tone, laps, figs, rows, leanLine] of cases) {
    const v = view(over);
    assert.deepEqual([v.verdict, v.tone, v.laps], [verdict, tone, laps], name);
    if (figs) assert.deepEqual(figures(v), figs, name);
    if (rows) assert.deepEqual(stints(v), rows, name);
    assert.deepEqual(lean(v), leanLine, name);
  }
  // A comma as decimal sign plans the same race; imperial only changes the unit texts.
  assert.deepEqual(view({ lapTime: '1:50,5' }), view({}));
  const gal = view({ minutes: 180 }, 'GAL');
  assert.deepEqual(figures(gal).slice(0, 2), ['281.30 GAL', '120.00 GAL']);
  assert.equal(gal.lean.target, '2.43 GAL/lap');
});

test('fuel calculator: odd inputs give no plan or a plan that stays within the tank', () => {
  const { tools, json } = managerWith();
  const plan = (over) => json(tools.calc(Object.assign({}, CALC_DEFAULTS, over)));
  for (const over of [{ fuelPerLap: 0 }, { fuelPerLap: -2 }, { fuelPerLap: 'abc' }, { tank: 0 }, { tank: null },
    { tank: Infinity }, { lapTime: '' }, { lapTime: '0:00' }, { lapTime: 'fast' }, { fuelPerLap: undefined }]) {
    assert.equal(plan(over), null, JSON.stringify(over));
  }
  assert.equal(tools.calc(null), null);
  assert.equal(tools.calc('x'), null);
  // Numeric texts count as numbers; a race by laps needs no lap time.
  assert.equal(plan({ fuelPerLap: '2.85', tank: '120' }).stops, 0);
  assert.equal(plan({ raceType: 'laps', lapTime: 'no' }).laps, 30);

  // Tanks too small to hold the margin, and a long race: every stint runs a lap at least,
  // the stints never run more laps than the race, never start with less than nothing, never
  // take in more than the tank holds, and the plan ends at 60 stints.
  const laps = (n) => ({ raceType: 'laps', laps: n });
  for (const over of [{ tank: 2 }, { tank: 3, margin: 3 }, { tank: 5.5, formationPct: 120, margin: 2 }, { minutes: 1440 },
    Object.assign(laps(5), { tank: 2 }), Object.assign(laps(30), { tank: 3, margin: 3 }), Object.assign(laps(100), { tank: 2 })]) {
    const p = plan(over);
    for (const s of p.stints) {
      assert.ok(s.laps >= 1 && s.start >= 0 && s.add >= 0 && s.add <= p.tank, JSON.stringify([over, s]));
      assert.ok(s.start <= p.tank + 1e-9, JSON.stringify([over, s]));
    }
    assert.ok(p.stints.length <= 60, JSON.stringify(over));
    assert.ok(p.stints.reduce((n, s) => n + s.laps, 0) <= p.laps, JSON.stringify(over));
  }
  // A tank that holds the margin but not a lap more: a lap a stint, then a last stop that
  // brings the margin and a last stint of no laps. 10 laps at 3 L, tank 5 L, margin 1 lap.
  const lapAStint = plan(Object.assign(laps(10), { fuelPerLap: 3, tank: 5, margin: 1, formation: false }));
  assert.equal(lapAStint.stops, 10);
  assert.deepEqual(lapAStint.stints.map((s) => [s.laps, s.start, s.add]),
    [...Array.from({ length: 9 }, () => [1, 5, 3]), [1, 5, 1], [0, 3, 0]]);
  const short = plan(Object.assign(laps(5), { tank: 2 }));
  assert.deepEqual([short.stints.length, short.stops, short.stints[4].add], [5, 4, 0]);
  const tiny = plan(Object.assign(laps(100), { tank: 2 }));
  assert.equal(tiny.stints.length, 60);
  assert.ok(tiny.stints[59].add > 0, 'the bound leaves the last listed stint with a stop');
});

test('lap time parsing', () => {
  const { tools } = managerWith();
  const cases = [
    ['1:50.500', 110.5], ['1:50,5', 110.5], ['110.5', 110.5], ['1:75', 135], ['  1:50.5 ', 110.5], ['0:59', 59], ['90', 90],
    ['', null], ['   ', null], ['1:02:03', null], ['1:50.5.1', null], ['-1:50', null], ['1 :50', null], ['1:50. 5', null],
    [':50', null], ['1:', null], ['1.5:20', null], ['abc', null], [null, null], [undefined, null],
  ];
  for (const [text, seconds] of cases) assert.equal(tools.parseLap(text), seconds, JSON.stringify(text));
});

test('fuel history from the frames, and the values "Use live data" takes from them', () => {
  const { tools, json } = managerWith();
  const frame = (lap, fuelLevel, extra) => Object.assign({ connected: true, demo: false, player: { lap, fuelLevel } }, extra);
  // Frames 16 ms apart, or `after` ms after the one before.
  let now = 0;
  const record = (f, after = 16) => tools.recordLiveFuel(f, now += after);
  const used = () => json(tools.liveFuel.laps).map((v) => Math.round(v * 100) / 100);
  // The first lap seen began before the page did: it is not recorded. Pit laps, skipped
  // laps and tiny uses are not either, nor a lap during which frames stopped coming (frames
  // that are not connected or have no fuel level, a pause of over 2 s), nor the lap they
  // come back in when the lap number moved on meanwhile.
  const feed = [
    frame(3, 60), frame(4, 57.5), frame(5, 54.6), frame(6, 51.8, { player: { lap: 6, fuelLevel: 51.8, onPitRoad: true } }),
    frame(8, 45), frame(9, 44.98), frame(10, 42.1), Object.assign(frame(11, 10), { connected: false }),
    { connected: true, player: { lap: 11 } }, frame(11, 39.2), frame(12, 36.3),
    { connected: false, demo: false, cars: [], player: {} }, frame(13, 30), frame(14, 27.1), frame(15, 24.2),
  ];
  for (const f of feed) record(f);
  assert.deepEqual(used(), [2.9, 2.88, 2.9]);
  record(frame(15, 23.2));
  record(frame(15, 21), 2001);
  record(frame(16, 20));
  record(frame(17, 17.2), 2000);
  assert.deepEqual(used(), [2.9, 2.88, 2.9, 2.8], 'the lap of the 2.001 s pause is not recorded, a lap with one of 2 s is');
  for (let lap = 18; lap < 30; lap++) record(frame(lap, 17.2 - (lap - 17) * 1));
  assert.equal(tools.liveFuel.laps.length, 10);

  const car = { fuelMaxL: 120 };
  const live = (f, history, units) => json(tools.liveValues(f, history, units));
  const demo = { connected: true, demo: true, car, player: { refLap: 110.5, lapBest: 109, fuelLevel: 50 }, sessionTimeTotal: 2700 };
  assert.deepEqual(live(demo, [2.8, 2.9, 3.0, 2.7, 2.85, 2.9], 'metric'),
    { lapTime: '1:50.500', tank: 120, fuelPerLap: 2.87, raceType: 'time', minutes: 45 });
  assert.deepEqual(live(Object.assign({}, demo, { sessionLapsTotal: 25 }), [], 'imperial'),
    { lapTime: '1:50.500', tank: 31.7, raceType: 'laps', laps: 25 });
  // Missing sources leave their keys alone; no frame or a frame that is not connected gives nothing.
  assert.deepEqual(live({ connected: true, player: { refLap: 0, lapBest: 0, lapLast: 65.2 }, car: { fuelMaxL: 0 }, sessionTimeRemain: 1799 }, [], 'metric'),
    { lapTime: '1:05.200', raceType: 'time', minutes: 30 });
  assert.equal(tools.liveValues({ connected: false, car }, [3], 'metric'), null);
  assert.equal(tools.liveValues(null, [3], 'metric'), null);
});

test('the demo race hands its fuel history to an empty live history', () => {
  const { tools, json } = managerWith();
  const history = [2.8, 2.9, 3.0];
  tools.recordLiveFuel({ connected: true, demo: true, player: { lap: 4, fuelLevel: 50, demoFuelHistory: history } });
  tools.recordLiveFuel({ connected: true, demo: true, player: { lap: 4, fuelLevel: 49, demoFuelHistory: [9, 9] } });
  assert.deepEqual(json(tools.liveFuel.laps), history);
});

// Events: each case runs in a time zone, on a moment given in UTC.
test('events: running, coming and past by the local day, in several time zones', () => {
  const saved = process.env.TZ;
  try {
    const cases = [
      // [zone, moment (UTC), event id, expected right column or "past", more checks]
      ['Europe/Lisbon', Date.UTC(2026, 0, 9, 12), '2026-roar', 'now'],
      ['Europe/Lisbon', Date.UTC(2026, 0, 9, 12), '2026-daytona24', 'In 7 days'],
      ['Europe/Lisbon', Date.UTC(2026, 4, 10, 12), '2026-indy500', 'now'],
      ['Europe/Lisbon', Date.UTC(2026, 5, 29, 12), '2026-firecracker', 'Tomorrow'],
      // Across the change to summer time (a day of 23 hours) the count stays whole.
      ['Europe/Lisbon', Date.UTC(2026, 2, 28, 12), '2026-imsaclassic', 'In 13 days'],
      ['America/New_York', Date.UTC(2026, 10, 2, 12), '2026-homestead', 'In 2 days'],
      // The same moment is 9 January in Auckland and still 8 January in Los Angeles.
      ['Pacific/Auckland', Date.UTC(2026, 0, 8, 12), '2026-roar', 'now'],
      ['America/Los_Angeles', Date.UTC(2026, 0, 8, 12), '2026-roar', 'Tomorrow'],
      ['Pacific/Auckland', Date.UTC(2026, 0, 10, 12), '2026-roar', 'past'],
      ['America/Los_Angeles', Date.UTC(2026, 0, 10, 12), '2026-roar', 'now'],
    ];
    for (const [zone, moment, id, expected] of cases) {
      process.env.TZ = zone;
      const { tools, json } = managerWith();
      const v = json(tools.eventsView(tools.events, 'all', new Set(), moment));
      const up = v.upcoming.find((r) => r.id === id);
      const past = v.past.find((r) => r.id === id);
      const label = `${zone} ${new Date(moment).toISOString()} ${id}`;
      assert.equal(expected === 'past' ? !!past && !up : !!up && !past, true, label);
      if (up) assert.equal(up.when, expected, label);
    }

    process.env.TZ = 'Europe/Lisbon';
    const { tools, json } = managerWith();
    const on = (y, m, d, filter = 'all') => json(tools.eventsView(tools.events, filter, new Set(), new Date(y, m - 1, d, 12).getTime()));
    let v = on(2026, 1, 9);
    assert.equal(v.past.length, 0);
    assert.deepEqual([v.upcoming[0].name, v.upcoming[0].start, v.upcoming[0].end], ['iRacing ROAR', '9 Jan', '10 Jan 2026']);
    v = on(2026, 5, 10);
    assert.equal(v.past[0].name, 'Nürburgring 24 Hour');
    assert.equal(v.past.at(-1).name, 'iRacing ROAR');
    v = on(2026, 12, 21);
    assert.deepEqual([v.upcoming.length, v.past.length], [0, 32]);
    v = on(2026, 1, 1, 'endurance');
    assert.equal(v.upcoming.length, 15);
    assert.ok(v.upcoming.every((r) => r.badges[0][0] === 'end'));
    // Badges: the endurance one shows the length, a plain one the length, none without one.
    v = on(2026, 1, 1);
    const badgesOf = (id) => v.upcoming.find((r) => r.id === id).badges;
    assert.deepEqual([badgesOf('2026-daytona24'), badgesOf('2026-daytona500'), badgesOf('2026-roar')],
      [[['end', '24h']], [['', '500 mi']], []]);
    assert.equal(v.upcoming.find((r) => r.id === '2026-runoffs').sub, 'USF 2000, GT4, Spec Ford, MX-5, Clio Cup, Formula Vee');
  } finally {
    if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
  }
});

test('events: dates in the three languages, and texts that are no dates', () => {
  // The Portuguese form is the platform's own (its short month may come out as a number).
  const shown = {};
  for (const language of ['en', 'es', 'pt']) shown[language] = managerWith({ general: { language } }).tools.fmtDate('2026-01-09');
  assert.deepEqual([shown.en, shown.es], ['9 Jan', '9 ene']);
  assert.ok(shown.pt !== '' && shown.pt !== shown.en && shown.pt.startsWith('9'), shown.pt);
  const { tools } = managerWith();
  for (const s of ['2026-02-30', '2026-13-01', '2026-1-9', '20260109', '', null, 42, '2026-01-09T00:00']) {
    assert.ok(Number.isNaN(tools.dayOf(s)), JSON.stringify(s));
    assert.equal(tools.fmtDate(s), '', JSON.stringify(s));
  }
});

test('events: a downloaded list is checked, merged and marked', () => {
  const { tools, json } = managerWith();
  const built = tools.events.length;
  const download = [
    { id: 'x-new', name: 'New Cup', start: '2026-01-09', end: '2026-01-09', track: 'Ring', extra: 7 },
    { id: '2026-roar', track: 'Changed track', start: '2026-01-09' },
    { id: '2026-daytona24', start: '2026-01-16', end: 'soon', name: 'Bad update' },
    { id: 'x-new', name: 'New Cup again', start: '2026-03-01', end: '2026-03-02' },
    null, 'text', 42, [], { name: 'no id', start: '2026-01-01', end: '2026-01-02' },
    { id: 7, name: 'number id', start: '2026-01-01', end: '2026-01-02' },
    { id: '', name: 'empty id', start: '2026-01-01', end: '2026-01-02' },
    { id: 'bad-start', start: '2026-02-30', end: '2026-03-01' },
    { id: 'no-end', start: '2026-02-01' },
    { id: 'odd-end', start: '2026-02-01', end: { y: 2026 } },
    { id: '__proto__', start: '2026-02-01', end: '2026-02-02', name: 'proto' },
  ];
  tools.mergeEvents(download);
  const ids = json(tools.events).map((e) => e.id);
  // Known ids are taken once before the merge: a new id listed twice is appended twice.
  assert.deepEqual(ids.slice(built), ['x-new', 'x-new', '__proto__']);
  assert.deepEqual(json(tools.remoteIds), ['x-new', '__proto__']);
  const roar = json(tools.events).find((e) => e.id === '2026-roar');
  assert.deepEqual([roar.name, roar.track, roar.end], ['iRacing ROAR', 'Changed track', '2026-01-10']);
  assert.equal(json(tools.events).find((e) => e.id === '2026-daytona24').name, 'Daytona 24', 'an update without dates changes nothing');
  assert.equal(json(tools.events).find((e) => e.id === 'x-new').extra, 7);
  // The new one starts on the day of a built-in one and is listed after it; it is NEW until seen.
  const v = json(tools.eventsView(tools.events, 'all', new Set(['x-new']), new Date(2026, 0, 8, 12).getTime()));
  const order = v.upcoming.map((r) => r.id);
  assert.ok(order.indexOf('2026-roar') < order.indexOf('x-new'));
  assert.deepEqual(v.upcoming.find((r) => r.id === 'x-new').badges, [['new', 'NEW']]);
  assert.deepEqual(v.upcoming.find((r) => r.id === '2026-roar').badges, []);
  assert.equal(tools.newEvents(), 2);
});

test('events: a download holds a bounded list, past it the built-in list stands', () => {
  const { tools } = managerWith();
  const event = (i) => ({ id: 'd' + i, name: 'Cup ' + i, start: '2026-03-01', end: '2026-03-02' });
  const list = (n) => JSON.stringify(Array.from({ length: n }, (_, i) => event(i)));
  // [case, body, events taken or null]
  const cases = [
    ['a list', list(3), 3],
    ['the longest list', list(1000), 1000],
    ['one event too many', list(1001), null],
    ['an event of a megabyte', JSON.stringify([Object.assign(event(0), { cars: 'x'.repeat(1024 * 1024) })]), null],
    ['no JSON', '[{"id":', null],
    ['no list', '{"id":"a"}', null],
    ['no text', null, null],
  ];
  for (const [name, body, taken] of cases) {
    const got = tools.downloadedEvents(body);
    assert.equal(got === null ? null : got.length, taken, name);
  }

  // A list of updates to every event and as many new ones is merged in one pass over it:
  // each update reaches every event of its id, each new event is appended once.
  const built = tools.events.length;
  const updates = tools.events.map((e) => ({ id: e.id, start: e.start, track: 'T ' + e.id }));
  tools.mergeEvents(updates.concat(Array.from({ length: 500 }, (_, i) => event(i))));
  assert.equal(tools.events.length, built + 500);
  assert.ok(tools.events.slice(0, built).every((e) => e.track === 'T ' + e.id));
  assert.equal(tools.remoteIds.length, 500);
});

test('share codes: encoding, decoding and the import rules', () => {
  const { tools, json } = managerWith();
  const team = { id: 'm1abc', name: 'Équipe Ñandú', tag: 'ÉÑ', color: '#FF3B3B', members: ['Zoë Ä', 'Bob'] };
  const code = tools.enc(team);
  assert.ok(code.startsWith('HC1-'));
  const jsonText = JSON.stringify({ id: team.id, name: team.name, tag: team.tag, color: team.color, members: team.members });
  assert.equal(code, 'HC1-' + Buffer.from(jsonText, 'utf8').toString('base64'));
  assert.equal(tools.enc({ id: 'a', name: 'A', tag: '', color: '#3EA2FF', members: [] }),
    'HC1-eyJpZCI6ImEiLCJuYW1lIjoiQSIsInRhZyI6IiIsImNvbG9yIjoiIzNFQTJGRiIsIm1lbWJlcnMiOltdfQ==');
  assert.deepEqual(json(tools.dec(code)), team);
  assert.deepEqual(json(tools.dec('  \n' + code + ' \r\n')), team);
  assert.deepEqual(json(tools.dec(code.replace(/=+$/, ''))), team, 'padding is optional');
  const b64 = (s) => 'HC1-' + Buffer.from(s, 'utf8').toString('base64');
  for (const bad of ['', 'HC1-', 'hc1-' + code.slice(4), code.slice(0, 10) + '\n' + code.slice(10), 'HC2-' + code.slice(4),
    code.slice(0, 8) + '=' + code.slice(8), 'HC1-' + Buffer.from([0xc3, 0x28]).toString('base64'), b64('{"name": '), 'HC1-a', null, 7]) {
    assert.equal(tools.dec(bad), null, JSON.stringify(bad));
  }

  const imported = (value) => json(tools.importedTeam(value));
  // The page's own code for a team of 250 members with the longest names it takes (over
  // 16 KiB) is read whole; the first 40 members are kept.
  const crowd = Array.from({ length: 250 }, (_, i) => ('Driver ' + i + ' ').padEnd(64, 'x'));
  const crowdCode = tools.enc({ id: 'c', name: 'Crowd', tag: 'CRW', color: '#3EA2FF', members: crowd });
  assert.ok(crowdCode.length > 16 * 1024, String(crowdCode.length));
  assert.deepEqual(imported(tools.dec(crowdCode)).members, crowd.slice(0, 40));

  // Refused: no name or a false one, a name that names nothing (a list, an object), members
  // that are no list, no object.
  for (const bad of [null, 5, 'x', [], {}, { name: '' }, { name: 0 }, { name: false }, { name: null }, { name: ['a'] }, { name: {} },
    { name: 'A', members: 'Bob' }, { name: 'A', members: {} }]) {
    assert.equal(tools.importedTeam(bad), null, JSON.stringify(bad));
  }
  // Names that are numbers or true and false are turned into texts, and so is every member,
  // whatever it is; names are cut to their longest.
  // [case, decoded value, [name, members]]
  const texts = [
    ['a number as name', { name: 123 }, ['123', []]],
    ['true as name', { name: true, members: [] }, ['true', []]],
    ['members that are no texts', { name: 'A', members: [1, 2, 2.5, false] }, ['A', ['1', '2', '2.5', 'false']]],
    ['members that are null, a list or an object', { name: 'A', members: ['a', null, ['b', 'c'], {}] }, ['A', ['a', 'null', 'b,c', '[object Object]']]],
    ['a long name and member', { name: 'N'.repeat(500), members: ['M'.repeat(500), 'Bob'] }, ['N'.repeat(64), ['M'.repeat(64), 'Bob']]],
  ];
  for (const [name, value, want] of texts) {
    const team = imported(value);
    assert.deepEqual([team.name, team.members], want, name);
  }
  const only = imported({ name: 'Solo' });
  assert.match(String(only.id), /^[0-9a-z]+$/);
  assert.deepEqual([only.name, only.tag, only.color, only.members], ['Solo', '', '#3EA2FF', []]);
  const many = imported({ id: 12, name: 'Big', tag: 'abcdefg', color: '#abcdef', members: Array.from({ length: 45 }, (_, i) => 'D' + i) });
  assert.deepEqual([many.id, many.tag, many.color, many.members.length, many.members[39]], [12, 'abcde', '#abcdef', 40, 'D39']);
  for (const colour of ['red', '#FFF', '#GGGGGG', 'url(x)', '#123456;background:url(x)', 5]) {
    assert.equal(imported({ name: 'C', color: colour }).color, '#3EA2FF', String(colour));
  }
});

test('roadmap texts by language, and the feedback message', () => {
  const es = managerWith({ general: { language: 'es' } });
  assert.equal(es.tools.txt({ en: 'Hello', es: 'Hola' }), 'Hola');
  assert.equal(es.tools.txt({ en: 'Hello' }), 'Hello');
  assert.equal(es.tools.txt({}), '');
  assert.equal(es.tools.txt(undefined), '');
  assert.equal(es.tools.roadmap.length, 23);
  const counts = {};
  for (const item of es.tools.roadmap) counts[item.status] = (counts[item.status] || 0) + 1;
  assert.deepEqual(counts, { progress: 2, planned: 8, idea: 4, done: 9 });

  const { tools } = managerWith();
  const sys = tools.systemInfo();
  assert.match(sys, /^Halcyra \d+\.\d+\.\d+ · en · not connected · /);
  assert.equal(tools.feedbackBody('  It broke \n', ' me@x ', false), 'It broke\n\nContact: me@x\n');
  assert.equal(tools.feedbackBody('Idea', '  ', false), 'Idea\n\n');
  assert.equal(tools.feedbackBody('Idea', '', true), 'Idea\n\n\n' + sys);
  const url = tools.feedbackUrl('bug', 'a b\nc&d=é');
  const version = es.HC.VERSION;
  assert.equal(url, 'mailto:' + tools.FEEDBACK_EMAIL + '?subject=' + encodeURIComponent('[Halcyra ' + version + '] Bug')
    + '&body=a%20b%0Ac%26d%3D%C3%A9');
  assert.match(tools.feedbackUrl('other', ''), /subject=%5BHalcyra%20[\d.]+%5D%20Feedback&body=$/);
  assert.match(tools.feedbackUrl('idea', ''), /%5D%20Idea&/);
});
