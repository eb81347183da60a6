'use strict';
// Frames and expected rows of the fuel panel, for its tests with and without a browser.

// A frame of the player: [lap, lap fraction, litres, on pit road, session type].
const at = ([lap, lapDistPct, fuelLevel, onPitRoad = false, sessionType = 'RACE']) =>
  ({ sessionType, player: { lap, lapDistPct, fuelLevel, onPitRoad } });

// One demo frame fills the empty history with [2, 4, 3]: avg 3 (averageLaps 5), max 4,
// last 3. Lap 14 at the line of a 30-lap race: 17 laps left; reserve 1 lap = 3 L.
const seeded = (player = {}, root = {}) => Object.assign({
  demo: true, sessionLapsTotal: 30,
  player: Object.assign({ lap: 14, lapDistPct: 0, demoFuelHistory: [2, 4, 3] }, player),
}, root);
const row = (label, perLap, laps, refuel, atEnd, atEndClass) => ({ label, perLap, laps, refuel, atEnd, atEndClass });

// The references as [label, avg, max, last] (their PER LAP texts).
const references = (shown) => [shown.rows[0].label, ...shown.rows.map((r) => r.perLap)];

module.exports = { at, seeded, row, references };
