  // ===========================================================================================
  // Option catalogue: what each page shows and how each settings key is edited. An option
  // list holds section titles (plain texts) and option definitions (objects).
  // ===========================================================================================

  const SWATCHES = ['#2EF2A0', '#FF3B3B', '#FFB547', '#F5F5FA', '#3EA2FF'];
  const FALLBACK_COLOUR = SWATCHES[0];

  const SPEED_UNIT = { key: 'speedUnit', section: 'general', label: 'Speed unit', hint: 'Shared by Telemetry and Wind',
    type: 'seg', options: [['kmh', 'km/h'], ['mph', 'mph']] };
  const NAME_FMT = [['initial', 'L. MOREAU'], ['last', 'MOREAU'], ['full', 'LUCAS MOREAU']];
  const ROW_STYLE = { key: 'rowStyle', label: 'Rows', type: 'seg', options: [['striped', 'Alternate'], ['solid', 'All the same']] };
  const COLUMN_LIST = { key: 'columns', type: 'columns', hint: 'Drag or use the arrows to change the order' };
  const HEADER_ITEMS = { key: 'headerItems', label: 'Header information', type: 'items' };
  const NAME_FORMAT = { key: 'nameFormat', label: 'Driver name', type: 'select', options: NAME_FMT };

  const LOOK = [
    'Look',
    { key: 'logoStyle', label: 'Car brand', type: 'seg', options: [['text', '3 letters'], ['white', 'White logo'], ['original', 'Colour logo']] },
    { key: 'licenseStyle', label: 'Licence', type: 'seg', options: [['cell', 'Filled cell'], ['text', 'Coloured text']] },
    { key: 'fastestLap', label: 'Fastest lap icon', type: 'seg', options: [['name', 'After the name'], ['end', 'End of the row'], ['off', 'Off']] },
    ROW_STYLE,
  ];

  const APPEARANCE = [
    'APPEARANCE',
    { key: 'scale', label: 'Size', hint: 'In edit mode you can also use the mouse wheel', type: 'range', min: 0.4, max: 2.5, step: 0.05, pct: true },
    { key: 'opacity', label: 'Background opacity', hint: 'Only the background: text and icons stay solid', type: 'range', min: 0, max: 100, step: 1, suffix: '%' },
  ];

  const GENERAL = [
    'GENERAL',
    { key: 'language', label: 'Language', type: 'seg', options: [['en', 'English'], ['es', 'Español'], ['pt', 'Português']] },
    { key: 'font', label: 'Overlay font', type: 'seg', options: [['basic', 'Basic'], ['modern', 'Modern']] },
    SPEED_UNIT,
    { key: 'units', label: 'Fuel units', type: 'seg', options: [['metric', 'Litres'], ['imperial', 'Gallons']] },
    { key: 'hideWhenDisconnected', label: 'Hide overlays when iRacing is closed', type: 'toggle' },
    { key: 'demoWhenDisconnected', label: 'Demo mode', hint: 'Simulated race so you can place overlays without driving', type: 'toggle' },
    { key: 'startWithWindows', label: 'Start with Windows', type: 'toggle' },
  ];

  const range = (key, label, min, max, step) => ({ key, label, type: 'range', min, max, step });
  const toggle = (key, label, hint) => (hint ? { key, label, hint, type: 'toggle' } : { key, label, type: 'toggle' });
  const seg = (key, label, options) => ({ key, label, type: 'seg', options });

  const OVERLAYS = [
    { id: 'standings', name: 'Standings', preview: { w: 600, h: 640 },
      desc: 'Full field with intervals, positions gained, car brand, pit and fastest-lap tags and overtake animation.',
      opts: ['DISPLAY',
        { key: 'classFilter', label: 'Multiclass', hint: 'By class: one block per class, like a TV leaderboard', type: 'seg',
          options: [['grouped', 'By class'], ['mine', 'My class'], ['all', 'All']] },
        range('maxRows', 'Rows shown', 5, 40, 1),
        range('fixedTop', 'Leaders always on top', 0, 5, 1),
        range('otherClassRows', 'Rows for the other classes', 1, 10, 1),
        { key: 'gapMode', label: 'Gap column', type: 'select',
          options: [['auto', 'Auto-cycle'], ['interval', 'Interval to the car ahead'], ['gap', 'Gap to the leader']] },
        NAME_FORMAT,
        toggle('overtakeAnimation', 'Overtake animation', 'Rows slide and flash green / red'),
        'Columns', COLUMN_LIST,
        ...LOOK,
        'Information', HEADER_ITEMS] },
    { id: 'relative', name: 'Relative', preview: { w: 580, h: 340 },
      desc: 'Cars around you on track with relative time, licence, iRating, SoF and live delta.',
      opts: ['DISPLAY',
        range('carsAhead', 'Cars ahead', 1, 8, 1),
        range('carsBehind', 'Cars behind', 1, 8, 1),
        NAME_FORMAT,
        'Columns', COLUMN_LIST,
        ...LOOK,
        'Information', HEADER_ITEMS,
        { key: 'footerItems', label: 'Footer information', type: 'items' }] },
    { id: 'fuel', name: 'Fuel', preview: { w: 400, h: 230 },
      desc: 'Fuel per lap, laps of fuel, fuel to finish and how much to add at your stop.',
      opts: ['DISPLAY',
        range('averageLaps', 'Average over laps', 1, 10, 1),
        range('safetyLaps', 'Safety margin (laps)', 0, 3, 0.25),
        { key: 'decimals', label: 'Decimals', type: 'seg', num: true, options: [['0', '0'], ['1', '0.0'], ['2', '0.00']] },
        ROW_STYLE] },
    { id: 'telemetry', name: 'Telemetry', preview: { w: 420, h: 140 },
      desc: 'Throttle and brake graph with ABS, pedal bars and a steering wheel with gear and speed.',
      opts: ['DISPLAY',
        SPEED_UNIT,
        toggle('showInputs', 'Input graph', 'Throttle and brake over time, ABS in amber'),
        range('traceSeconds', 'Graph length (s)', 2, 10, 1),
        toggle('showPedals', 'Pedal bars'),
        toggle('showPedalPercent', 'Pedal percentage', 'Number under each bar'),
        toggle('showClutch', 'Clutch', 'Clutch bar and blue line on the graph'),
        toggle('showWheel', 'Steering wheel', 'Turns with your steering, gear and speed in the centre'),
        { key: 'wheelImage', label: 'Custom wheel image', hint: 'PNG with transparent background, seen from the front', type: 'image' }] },
    { id: 'radar', name: 'Radar', preview: { w: 380, h: 270 },
      desc: 'Blind-spot bars beside your car that glow when someone is alongside.',
      opts: ['DISPLAY',
        range('range', 'Range (m)', 4, 15, 0.5),
        range('dangerDistance', 'Danger distance (m)', 0.5, 4, 0.1),
        range('barWidth', 'Bar width', 8, 40, 1),
        range('barGap', 'Space between bars', 60, 600, 10),
        { key: 'warnColor', label: 'Warning colour', type: 'swatch' },
        { key: 'dangerColor', label: 'Danger colour', type: 'swatch' }] },
    { id: 'wind', name: 'Wind', preview: { w: 110, h: 110, max: 2.2 },
      desc: 'Wind direction and speed: the ring opens towards where the wind blows.',
      opts: ['DISPLAY',
        seg('reference', 'Direction', [['car', 'Relative to car'], ['north', 'North up']]),
        seg('arrow', 'Arrow shows', [['to', 'Blowing to'], ['from', 'Coming from']]),
        SPEED_UNIT,
        toggle('showUnit', 'Show unit text', 'Off: number only'),
        toggle('decimals', 'Decimals', 'Hidden when the decimal is 0'),
        toggle('glow', 'Glow'),
        { key: 'color', label: 'Colour', hint: 'Pick a preset or any colour', type: 'swatch' }] },
    { id: 'inputs', name: 'Inputs', preview: { w: 340, h: 80, max: 1.6 },
      desc: 'Gear (red at the shift point), speed and horizontal pedal bars with ABS and traction control.',
      opts: ['DISPLAY',
        SPEED_UNIT,
        range('barWidth', 'Bar length', 100, 300, 10),
        toggle('showPercent', 'Pedal percentage'),
        toggle('showClutch', 'Clutch'),
        toggle('showSteering', 'Steering')] },
    { id: 'inputgraph', name: 'Input graph', preview: { w: 340, h: 110, max: 1.6 },
      desc: 'Only the pedal graph: throttle (light blue with traction control), brake (amber with ABS) and clutch.',
      opts: ['DISPLAY',
        range('width', 'Width', 200, 600, 10),
        range('height', 'Height', 60, 200, 5),
        range('traceSeconds', 'Graph length (s)', 2, 15, 1),
        toggle('showClutch', 'Clutch')] },
    { id: 'tyres', name: 'Tyres', preview: { w: 280, h: 230, max: 1.5 },
      desc: 'Temperature, wear and pressure of each tyre. iRacing updates them at every pit stop.',
      opts: ['DISPLAY',
        toggle('showTemps', 'Temperatures'),
        toggle('showPressure', 'Pressure'),
        seg('pressureUnit', 'Pressure unit', [['kpa', 'kPa'], ['psi', 'psi'], ['bar', 'bar']])] },
    { id: 'flags', name: 'Flags', preview: { w: 310, h: 70, max: 1.6 },
      desc: 'The flag that matters right now, big and clear, and nothing when the track is clear.',
      opts: ['DISPLAY',
        toggle('showBlue', 'Blue flag'),
        toggle('showGreen', 'Green flag', 'A few seconds when the track goes green'),
        toggle('animate', 'Waving animation')] },
    { id: 'pitstop', name: 'Pit stop', preview: { w: 300, h: 250, max: 1.5 },
      desc: 'Pit lane speed limit, your speed, the pit limiter, the service you selected, repairs and fast repairs.',
      opts: ['DISPLAY',
        SPEED_UNIT,
        toggle('onlyInPits', 'Only on the pit road')] },
    { id: 'session', name: 'Session info', preview: { w: 280, h: 300, max: 1.5 },
      desc: 'Time, laps, position, lap times, weather, SoF and incidents. Choose the rows you want.',
      opts: ['DISPLAY',
        { key: 'rows', label: 'Rows', type: 'items', items: [['time', 'Session time'], ['laps', 'Laps'], ['position', 'Position'],
          ['bestLap', 'Best lap'], ['lastLap', 'Last lap'], ['delta', 'Live delta'], ['sof', 'SoF'], ['cars', 'Cars'],
          ['trackTemp', 'Track temperature'], ['airTemp', 'Air temperature'], ['humidity', 'Humidity'], ['wetness', 'Track wetness'],
          ['incidents', 'Incidents'], ['stint', 'Stint time'], ['clock', 'Clock'], ['gameTime', 'Time of day']] },
        ROW_STYLE] },
    { id: 'rivals', name: 'Rival check', preview: { w: 880, h: 60, max: 1 },
      desc: 'The cars around you as TV broadcast cards, with the gap to you and whether you are closing in or losing time.',
      opts: ['DISPLAY',
        range('ahead', 'Cars ahead', 0, 3, 1),
        range('behind', 'Cars behind', 0, 3, 1),
        seg('layout', 'Layout', [['horizontal', 'Horizontal'], ['vertical', 'Vertical']])] },
    { id: 'h2h', name: 'Head to head', preview: { w: 630, h: 90, max: 1.2 },
      desc: 'Your last laps against the car ahead or behind: the faster one on each lap shows the difference in green.',
      opts: ['DISPLAY',
        seg('target', 'Rival', [['auto', 'Closest'], ['ahead', 'Ahead'], ['behind', 'Behind']]),
        range('laps', 'Laps', 3, 6, 1)] },
    { id: 'setupcover', name: 'Setup cover', preview: { w: 960, h: 540, max: 0.6 }, stream: true,
      desc: 'Covers your setup on stream while you are in the garage. Add it to OBS on top of the game.',
      opts: ['DISPLAY',
        range('width', 'Width', 320, 1920, 10),
        range('height', 'Height', 180, 1080, 10),
        { key: 'text', label: 'Text', hint: 'Empty: SETUP HIDDEN', type: 'txt', placeholder: 'SETUP HIDDEN' },
        { key: 'image', label: 'Your own image', hint: 'Fills the whole cover', type: 'image' },
        toggle('always', 'Always visible', 'To place it in OBS; turn it off when done')] },
  ];
  const OVERLAY_BY_ID = new Map(OVERLAYS.map((o) => [o.id, o]));
  const DEFAULT_PREVIEW_MAX = 1.4;

  const PAGES = [
    { id: 'stream', title: 'Stream overlays' },
    { id: 'calc', title: 'Fuel calculator' },
    { id: 'events', title: 'Events' },
    { id: 'mates', title: 'Mates' },
    { id: 'teams', title: 'Teams' },
    { id: 'roadmap', title: 'Roadmap' },
    { id: 'feedback', title: 'Feedback' },
    { id: 'general', title: 'General' },
    { id: 'about', title: 'About' },
  ];
  const PAGE_BY_ID = new Map(PAGES.map((p) => [p.id, p]));

  // Option lists by the settings section that a form edits (the widget ids are added below;
  // the fuel calculator adds "calc").
  const FORM_LISTS = new Map([['general', GENERAL]]);
  for (const o of OVERLAYS) FORM_LISTS.set(o.id, o.opts.concat(APPEARANCE));

