// The frame interface on a computer that finds every session in use by
// thirteen others, each at an address of its own: no alert, the web
// application's words, and no page naming a session no entry holds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { hostForTests, launchBrowser, until, watchedPage } from './browser_session.mjs';
import { holdEverySession, noteOf, waitingMenu } from './crowded_sessions.mjs';
import { frameAt } from './frame_menu.mjs';
import { SESSION_WAIT_MS, SESSIONS_IN_USE } from '../../../web/assets/src/webapp/start_retry.js';

const host = hostForTests([], holdEverySession);

test('a frame interface finding every session in use says so without an alert, and so does a settings page that never had one', async () => {
  const { page, problems } = await watchedPage(host.browser.context);
  await page.goto(`${host.base}/st`);
  await waitingMenu(page);
  assert.equal(await frameAt(page, '/left/').$('a'), null);
  // A settings page that never had a session, its widget script refused.
  await frameAt(page, '/empty/').goto(`${host.base}/right/11030,800?0`);
  await until(async () => (await noteOf(frameAt(page, '/right/11030,'))).startsWith(SESSIONS_IN_USE),
    'the settings page saying every session is in use');
  await until(() => frameAt(page, '/left/11030?0'), 'the menu of its group waiting for a session');
  assert.deepEqual(problems.filter((p) => !/status of 409/.test(p)), []);
  await page.close();
});

// Runs use(context) in a browser of its own whose pages' clocks stand still
// until the test moves them: the waiting menu asks again only then.
async function withStillClock(use) {
  const browser = await launchBrowser();
  try {
    await browser.context.clock.install();
    await browser.context.clock.pauseAt(Date.now() + 1000);
    return await use(browser.context);
  } finally {
    await browser.close();
  }
}

// The menu asks again as often as the web application's page does, by
// itself, and says the same each time.
test('the menu waiting for a session asks again every 10 seconds', () => withStillClock(async (context) => {
  const { page, problems } = await watchedPage(context);
  const asked = [];
  page.on('request', (request) => {
    if (request.url().includes('/left/?0')) asked.push(request.url());
  });
  await page.goto(`${host.base}/st`);
  const menu = await waitingMenu(page);
  const loadedAgain = () => menu.evaluate(() => !window.shown && document.readyState === 'complete').catch(() => false);
  for (const times of [1, 2]) {
    await menu.evaluate(() => { window.shown = true; });
    await page.clock.runFor(SESSION_WAIT_MS - 100);
    assert.equal(asked.length, times, 'asked again before its time');
    await page.clock.runFor(100);
    await until(loadedAgain, 'the menu asking again');
    assert.equal(asked.length, times + 1);
    assert.equal(await noteOf(menu), SESSIONS_IN_USE);
  }
  assert.deepEqual(problems, []);
}));
