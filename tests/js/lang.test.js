// The translation table /shared/lang.js: its rows, the tables it hands to the runtime and
// the texts the pages ask for. lang.js runs in a vm context whose only runtime piece is a
// recording HC.addStrings, so these tests do not depend on the runtime itself.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const ROOT = path.resolve(__dirname, "..", "..");
const LANG_JS = path.join(ROOT, "ui", "shared", "lang.js");
const GROUPS = JSON.parse(fs.readFileSync(path.join(__dirname, "fixtures", "translation_keys.json"), "utf8"));
const EXPECTED_KEYS = GROUPS.flatMap((g) => g.keys);
// Keys that are no English text: their English wording lives in the runtime's "en" table.
const ID_KEYS = new Set(["tip_borderless", "tip_edit"]);

function runLang() {
  const calls = [];
  const HC = {
    addStrings(lang, table) {
      calls.push({ lang, table: { ...table } });
    },
  };
  const context = { HC };
  context.window = context;
  vm.createContext(context);
  const before = new Set(Object.getOwnPropertyNames(context));
  vm.runInContext(fs.readFileSync(LANG_JS, "utf8"), context, { filename: LANG_JS });
  const added = Object.getOwnPropertyNames(context).filter((n) => !before.has(n));
  return { calls, added };
}

function tables() {
  const out = {};
  for (const c of runLang().calls) out[c.lang] = c.table;
  return out;
}

test("lang.js hands one Spanish and one Portuguese table to the runtime and defines no global", () => {
  const { calls, added } = runLang();
  assert.deepEqual(calls.map((c) => c.lang), ["es", "pt"]);
  assert.deepEqual(added, []);
});

test("lang.js without a runtime does nothing and does not throw", () => {
  const context = {};
  context.window = context;
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(LANG_JS, "utf8"), context);
  assert.deepEqual(Object.getOwnPropertyNames(context), ["window"]);
});

test("the rows are the pages' keys, each once, in the fixed order", () => {
  assert.equal(new Set(EXPECTED_KEYS).size, EXPECTED_KEYS.length, "fixture holds a key twice");
  const t = tables();
  for (const lang of ["es", "pt"]) {
    // Every row has both languages, so the insertion order of a table is the row order and a
    // key given twice would show up as a shorter table.
    assert.deepEqual(Object.keys(t[lang]), EXPECTED_KEYS, `${lang} table differs from the key list`);
  }
});

test("the source holds no English key twice", () => {
  // A duplicate row would be folded into one entry of the tables above; read the source too.
  const src = fs.readFileSync(LANG_JS, "utf8");
  const firstCells = [...src.matchAll(/^\s*\[("(?:[^"\\]|\\.)*"),/gm)].map((m) => JSON.parse(m[1]));
  const seen = new Set();
  const dups = firstCells.filter((k) => (seen.has(k) ? true : (seen.add(k), false)));
  assert.deepEqual(dups, []);
  assert.equal(firstCells.length, EXPECTED_KEYS.length);
});

test("every row is non-empty in English, Spanish and Portuguese", () => {
  const t = tables();
  for (const key of EXPECTED_KEYS) {
    assert.ok(key.trim().length > 0, "empty English key");
    for (const lang of ["es", "pt"]) {
      const text = t[lang][key];
      assert.equal(typeof text, "string", `${lang} lacks ${key}`);
      assert.ok(text.trim().length > 0, `${lang} text of ${key} is empty`);
    }
  }
});

test("translations keep the placeholders and the markup of their key", () => {
  const t = tables();
  const english = {
    tip_edit: "Press {key} to move overlays with the mouse and resize them with the wheel. Press it again to lock them.",
    tip_borderless: "Run iRacing in <b>borderless windowed</b> mode so the overlays are drawn on top of the sim.",
  };
  for (const key of EXPECTED_KEYS) {
    const source = english[key] ?? key;
    const marks = (s) => (s.match(/\{[a-z]+\}|<\/?b>/g) || []).sort();
    for (const lang of ["es", "pt"]) {
      assert.deepEqual(marks(t[lang][key]), marks(source), `${lang} text of ${key}`);
    }
  }
});

test("rows with a fixed wording keep it", () => {
  const rows = [
    ["PRACTICE", "LIBRES", "TREINOS LIVRES"],
    ["GAP", "DIF.", "DIF."],
    ["TO POLE", "A POLE", "À POLE"],
    ["PIT", "BOX", "BOX"],
    ["L", "V", "V"],
    ["THR", "ACE", "ACE"],
    ["BRK", "FRE", "TRA"],
    ["CLT", "EMB", "EMB"],
    ["STR", "DIR", "DIR"],
    ["PIT WINDOW", "VENTANA BOXES", "JANELA DE BOXES"],
    ["2+ STOPS", "2+ PARADAS", "2+ PARAGENS"],
    ["Standings", "Clasificación", "Classificação"],
    ["Car number", "Dorsal", "Número"],
    ["Waiting for iRacing", "Esperando a iRacing", "À espera do iRacing"],
    ["CAUTION", "SAFETY CAR", "SAFETY CAR"],
    ["NO", "NO", "NÃO"],
    ["YES", "SÍ", "SIM"],
    ["LAST {n} LAPS", "ÚLTIMAS {n} VUELTAS", "ÚLTIMAS {n} VOLTAS"],
    ["tip_edit",
      "Pulsa {key} para mover los overlays con el ratón y cambiar su tamaño con la rueda. Púlsalo otra vez para fijarlos.",
      "Prima {key} para mover os overlays com o rato e mudar o tamanho com a roda. Prima novamente para os fixar."],
    ["tip_borderless",
      "Ejecuta iRacing en modo <b>ventana sin bordes</b> para que los overlays se vean encima del simulador.",
      "Execute o iRacing em modo <b>janela sem margens</b> para que os overlays apareçam por cima do simulador."],
    ["Image too large (max 600 KB)", "Imagen demasiado grande (máx. 600 KB)", "Imagem demasiado grande (máx. 600 KB)"],
    // Shared with the overlay manager's own tables, which must not disagree with this one.
    ["Modern overlays for iRacing.", "Overlays modernos para iRacing.", "Overlays modernos para iRacing."],
    ["Created by", "Creado por", "Criado por"],
    ["DRIVER", "PILOTO", "PILOTO"],
    ["Race", "Carrera", "Corrida"],
    ["Laps", "Vueltas", "Voltas"],
    ["laps", "vueltas", "voltas"],
    ["Strategy", "Estrategia", "Estratégia"],
    ["NO STOP", "SIN PARADA", "SEM PARAGEM"],
    ["STOPS", "PARADAS", "PARAGENS"],
    ["Safety margin (laps)", "Margen de seguridad (vueltas)", "Margem de segurança (voltas)"],
    ["All", "Todos", "Todos"],
    ["Remove", "Quitar", "Remover"],
    ["Colour", "Color", "Cor"],
  ];
  const t = tables();
  for (const [key, es, pt] of rows) {
    assert.equal(t.es[key], es, `es ${key}`);
    assert.equal(t.pt[key], pt, `pt ${key}`);
  }
});

test("the rival cards' description names the broadcast card style once", () => {
  const rivals = EXPECTED_KEYS.filter((k) => k.startsWith("The cars around you as"));
  assert.equal(rivals.length, 1);
  assert.match(rivals[0], /^The cars around you as .+ cards, with the gap to you and whether you are closing in or losing time\.$/);
  assert.ok(tables().es[rivals[0]]);
});

test("the runtime's column and information-item labels are rows of the table", () => {
  const labels = [
    "Position", "Positions gained / lost", "Car number", "Car brand", "Driver name", "Tyre", "Licence",
    "iRating", "iRating change", "Last lap", "Best lap", "Pit stops", "Gap column", "Relative time",
    "Laps", "Session time", "SoF", "Live delta", "Cars", "Track temperature", "Air temperature",
    "Humidity", "Track wetness", "Incidents", "Stint time", "Clock",
    // texts the runtime's information items look up
    "LAP", "DRY", "DAMP", "WET",
  ];
  const keys = new Set(EXPECTED_KEYS);
  assert.deepEqual(labels.filter((l) => !keys.has(l)), []);
});

// Texts a widget page asks for: data-t / data-th attributes of its markup and HC.t calls with
// a literal argument in its scripts.
function askedTexts(source) {
  const out = [];
  for (const m of source.matchAll(/\sdata-th?\s*=\s*"([^"]*)"/g)) out.push(m[1]);
  for (const m of source.matchAll(/\sdata-th?\s*=\s*'([^']*)'/g)) out.push(m[1]);
  for (const m of source.matchAll(/HC\.t\(\s*"((?:[^"\\]|\\.)*)"\s*\)/g)) out.push(JSON.parse(`"${m[1]}"`));
  for (const m of source.matchAll(/HC\.t\(\s*'((?:[^'\\]|\\.)*)'\s*\)/g)) out.push(m[1].replace(/\\'/g, "'"));
  return out;
}

test("askedTexts finds attribute and call keys", () => {
  const page = `<span data-t="FUEL"></span><p data-th='tip_borderless'></p>
    <script>el.textContent = HC.t("LAST {n} LAPS").replace("{n}", n) + HC.t('PIT');</script>`;
  assert.deepEqual(askedTexts(page).sort(), ["FUEL", "LAST {n} LAPS", "PIT", "tip_borderless"]);
});

test("every text a widget page asks for is a row of the table", () => {
  const dir = path.join(ROOT, "ui", "widgets");
  const files = fs.readdirSync(dir).filter((f) => /\.(html|js)$/.test(f)).map((f) => path.join(dir, f));
  assert.ok(files.length > 0, "the widget pages are in ui/widgets");
  const keys = new Set(EXPECTED_KEYS);
  const missing = [];
  for (const file of files) {
    for (const key of askedTexts(fs.readFileSync(file, "utf8"))) {
      if (!keys.has(key) && !ID_KEYS.has(key)) missing.push(`${path.basename(file)}: ${key}`);
    }
  }
  assert.deepEqual(missing, []);
});
