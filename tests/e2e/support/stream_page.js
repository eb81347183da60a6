'use strict';
// A widget page of the real program's livestream server as a browser source: a browser
// context of its own (its own storage), page errors kept on page.errors.

const CONNECTED = () => window.HC && HC.frame && HC.frame.connected === true;

// Opens `/widgets/<id>.html?stream` of `run` (anything with the server's `base` address) in
// `browser`. Options: viewport (the context's), init (scripts, texts or functions, run before
// the page's own), until (a function run in the page: the page is handed back once it is true;
// by default once the page handled a connected frame), awaiting (what `until` waits for, said
// when it does not come), timeout (ms for that).
async function openStreamPage(browser, run, id, { viewport, init = [], until = CONNECTED,
  awaiting = 'handle a connected frame', timeout = 20000 } = {}) {
  const context = await browser.newContext(viewport ? { viewport } : {});
  for (const script of init) await context.addInitScript(typeof script === 'string' ? { content: script } : script);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(`${run.base}/widgets/${id}.html?stream`);
  await page.waitForFunction(until, null, { timeout }).catch((e) => {
    throw new Error(`the ${id} stream page did not ${awaiting} within ${timeout} ms (${page.errors.join('; ') || e.message.split('\n')[0]})`);
  });
  return page;
}

module.exports = { openStreamPage, CONNECTED };
