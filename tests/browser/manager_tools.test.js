// The overlay manager's tool pages in headless Chromium over the recording desktop bridge:
// the fuel calculator's form and result, the events calendar with routed downloads (new,
// merged, duplicate and invalid entries, a late reply, no network), mates and teams with
// share codes passed between two computers, the roadmap download, the feedback form's
// e-mail address and the links that open in the browser.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { managerStage, frame, go } = require('./support/manager.js');

const open = managerStage(test);
const EVENTS = 'https://halcyra.app/data/events.json';
const ROADMAP = 'https://halcyra.app/data/roadmap.json';
const offline = (route) => route.abort('internetdisconnected');
const OFFLINE = { [EVENTS]: offline, [ROADMAP]: offline };
const json = (body, status = 200) => (route) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
const EN = { general: { language: 'en' } };

const text = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
const opened = (page) => page.evaluate(() => window.__sent.filter((m) => m.kind === 'openUrl').map((m) => m.url));
// Loads the manager page again (its stored record stays) and waits until it runs.
const reload = async (page) => {
  await page.reload();
  await page.waitForFunction(() => window.__HC_TEST__.manager !== undefined);
};
// Waits until the page has handled the answers to its downloads (events, roadmap).
const downloaded = (page) => page.evaluate(() => window.__HC_TEST__.tools.downloaded());
const eventsDot = (page) => page.$$eval('#nav [data-page="events"] .st', (els) => els.length);

test('fuel calculator: result, rows that follow the form, edits and live data', async () => {
  const { context, page, errors } = await open({ record: EN, hash: '#calc', routes: OFFLINE });
  assert.deepEqual(await text(page, '#calcOut .verdict'), ['NO STOP33 laps · 1:50.500']);
  assert.equal(await page.getAttribute('#calcOut .verdict b', 'class'), 'ok');
  assert.deepEqual(await text(page, '#calcOut .fig .v'), ['98.89L', '98.89L', '42.11', '1.99L', '2.85L', '1.55L']);
  assert.deepEqual(await text(page, '#calcOut .stints tbody tr'), ['13398.89 L—']);
  const keys = () => page.$$eval('#calcIn [data-k]', (els) => [...new Set(els.map((e) => e.getAttribute('data-k')))]);
  assert.deepEqual(await keys(), ['calc.raceType', 'calc.minutes', 'calc.lapTime', 'calc.fuelPerLap', 'calc.tank', 'calc.formation',
    'calc.formationPct', 'calc.margin', 'calc.pitLoss']);

  // Race by laps: the lap count replaces the race time and the time lost per stop.
  await page.click('#calcIn .seg button[data-v="laps"]');
  assert.deepEqual(await keys(), ['calc.raceType', 'calc.laps', 'calc.lapTime', 'calc.fuelPerLap', 'calc.tank', 'calc.formation',
    'calc.formationPct', 'calc.margin']);
  await page.fill('#calcIn [data-k="calc.laps"]', '100');
  assert.deepEqual(await text(page, '#calcOut .verdict b'), ['2 STOPS']);
  assert.deepEqual(await text(page, '#calcOut .lean'), ['One stop less: 2.36 L/lap (−17.3%) Not realistic']);
  // Text that is no number stores nothing; the plan stands.
  await page.fill('#calcIn [data-k="calc.tank"]', '');
  await page.type('#calcIn [data-k="calc.tank"]', '-');
  assert.equal(await page.evaluate(() => HC.loadSettings().calc.tank), 120);
  await page.fill('#calcIn [data-k="calc.tank"]', '0');
  assert.deepEqual(await text(page, '#calcOut .empty'), ['Fill in your lap time, fuel per lap and tank capacity.']);
  await page.fill('#calcIn [data-k="calc.tank"]', '120');
  // The formation lap switch hides its share.
  // The form is rebuilt once the click's change is stored, just after the click.
  await page.click('#calcIn label.sw');
  await page.waitForSelector('#calcIn [data-k="calc.formationPct"]', { state: 'detached', timeout: 5000 });
  assert.equal(await page.evaluate(() => HC.loadSettings().calc.formation), false);

  // "Use live data": nothing without a connected frame; a car in imperial units.
  await page.evaluate(() => { const s = HC.loadSettings(); s.general.units = 'imperial'; HC.saveSettings(s); });
  await page.click('#useLive');
  assert.equal(await page.evaluate(() => HC.loadSettings().calc.tank), 120);
  await frame(page, { connected: true, demo: false, sessionLapsTotal: 0, sessionTimeTotal: 5400, car: { fuelMaxL: 120 },
    player: { lap: 3, fuelLevel: 40, lapBest: 95.25 }, cars: [] });
  await page.click('#useLive');
  assert.deepEqual(await page.evaluate(() => { const c = HC.loadSettings().calc; return [c.tank, c.lapTime, c.raceType, c.minutes, c.fuelPerLap]; }),
    [31.7, '1:35.250', 'time', 90, 2.85]);
  assert.equal(await page.inputValue('#calcIn [data-k="calc.tank"]'), '31.7');
  assert.ok((await text(page, '#calcIn .unit')).includes('GAL'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('events: a download merged into the built-in list, NEW until seen, the dot, the filter', async () => {
  const download = [
    { id: 'x-cup', name: 'Winter <Cup>', start: '2026-01-09', end: '2026-01-11', track: 'Ring', length: '2h', endurance: true },
    { id: '2026-roar', start: '2026-01-09', track: 'New track' },
    { id: 'x-cup', name: 'Winter Cup again', start: '2026-01-20', end: '2026-01-20' },
    null, 'x', { id: 5, start: '2026-01-01', end: '2026-01-02' }, { id: 'x-bad', start: '2026-01-32', end: '2026-02-01' },
    { id: 'x-noend', start: '2026-01-12' },
  ];
  // The download is in before the Events page is drawn, so the one seen timer starts with
  // the drawing that shows the downloaded events, however slow the machine.
  const { context, page, errors } = await open({ record: EN, routes: { [EVENTS]: json(download), [ROADMAP]: offline },
    clock: { fixed: new Date(2026, 0, 9, 10).getTime() } });
  await page.waitForFunction(() => window.__HC_TEST__.tools && window.__HC_TEST__.tools.remoteIds.length > 0);
  assert.equal(await eventsDot(page), 1);
  await go(page, 'events');
  await page.waitForFunction(() => document.querySelectorAll('#evList .badge.new').length > 0);
  assert.equal(await eventsDot(page), 1);
  const rows = await text(page, '#evList .pnl:first-child .evrow');
  assert.equal(rows[0], '9 Jan10 Jan 2026iRacing ROARNew track · LMP3, GT4, Touring CarsNOW');
  assert.equal(rows[1], '9 Jan11 Jan 2026Winter <Cup> 2h NEWRingNOW');
  assert.deepEqual(rows.filter((r) => r.includes('Winter Cup again')).length, 1);
  assert.equal(rows.filter((r) => r.includes('x-bad') || r.includes('x-noend')).length, 0);
  assert.equal(rows.length, 34);
  assert.deepEqual(await text(page, '#evList .ph'), ['Upcoming34']);
  assert.equal(await page.$$eval('#evList .evrow .t', (els) => els.some((e) => e.innerHTML.includes('<Cup>'))), false);
  // 4 s after the drawing the downloaded ids are stored as seen and the dot goes out.
  await page.waitForFunction(() => localStorage.getItem('halcyra.events.seen') !== null, null, { timeout: 6000 });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('halcyra.events.seen'))), ['x-cup']);
  assert.equal(await eventsDot(page), 0);
  assert.equal(await page.$$eval('#evList .badge.new', (els) => els.length), 2, 'drawn rows keep their badges');
  // The filter: endurance events only, the count follows.
  await page.click('#evSide [data-filter="endurance"]');
  assert.deepEqual(await text(page, '#evList .ph'), ['Upcoming16']);
  assert.deepEqual(await page.$$eval('#evList .badge.new', (els) => els.length), 0);
  // The next start: nothing new.
  await page.reload();
  await page.waitForFunction(() => window.__HC_TEST__.tools && window.__HC_TEST__.tools.remoteIds.length > 0);
  await go(page, 'events');
  assert.equal(await page.$$eval('#evList .badge.new', (els) => els.length), 0);
  assert.equal(await eventsDot(page), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('events: no network, bad answers and a reply after 9 s leave the built-in list', async () => {
  const answers = [
    ['offline', offline],
    ['status 500', json([{ id: 'x', start: '2026-01-01', end: '2026-01-02' }], 500)],
    ['no JSON', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '[{"id":' })],
    ['no list', json({ id: 'x', start: '2026-01-01', end: '2026-01-02' })],
  ];
  // One manager, loaded again for each answer: every load asks for the download once.
  {
    let answer = answers[0][1];
    const { context, page, errors } = await open({ record: EN, hash: '#events', routes: { [EVENTS]: (route) => answer(route), [ROADMAP]: offline } });
    for (const [name, handler] of answers) {
      if (handler !== answer) {
        answer = handler;
        await reload(page);
      }
      await downloaded(page);
      assert.equal(await page.evaluate(() => window.__HC_TEST__.tools.events.length), 32, name);
      assert.ok((await page.$$eval('#evList .evrow', (els) => els.length)) === 32, name);
      assert.deepEqual(errors, [], name);
    }
    await context.close();
  }

  // A reply held back: the request is aborted 8 s after it started and its answer ignored.
  let release;
  const held = new Promise((r) => { release = r; });
  const late = async (route) => { await held; await route.fulfill({ status: 200, contentType: 'application/json',
    body: JSON.stringify([{ id: 'late', name: 'Late', start: '2026-01-01', end: '2026-01-02' }]) }).catch(() => {}); };
  const { context, page, errors } = await open({ record: EN, hash: '#events', routes: { [EVENTS]: late, [ROADMAP]: offline },
    clock: { install: new Date(2026, 0, 1, 12).getTime() } });
  await page.clock.runFor(9000);
  release();
  await downloaded(page);
  assert.equal(await page.evaluate(() => window.__HC_TEST__.tools.events.length), 32);
  assert.equal(await eventsDot(page), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('events: the vendor page and the site host in the notes', async () => {
  const { context, page } = await open({ record: EN, hash: '#events', routes: OFFLINE });
  assert.match((await text(page, '#evSide .notes p'))[0], /Halcyra checks halcyra\.app when it opens/);
  await page.click('#evSide .notes a');
  assert.deepEqual(await opened(page), [await page.evaluate(() => window.__HC_TEST__.tools.VENDOR_EVENTS_URL)]);
  await context.close();
});

const driver = (idx, name, extra) => Object.assign({ idx, name, isPaceCar: false }, extra);

test('mates: add, replace by the matching name, the session list, remove, bad stored colours', async () => {
  const record = Object.assign({ mates: [{ name: 'Zed', color: 'red;background:url(x)', note: '' }] }, EN);
  const { context, page, errors } = await open({ record, hash: '#mates', routes: OFFLINE });
  assert.equal(await page.getAttribute('#matesList .mate-dot', 'style'), 'background:#2EF2A0');
  await page.fill('#mateName', 'Ana  Costa');
  await page.fill('#mateNote', 'League');
  await page.click('#matesSide [data-mate-color="#FFB547"]');
  assert.equal(await page.inputValue('#mateName'), 'Ana  Costa', 'a colour choice keeps what was typed');
  await page.click('#mateAdd');
  await page.fill('#mateName', '  ana costa ');
  await page.press('#mateName', 'Enter');
  assert.deepEqual(await page.evaluate(() => HC.loadSettings().mates),
    [{ name: 'ana costa', color: '#FFB547', note: '' }, { name: 'Zed', color: 'red;background:url(x)', note: '' }]);

  // 70 other drivers, the player and the pace car: 60 rows in character code order; a mate's
  // car gets "IN SESSION" and is not offered.
  const cars = [driver(0, 'Pace', { isPaceCar: true }), driver(1, 'Me Myself'), driver(2, 'ANA COSTA')];
  for (let i = 0; i < 70; i++) cars.push(driver(10 + i, (i % 2 ? 'b' : 'B') + String(100 + i)));
  await frame(page, { connected: true, demo: true, player: { carIdx: 1 }, cars });
  await go(page, 'mates');
  assert.deepEqual(await text(page, '#matesList .pnl:first-child .pr .t'), ['ana costa IN SESSION', 'Zed']);
  const offered = await text(page, '#matesList .pnl:nth-child(2) .pr .t');
  assert.equal(offered.length, 60);
  assert.deepEqual(offered.slice(0, 2), ['B100', 'B102']);
  assert.equal(offered[34], 'B168');
  assert.equal(offered[35], 'b101');
  assert.ok(!offered.includes('Pace') && !offered.includes('Me Myself'));
  await page.click('#matesList [data-add-driver="B100"]');
  assert.equal(await page.evaluate(() => HC.loadSettings().mates.length), 3);
  await page.click('#matesList [data-del-mate="0"]');
  assert.deepEqual(await page.evaluate(() => HC.loadSettings().mates.map((m) => m.name)), ['B100', 'Zed']);
  // Every driver a mate: the session panel says so.
  await frame(page, { connected: true, player: { carIdx: 1 }, cars: [driver(5, 'zed')] });
  await go(page, 'mates');
  assert.deepEqual(await text(page, '#matesList .pnl:nth-child(2) .empty'), ['All the drivers here are already your mates.']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('teams: create, members, a share code taken to another computer, refused codes', async () => {
  const { context, page, errors } = await open({ record: EN, hash: '#teams', routes: OFFLINE,
    permissions: ['clipboard-read', 'clipboard-write'] });
  await page.fill('#teamName', 'KRT Racing');
  await page.click('#teamCreate');
  await page.fill('#teamName', 'Équipe');
  await page.fill('#teamTag', 'ab c');
  await page.click('#teamsSide [data-team-color="#B56CFF"]');
  await page.click('#teamCreate');
  assert.equal(await page.getAttribute('#teamTag', 'maxlength'), '5');
  await page.fill('[data-member-field="0"]', 'Ana Costa');
  await page.click('[data-add-member="0"]');
  await page.fill('[data-member-field="0"]', ' ana  COSTA ');
  await page.press('[data-member-field="0"]', 'Enter');
  await page.fill('[data-member-field="0"]', 'Bo');
  await page.click('[data-add-member="0"]');
  let teams = await page.evaluate(() => HC.loadSettings().teams);
  assert.deepEqual(teams.map((tm) => [tm.name, tm.tag, tm.color, tm.members]),
    [['KRT Racing', 'KRT', '#3EA2FF', ['Ana Costa', 'Bo']], ['Équipe', 'AB C', '#B56CFF', []]]);
  await page.click('[data-del-member="0"][data-m="1"]');
  // The share code goes to the clipboard; the button reads "Copied", then "Share code" again.
  await page.click('[data-share="0"]');
  await page.waitForFunction(() => document.querySelector('[data-share="0"]').textContent === 'Copied');
  const code = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(code, /^HC1-[A-Za-z0-9+/]+=*$/);
  await page.waitForFunction(() => document.querySelector('[data-share="0"]').textContent === 'Share code', null, { timeout: 3000 });
  teams = await page.evaluate(() => HC.loadSettings().teams);

  // Another computer imports it twice: one team, the same in every member.
  const other = await open({ record: EN, hash: '#teams', routes: OFFLINE });
  for (let i = 0; i < 2; i++) {
    await other.page.fill('#teamCode', '  ' + code + '\n');
    await other.page.click('#teamImport');
    assert.deepEqual(await text(other.page, '#teamsSide .msg'), ['Team imported.']);
    assert.equal(await other.page.getAttribute('#teamsSide .msg', 'class'), 'msg ok-msg');
  }
  assert.deepEqual(await other.page.evaluate(() => HC.loadSettings().teams), [teams[0]]);
  // Refused codes change nothing.
  const b64 = (v) => 'HC1-' + Buffer.from(JSON.stringify(v), 'utf8').toString('base64');
  for (const bad of ['hc1-' + code.slice(4), code.slice(0, 12) + '\n' + code.slice(12), 'HC1-@@', b64({ name: '' }),
    b64({ name: {} }), b64({ name: 'X', members: 'Bo' }), b64([1, 2])]) {
    await other.page.fill('#teamCode', bad);
    await other.page.click('#teamImport');
    assert.deepEqual(await text(other.page, '#teamsSide .msg'), ['That code is not valid.'], bad);
  }
  // A line break inside stays in the field also when the code is handed to the field as
  // its value (as a drop or an input method does), and the code is refused.
  const broken = code.slice(0, 12) + '\n' + code.slice(12);
  await other.page.$eval('#teamCode', (f, t) => { f.value = t; }, broken);
  assert.equal(await other.page.inputValue('#teamCode'), broken);
  await other.page.click('#teamImport');
  assert.deepEqual(await text(other.page, '#teamsSide .msg'), ['That code is not valid.'], 'handed over');
  assert.deepEqual(await other.page.evaluate(() => HC.loadSettings().teams), [teams[0]]);
  // A team whose name is a number, with members that are numbers and null: imported as texts.
  await other.page.fill('#teamCode', b64({ id: 'n', name: 7, members: [1, 22, null] }));
  await other.page.click('#teamImport');
  assert.deepEqual(await text(other.page, '#teamsSide .msg'), ['Team imported.']);
  assert.deepEqual(await other.page.evaluate(() => HC.loadSettings().teams.map((tm) => [tm.name, tm.members])),
    [[teams[0].name, teams[0].members], ['7', ['1', '22', 'null']]]);
  // A stored colour that is no #RRGGBB never reaches a style attribute.
  await other.page.evaluate(() => { const s = HC.loadSettings(); s.teams[0].color = '#fff;background:url(x)'; HC.saveSettings(s); });
  await go(other.page, 'teams');
  assert.doesNotMatch(await other.page.getAttribute('#teamsList .tchip', 'style'), /url/);
  assert.deepEqual([...errors, ...other.errors], []);
  await other.context.close();
  await context.close();
});

test('roadmap: the built-in list, a download that replaces it, texts by language', async () => {
  let { context, page } = await open({ record: { general: { language: 'es' } }, hash: '#roadmap', routes: OFFLINE });
  assert.deepEqual(await text(page, '#rmList .ph'), ['En marcha2', 'Previsto8', 'Ideas4', 'Hecho9']);
  assert.equal((await text(page, '#rmList .pr .t'))[0], 'Web halcyra.app');
  await page.click('#rmSide [data-goto="feedback"]');
  assert.equal(await page.evaluate(() => window.__HC_TEST__.manager.page), 'feedback');
  await context.close();

  const item = (id, status, title, text) => ({ id, status, title, text });
  const cases = [
    ['empty list', [], ['En marcha2', 'Previsto8', 'Ideas4', 'Hecho9'], null],
    ['one item', [item('a', 'idea', { en: 'Gauge', es: 'Indicador' }, { en: 'Only English' })], ['Ideas1'], ['IndicadorOnly English']],
    ['odd items', [item('b', 'blocked', { en: 'Hidden' }, {}), item('c', 'done', { en: 'Shown' }, {}), null, 7],
      ['Hecho1'], ['Shown']],
  ];
  // One manager, loaded again for each download.
  let body = cases[0][1];
  ({ context, page } = await open({ record: { general: { language: 'es' } }, hash: '#roadmap',
    routes: { [EVENTS]: offline, [ROADMAP]: (route) => json(body)(route) } }));
  for (const [name, answer, heads, rows] of cases) {
    if (answer !== body) {
      body = answer;
      await reload(page);
    }
    await downloaded(page);
    assert.deepEqual(await text(page, '#rmList .ph'), heads, name);
    if (rows) assert.deepEqual(await text(page, '#rmList .pr .m'), rows, name);
  }
  await context.close();
});

test('feedback: the mailto address, an empty message, kinds, copy; About and its links', async () => {
  const { context, page, errors } = await open({ record: EN, hash: '#feedback', routes: OFFLINE,
    permissions: ['clipboard-read', 'clipboard-write'] });
  const tools = await page.evaluate(() => ({ mail: window.__HC_TEST__.tools.FEEDBACK_EMAIL, version: HC.VERSION }));
  await page.click('#fbSend');
  assert.deepEqual(await opened(page), []);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'fbMsg');
  await page.fill('#fbMsg', 'Crash & burn');
  await page.click('#fbForm [data-kind="idea"]');
  assert.equal(await page.inputValue('#fbMsg'), 'Crash & burn');
  assert.equal(await page.getAttribute('#fbMsg', 'placeholder'), 'Tell us your idea');
  await page.click('#fbForm [data-kind="bug"]');
  await page.fill('#fbContact', ' me#1 ');
  await frame(page, { connected: true, demo: false, trackName: 'Stage Ring', cars: [], player: {} });
  await page.click('#fbCopy');
  await page.waitForFunction(() => document.getElementById('fbCopy').textContent === 'Copied');
  const ua = await page.evaluate(() => navigator.userAgent);
  const body = 'Crash & burn\n\nContact: me#1\n\nHalcyra ' + tools.version + ' · en · iRacing Stage Ring · ' + ua;
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), body);
  await page.click('#fbSend');
  assert.deepEqual(await opened(page), ['mailto:' + tools.mail + '?subject=' + encodeURIComponent('[Halcyra ' + tools.version + '] Bug')
    + '&body=' + encodeURIComponent(body)]);
  assert.deepEqual(await text(page, '#fbForm .ok-msg'), ['Thank you! Your email app has opened with the message.']);
  assert.equal(await page.inputValue('#fbMsg'), '');
  // The switch off and no contact: the message and two line feeds.
  await page.fill('#fbMsg', 'Idea');
  await page.click('#fbForm .fbsys');
  await page.click('#fbSend');
  assert.equal((await opened(page))[1], 'mailto:' + tools.mail + '?subject=' + encodeURIComponent('[Halcyra ' + tools.version + '] Bug')
    + '&body=Idea%0A%0A');
  assert.match((await text(page, '#fbSide .notes p'))[0], new RegExp('Bugs and ideas go to ' + tools.mail.replace('.', '\\.')));

  // About: the version line, the maker's link and the supporter page open in the browser.
  await go(page, 'about');
  assert.deepEqual((await page.innerText('#view-about .about p')).split('\n'),
    ['Halcyra v' + tools.version, 'Modern overlays for iRacing.', 'Created by Orbetta', 'halcyra.app/support']);
  await page.click('#author2');
  await page.click('#supportLink');
  assert.deepEqual((await opened(page)).slice(2), ['https://halcyra.app/', 'https://halcyra.app/support']);
  assert.deepEqual(errors, []);
  await context.close();
});
