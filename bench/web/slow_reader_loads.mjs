// Page loads of the web application in headless Chromium, for
// slow_reader_attack.sh: each in a fresh browser context (nothing cached),
// timed from the request until the page is built (".tv-page") and until the
// live spectrum moves (its canvas shows a picture, then a different one).
//   node slow_reader_loads.mjs <node_modules> <base URL> <loads> <label>
// LOAD_TIMEOUT sets the seconds a load may take (180).
// Prints one line a load: label, load number, seconds to loaded and to live
// values (or what did not come within the time-out), and how the page got
// its values: the WebSockets it opened, those that answered, the frames that
// came on them, and the update requests it sent over HTTP instead; and the
// request of the built page that took longest, from its start (connecting
// included) to its reply's last byte: what of a slow load the server took.
import path from 'node:path';
import { createRequire } from 'node:module';

const [nodeModules, base, loads, label] = process.argv.slice(2);
const { chromium } = createRequire(path.join(nodeModules, 'package.json'))('playwright-core');
const TIMEOUT_MS = Number(process.env.LOAD_TIMEOUT || 180) * 1000;
const SPECTRUM = 'canvas[data-widget="10251"]';

async function until(check, what, start) {
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() - start > TIMEOUT_MS) throw new Error(`no ${what} within ${TIMEOUT_MS / 1000} s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Runs in the page: its request that took longest so far.
function longestRequest() {
  const requests = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')];
  const most = requests.reduce((a, b) => (b.responseEnd - b.startTime > a.responseEnd - a.startTime ? b : a));
  return `; longest request ${((most.responseEnd - most.startTime) / 1000).toFixed(2)} s: ${new URL(most.name).pathname}`;
}

async function load(browser, n) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  // How the live values came: by WebSocket, or by polling once the page gave it up.
  const sockets = { opened: 0, answered: 0, frames: 0, posts: 0, fellBack: false };
  page.on('websocket', (socket) => {
    ++sockets.opened;
    socket.once('framereceived', () => ++sockets.answered);
    socket.on('framereceived', () => ++sockets.frames);
  });
  page.on('request', (request) => { if (/\/update-?\d+\//.test(request.url())) ++sockets.posts; });
  page.on('console', (m) => { if (/falling back to http/.test(m.text())) sockets.fellBack = true; });
  const start = Date.now();
  const seconds = () => ((Date.now() - start) / 1000).toFixed(2);
  let loaded = '-';
  let live = '-';
  let longest = '';
  try {
    await page.goto(base + '/stream', { timeout: TIMEOUT_MS });
    await page.waitForSelector('.tv-page', { timeout: TIMEOUT_MS });
    loaded = seconds();
    longest = await page.evaluate(longestRequest);
    const picture = () => page.$eval(SPECTRUM, (c) => c.toDataURL());
    const first = await until(async () => { const p = await picture(); return p.length > 3000 && p; }, 'spectrum', start);
    await until(async () => (await picture()) !== first, 'moving spectrum', start);
    live = seconds();
  } catch (error) {
    const expired = await page.evaluate(() => document.body.innerText.includes('Session expired')).catch(() => false);
    live = `${live} (${error.message.split('\n')[0]} after ${seconds()} s${expired ? '; the page says "Session expired"' : ''})`;
  }
  const how = `WebSockets opened ${sockets.opened}, answered ${sockets.answered}, ${sockets.frames} frames; `
    + `${sockets.posts} update requests over HTTP${sockets.fellBack ? ', fell back to polling' : ''}`;
  console.log(`${label} load ${n}: loaded ${loaded} s, live ${live} s (${how}${longest})`);
  await context.close();
}

const browser = await chromium.launch({
  executablePath: process.env.TARVO_CHROMIUM || '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  for (let n = 1; n <= Number(loads); ++n) await load(browser, n);
} finally {
  await browser.close();
}
