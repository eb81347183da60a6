// End-to-end support: a settings record stored for the program's desktop windows before the
// program starts, as the overlay manager would have saved it. The windows share one web
// storage, which WebKitGTK keeps under the program's data folder as an SQLite file per
// origin (table ItemTable, values as UTF-16 text); the pages read it when they load. Also
// the record as the windows' storage holds it on disk.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const IDENTIFIER = 'com.orbetta.halcyra';
const ORIGIN_FILE = 'halcyra_localhost_0.localstorage';   // the app scheme's origin
const SETTINGS_KEY = 'halcyra.settings.v1';

const WRITE = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)')
db.execute('INSERT INTO ItemTable VALUES (?, ?)', (sys.argv[2], sys.argv[3].encode('utf-16-le')))
db.commit()
`;

const READ = `
import sqlite3, sys
try:
    db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
    row = db.execute('SELECT value FROM ItemTable WHERE key = ?', (sys.argv[2],)).fetchone()
    print(row[0].decode('utf-16-le') if row else '')
except sqlite3.Error:
    print('')
`;

// Stores `record` (an object) under the settings key for a run isolated by createRun.
function storeDesktopSettings(run, record) {
  const dir = path.join(run.env.XDG_DATA_HOME, IDENTIFIER, 'localstorage');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('python3', ['-c', WRITE, path.join(dir, ORIGIN_FILE), SETTINGS_KEY, JSON.stringify(record)]);
}

// The settings record on disk for a run isolated by createRun, or null while there is none.
function readDesktopSettings(run) {
  const file = path.join(run.env.XDG_DATA_HOME, IDENTIFIER, 'localstorage', ORIGIN_FILE);
  if (!fs.existsSync(file)) return null;
  const text = execFileSync('python3', ['-c', READ, file, SETTINGS_KEY], { encoding: 'utf8' }).trim();
  try { return text ? JSON.parse(text) : null; } catch (e) { return null; }
}

module.exports = { storeDesktopSettings, readDesktopSettings };
