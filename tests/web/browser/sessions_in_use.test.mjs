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
// The problems a page had besides refused widget scripts (409) and the busy
// answers (500) of a loaded server, whose page asks again by itself.
const faults = (problems) => problems.filter((p) => !/status of (409|500)/.test(p));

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
  assert.deepEqual(faults(problems), []);
  await page.close();
});

// Runs use(context) in a browser of its own whose pages' clocks stand still
// until the test moves them: the waiting menu asks again only then. Each
// page notes the time it began by that clock.
async function withStillClock(use) {
  const browser = await launchBrowser();
  try {
    await browser.context.clock.install();
    await browser.context.clock.pauseAt(Date.now() + 1000);
    await browser.context.addInitScript(() => addEventListener('DOMContentLoaded', () => { window.begunAt = Date.now(); }));
    return await use(browser.context);
  } finally {
    await browser.close();
  }
}

// How far the test moves a still clock at a time while it waits for a page
// that asks again on a timer of its own.
const CLOCK_STEP_MS = 1000;

// Whether the menu's page is one the test has not marked yet, and whether it
// has loaded; undefined while the frame is between pages.
const menuState = (menu) => menu.evaluate(() => ({ fresh: !window.shown, loaded: document.readyState === 'complete' }))
  .catch(() => undefined);
const markShown = (menu) => menu.evaluate(() => { window.shown = true; }).catch(() => {});

// Moves the still clock on until the menu (the frame set's menu frame, once
// there) has loaded a page again and says that every session is in use:
// past a busy answer of a loaded server, whose page (the frame set's or the
// menu's) asks again after a pause of its own.
async function untilWaitingAgain(page, menuFrame) {
  let menu;
  await until(async () => {
    menu ??= menuFrame();
    const state = menu && await menuState(menu);
    if (menu && (!state || (state.fresh && !state.loaded))) return false;
    if (state?.fresh) {
      if ((await noteOf(menu)) === SESSIONS_IN_USE) return true;
      await markShown(menu);
    }
    await page.clock.runFor(CLOCK_STEP_MS);
    return false;
  }, 'the menu saying again that every session is in use', 60000);
  return menu;
}

// The menu asks again as often as the web application's page does, by
// itself, and says the same each time. Each pause is timed from when the
// menu's page began: a pause a busy answer broke off is not one.
test('the menu waiting for a session asks again every 10 seconds', () => withStillClock(async (context) => {
  const { page, problems } = await watchedPage(context);
  const asked = [];
  page.on('request', (request) => {
    if (request.url().includes('/left/?0')) asked.push(request.url());
  });
  await page.goto(`${host.base}/st`);
  const menu = await untilWaitingAgain(page, () => frameAt(page, '/left/?0'));
  const loadedAgain = async () => { const state = await menuState(menu); return state?.fresh && state.loaded; };
  let pauses = 0;
  for (let tries = 0; pauses < 2 && tries < 6; ++tries) {
    const before = asked.length;
    await markShown(menu);
    const begun = await menu.evaluate(() => window.begunAt - Date.now());
    await page.clock.runFor(begun + SESSION_WAIT_MS - 100);
    assert.equal(asked.length, before, 'asked again before its time');
    await page.clock.runFor(100);
    await until(loadedAgain, 'the menu asking again');
    if ((await noteOf(menu)) !== SESSIONS_IN_USE) {
      await untilWaitingAgain(page, () => menu);
      continue;
    }
    assert.equal(asked.length, before + 1);
    ++pauses;
  }
  assert.equal(pauses, 2, 'two pauses of the menu that the server answered');
  assert.deepEqual(faults(problems), []);
}));
