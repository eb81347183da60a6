// The theme on a real page in headless Chromium: the font faces load from the embedded
// asset folders, the body classes switch the hidden state, the edit-mode look and the
// broadcast style, and the runtime's custom properties scale the widget and colour the
// backgrounds. The page runs no runtime script: it sets the classes and properties itself,
// as the runtime would.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { launch } = require("./support/browser");
const { closing } = require("./support/widget_page");

const UI = path.resolve(__dirname, "..", "..", "ui");
const TYPES = { ".css": "text/css", ".ttf": "font/ttf", ".otf": "font/otf", ".png": "image/png", ".html": "text/html" };

// A widget-shaped probe page, addressed like a widget page so that "../shared/theme.css"
// and the style sheet's "../assets/fonts/" resolve as they do in the program.
const PROBE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>probe</title>
<link rel="stylesheet" href="../shared/theme.css"></head>
<body>
<div id="root" class="hc-widget hc-panel" style="width:300px">
  <div class="hc-head"><span class="dot"></span><span class="title">RELATIVE</span><span class="grow"></span></div>
  <div class="hc-cols"><span class="c-pos">POS</span><span class="c-driver">DRIVER</span><span class="c-gap">GAP</span></div>
  <div id="rows">
    <div class="hc-row" id="r1"><span class="hc-pos num p1">1</span><span class="name">A</span></div>
    <div class="hc-row alt" id="r2"><span class="hc-pos num">2</span><span class="name">B</span></div>
    <div class="hc-row is-player" id="r3"><span class="hc-pos num">3</span><span class="name">ME</span></div>
  </div>
  <div class="hc-edit-tag">HALCYRA · RELATIVE</div>
</div>
<span id="sample" class="num" style="font-size:40px;font-weight:800;position:absolute;top:400px;white-space:nowrap">0123456789 WIDTH</span>
<span id="fallback" style="font-family:sans-serif;font-size:40px;font-weight:800;position:absolute;top:460px;white-space:nowrap">0123456789 WIDTH</span>
</body></html>`;

function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push(url.pathname);
    if (url.pathname === "/widgets/probe.html") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(PROBE);
      return;
    }
    const file = path.join(UI, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(UI + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, requests, port: server.address().port }));
  });
}

let browser;
let site;

test.before(async () => {
  site = await startServer();
  browser = await launch();
});

test.after(async () => {
  if (browser) await browser.close();
  if (site) await new Promise((resolve) => site.server.close(resolve));
});

async function openProbe() {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${site.port}/widgets/probe.html`);
  return page;
}

// Loads the faces the page uses and reports which faces of a family are loaded.
async function loadedFaces(page, family) {
  return page.evaluate(async (fam) => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.family.replace(/"/g, "") === fam && f.status === "loaded")
      .map((f) => f.weight);
  }, family);
}

async function textWidth(page, id) {
  return page.evaluate((i) => document.getElementById(i).getBoundingClientRect().width, id);
}

test("the basic font is Archivo, loaded from the embedded font folder", async () => {
  await closing(openProbe(), async (page) => {
    const weights = await loadedFaces(page, "Archivo");
    assert.ok(weights.includes("800"), `Archivo 800 not loaded: ${weights}`);
    assert.ok(site.requests.includes("/assets/fonts/Archivo-ExtraBold.ttf"));
    const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    assert.match(family, /^"?Archivo"?, "?Segoe UI"?, sans-serif$/);
    assert.notEqual(Math.round(await textWidth(page, "sample")), Math.round(await textWidth(page, "fallback")));
  });
});

test("the modern font actually loads: Big Shoulders for texts and numbers", async () => {
  await closing(openProbe(), async (page) => {
    const basicWidth = await textWidth(page, "sample");
    await page.evaluate(() => document.documentElement.classList.add("font-modern"));
    const weights = await loadedFaces(page, "Big Shoulders");
    // Weight 800 falls in the bold face's range 600 to 900.
    assert.deepEqual(weights, ["600 900"]);
    assert.ok(site.requests.includes("/assets/fonts/BigShoulders-Bold.ttf"));
    const check = await page.evaluate(() => document.fonts.check('800 40px "Big Shoulders"'));
    assert.equal(check, true);
    const fonts = await page.evaluate(() => ({
      body: getComputedStyle(document.body).fontFamily,
      num: getComputedStyle(document.getElementById("sample")).fontFamily,
    }));
    for (const f of [fonts.body, fonts.num]) assert.match(f, /^"?Big Shoulders"?, "?Archivo"?, "?Segoe UI"?, sans-serif$/);
    // Big Shoulders is a condensed face: the same text is far narrower than in Archivo.
    const modernWidth = await textWidth(page, "sample");
    assert.ok(modernWidth < basicWidth * 0.8, `modern ${modernWidth} vs basic ${basicWidth}`);
  });
});

test("the runtime's scale and opacity reach the widget and its backgrounds", async () => {
  await closing(openProbe(), async (page) => {
    const before = await page.evaluate(() => document.getElementById("root").getBoundingClientRect().toJSON());
    await page.evaluate(() => {
      document.documentElement.style.setProperty("--scale", "1.5");
      document.documentElement.style.setProperty("--opacity", "0.5");
    });
    const after = await page.evaluate(() => {
      const root = document.getElementById("root");
      return { rect: root.getBoundingClientRect().toJSON(), bg: getComputedStyle(root).backgroundColor };
    });
    assert.equal(after.rect.left, 4);
    assert.equal(after.rect.top, 4);
    assert.ok(Math.abs(after.rect.width - before.width * 1.5) < 0.5);
    assert.equal(after.bg, "rgba(12, 14, 18, 0.5)");
  });
});

test("edit mode outlines the widget and shows the edit tag; hidden state hides the widget", async () => {
  await closing(openProbe(), async (page) => {
    const look = () => page.evaluate(() => {
      const root = getComputedStyle(document.getElementById("root"));
      return {
        outline: `${root.outlineStyle} ${root.outlineWidth} ${root.outlineOffset}`,
        cursor: root.cursor,
        display: root.display,
        tag: getComputedStyle(document.querySelector(".hc-edit-tag")).display,
      };
    });
    assert.deepEqual({ ...(await look()), outline: undefined }, { outline: undefined, cursor: "auto", display: "block", tag: "none" });
    assert.match((await look()).outline, /^none /);
    await page.evaluate(() => document.body.classList.add("edit-mode"));
    assert.deepEqual(await look(), { outline: "dashed 2px 3px", cursor: "move", display: "block", tag: "block" });
    // Hidden wins over an inline display that a page set on its root.
    await page.evaluate(() => {
      document.body.className = "hc-hidden";
      document.getElementById("root").style.display = "block";
    });
    assert.equal((await look()).display, "none");
  });
});

test("the broadcast style restyles panel, rows, player row and position pills", async () => {
  await closing(openProbe(), async (page) => {
    const read = () => page.evaluate(() => {
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        panelRadius: cs("#root").borderTopLeftRadius,
        panelOverflow: cs("#root").overflow,
        headHeight: cs(".hc-head").height,
        dot: cs(".hc-head .dot").display,
        row: cs("#r1").backgroundColor,
        alt: cs("#r2").backgroundColor,
        player: cs("#r3").backgroundColor,
        playerLine: getComputedStyle(document.querySelector("#r3"), "::before").boxShadow,
        playerLineBox: getComputedStyle(document.querySelector("#r3"), "::before").width,
        p1: cs("#r1 .hc-pos").backgroundColor,
        p1Size: cs("#r1 .hc-pos").fontSize,
        colsBar: getComputedStyle(document.querySelector(".hc-cols"), "::before").backgroundColor,
        gapLabelPad: cs(".hc-cols .c-gap").paddingLeft,
        posLabelPad: cs(".hc-cols .c-pos").paddingLeft,
      };
    });
    const plain = await read();
    assert.equal(plain.panelRadius, "12px");
    assert.equal(plain.p1, "rgb(255, 210, 77)");
    assert.match(plain.alt, /^rgba\(255, 255, 255, 0\.02\d*\)$/); // second row of its parent
    await page.evaluate(() => { document.body.className = "style-broadcast"; });
    const flat = await read();
    assert.deepEqual(
      { ...flat, row: undefined, alt: undefined },
      {
        ...flat, row: undefined, alt: undefined,
        panelRadius: "0px", panelOverflow: "visible", headHeight: "34px", dot: "none",
        player: "rgb(18, 20, 24)", playerLine: "rgb(255, 255, 255) 0px 0px 0px 1.5px inset", playerLineBox: "300px",
        p1: "rgba(0, 0, 0, 0)", p1Size: "13.5px", colsBar: "rgb(218, 41, 28)",
        gapLabelPad: "4px", posLabelPad: "0px",
      });
    assert.equal(flat.row, "rgba(18, 20, 24, 0.88)");
    assert.equal(flat.alt, "rgba(18, 20, 24, 0.88)"); // not striped
    // The leader's row gets the same left bar as the bands, in gold.
    const leaderBar = await page.evaluate(() => {
      const row = document.querySelector("#r1");
      row.classList.add("leader");
      const bar = getComputedStyle(row, "::after");
      return { position: bar.position, width: bar.width, left: bar.left, colour: bar.backgroundColor };
    });
    assert.deepEqual(leaderBar, { position: "absolute", width: "4px", left: "0px", colour: "rgb(255, 210, 77)" });
    await page.evaluate(() => { document.body.className = "style-broadcast rows-striped"; });
    assert.equal((await read()).alt, "rgba(30, 33, 39, 0.88)");
  });
});
