// Behind a proxy that answers with an error page of its own (nginx's own
// 500, a CDN's 520-524) for 20 s, in Chromium, Firefox and WebKit: the web
// application shows the status and a reason in brackets, never empty ones;
// the frame interface alerts "HTTP status:" with it once; and once the
// encoder answers again each comes back by itself within 40 s, a "+"
// pressed then done once on the server.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, settingValue, startHost, until, watchedPage } from './browser_session.mjs';
import { clickGroup, frameIn, frameWith, GROUPS, groupSession } from './frame_menu.mjs';
import { INSERT_FIRST, OUTPUTS } from '../known_widgets.mjs';
import { firefoxPath, launchFirefox } from './firefox_session.mjs';
import { launchWebKit, webkitDriverPath } from './webkit_session.mjs';
import { BreakingRelay } from './breaking_relay.mjs';
import { releaseAll } from '../release.mjs';

const { TRVC, SECURITY } = GROUPS;
const OUTAGE_MS = 20000;
// The bound on coming back once the encoder answers again.
const BACK_MS = 40000;
// Bounds of the steps around it, far above what they take on a loaded machine.
// A frame tab on a WebSocket meets the proxy's page only once its WebSockets
// have failed and it polls, which takes the longest under load.
const LOAD_MS = 60000;
const SAID_MS = 120000;
const DONE_MS = 30000;

let server;
let proxy;
let base;

before(async () => {
  server = await startHost();
  proxy = new BreakingRelay(server.port);
  await proxy.start();
  base = proxy.base;
});

after(() => releaseAll(() => proxy?.stop(), () => server?.stop()));

// The count of destinations, asked of the server itself.
const outputs = async () => Number(await settingValue(`http://127.0.0.1:${server.port}`, OUTPUTS));

const pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The proxy answers with its own page for OUTAGE_MS, and at least until
// said() is true (a bound that names what was not said); then it relays
// again. The time it relays again.
async function ownErrorFor(status, reason, said, what) {
  proxy.answerOwn(status, reason);
  const since = Date.now();
  await until(said, what, SAID_MS);
  await pause(since + OUTAGE_MS - Date.now());
  proxy.relay();
  return Date.now();
}

// The web application in tab at /stream: during the proxy's error it shows
// the status and name in brackets under "Connection Lost"; after, it is
// back (built, no overlay) within the bound, and a "+" is done.
async function webappComesBack(tab, [status, reason, name]) {
  await tab.goto(`${base}/stream`);
  const top = () => tab.top();
  const shows = async (selector) => (await top()).evaluate((s) => document.querySelector(s) !== null, selector).catch(() => false);
  const overlay = async () => (await top()).evaluate(() => document.querySelector('.tv-overlay')?.innerText ?? '').catch(() => '');
  await until(() => shows('.tv-page'), 'the web application built', LOAD_MS);
  const start = await outputs();
  let said = '';
  const back = await ownErrorFor(status, reason, async () => {
    said = await overlay();
    return said.includes(`${status} (`);
  }, `the overlay saying ${status}`);
  assert.match(said, /Connection Lost/, said);
  assert.ok(said.includes(`${status} (${name})`), said);
  await until(async () => (await shows('.tv-page')) && !(await shows('.tv-overlay')), 'the web application back', BACK_MS);
  assert.ok(Date.now() - back <= BACK_MS, `back ${Date.now() - back} ms after the encoder answered`);
  // Pressed once the page shows it: a page loaded again builds it first.
  await until(async () => (await top()).evaluate((id) => {
    const button = document.querySelector(`[data-widget="${id}"]`);
    button?.click();
    return button !== null;
  }, INSERT_FIRST).catch(() => false), 'the web application\'s "+" pressed', DONE_MS);
  await until(async () => (await outputs()) === start + 1, 'the web application\'s "+" done', DONE_MS);
  assert.deepEqual(tab.alerts(), []);
}

// The frame interface in tab showing Security: during the proxy's error it
// alerts the status once; a "+" pressed as the encoder answers again is
// done once within the bound.
async function frameInterfaceComesBack(tab, [status, reason]) {
  await tab.goto(`${base}/st`);
  for (const group of [TRVC, SECURITY]) {
    await clickGroup(await frameWith(tab.page, '/left/', `a[href^="../left/${group}?"]`, `the menu entry of ${group}`), group);
    await groupSession(tab.page, group, { timeoutMs: LOAD_MS });
  }
  const start = await outputs();
  const alert = `HTTP status: ${status}`;
  const back = await ownErrorFor(status, reason, async () => {
    await tab.page.frames();
    return tab.alerts().includes(alert);
  }, `the alert "${alert}"`);
  const settings = await frameIn(tab.page, `/right/${SECURITY},`);
  await settings.$eval(`#button_${INSERT_FIRST}_M`, (image) => image.parentElement.click());
  await until(async () => (await outputs()) === start + 1, 'the frame interface\'s "+" done', BACK_MS);
  assert.ok(Date.now() - back <= BACK_MS, `done ${Date.now() - back} ms after the encoder answered`);
  await pause(2000);
  assert.equal(await outputs(), start + 1, 'the "+" done once');
  assert.deepEqual(tab.alerts(), [alert]);
}

// Each engine meets a status with a reason and statuses without one.
test('both interfaces come back by themselves after a proxy\'s own 500, in Chromium', async () => {
  const browser = await launchBrowser();
  try {
    for (const check of [webappComesBack, frameInterfaceComesBack]) {
      const { page, problems } = await watchedPage(browser.context);
      const tab = {
        page, goto: (url) => page.goto(url, { timeout: LOAD_MS }), top: () => page.mainFrame(),
        alerts: () => problems.filter((p) => p.startsWith('dialog: ')).map((p) => p.slice(8)),
      };
      await check(tab, [500, 'Internal Server Error', 'Internal Server Error']);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});

test('both interfaces come back by themselves after a CDN\'s own 520, in Firefox', { skip: !firefoxPath && 'no Firefox' }, async () => {
  const firefox = await launchFirefox();
  try {
    for (const check of [webappComesBack, frameInterfaceComesBack]) {
      const page = await firefox.newPage();
      const alerts = [];
      page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.accept().catch(() => {}); });
      const tab = { page, goto: (url) => page.goto(url, { timeout: LOAD_MS }), top: () => page.mainFrame(), alerts: () => alerts };
      await check(tab, [520, '', 'Web Server Returned an Unknown Error']);
      await page.close();
    }
  } finally {
    await firefox.close();
  }
});

// WebKit's driver records an alert when a command meets it.
test('both interfaces come back by themselves after a CDN\'s own 524 and a 501, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, async () => {
    const webkit = await launchWebKit();
    try {
      for (const [check, answer] of [[webappComesBack, [524, '', 'A Timeout Occurred']], [frameInterfaceComesBack, [501, '']]]) {
        const page = await webkit.newPage();
        const tab = {
          page, goto: (url) => page.goto(url), top: async () => (await page.frames())[0],
          alerts: () => page.problems.filter((p) => p.startsWith('dialog: ')).map((p) => p.slice(8)),
        };
        await check(tab, answer);
        await page.close();
      }
    } finally {
      await webkit.close();
    }
  });
