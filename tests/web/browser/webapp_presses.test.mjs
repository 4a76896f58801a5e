// A person's presses and zoom steps in the web application, in each browser
// engine, behind a relay that breaks the way: a "+" of the destinations whose
// connection is cut before the server has it, over a WebSocket and over
// HTTP, and a zoom step whose answer is lost (over either) or comes only
// after the page's time-out (over HTTP). Each is done once, as the server's
// state tells: the number of destinations, and the wave's time span.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { fetchAsClient, hostForTests, settingValue, until, within } from './browser_session.mjs';
import { BreakingRelay } from './breaking_relay.mjs';
import { firefoxPath, launchFirefox } from './firefox_session.mjs';
import { launchWebKit, webkitDriverPath } from './webkit_session.mjs';
import { replyWords } from '../../../web/assets/src/webapp/channel/reply.js';
import { INSERT_FIRST, OUTPUTS, spanOf, ZOOMED } from '../known_widgets.mjs';

let relay;
const host = hostForTests([], async (base) => {
  relay = new BreakingRelay(Number(new URL(base).port));
  await relay.start();
});
after(() => relay?.stop());

const ZOOM_FACTOR = 1.0333333 ** 10;
// A request carrying a press: a button's group, forced, with its number.
const PRESS = /\/\d+,0,0,0,1,\d+\//;
// A request carrying a zoom step: a view's group with its step and number.
const ZOOM = new RegExp(`/${ZOOMED},0,\\d+,\\d+,1,327\\d\\d,\\d+/`);
// Longer than the page waits for an answer over HTTP.
const LATE_MS = 7000;
// Each step's bound: generous for a loaded machine.
const STEP_MS = 30000;

const outputs = async () => Number(await settingValue(host.base, OUTPUTS));

// The wave's time span in seconds, as a script asks for its record; zoomBy
// steps it by tens (a script's steps, unnumbered).
async function span() {
  const reply = await fetchAsClient(`${host.base}/update-1/${ZOOMED},0,100,100,1/`, { method: 'POST' });
  return spanOf(replyWords(await reply.arrayBuffer()));
}
const zoomBy = (tens) => fetchAsClient(`${host.base}/update-1/${ZOOMED},0,100,100,1,${32768 + 10 * tens}/`, { method: 'POST' });

// fn(arg) in the page's tab (a WebKit page answers through its frames).
const inTab = async (page, fn, arg) => (page.evaluate ? page : (await page.frames())[0]).evaluate(fn, arg);

// What a person does on the page, by the page's own elements.
const click = (page, id) => inTab(page, (widget) => document.querySelector(`button[data-widget="${widget}"]`).click(), id);
const zoomOut = (page) => inTab(page, (widget) => document.querySelector(`canvas[data-widget="${widget}"]`)
  .closest('.tv-graph').querySelector('button[title="Zoom out"]').click(), ZOOMED);
const shown = (page) => inTab(page, (widget) => document.querySelector(`button[data-widget="${widget}"]`) !== null
  && document.querySelector('.tv-overlay') === null, INSERT_FIRST);

async function openStream(page, what) {
  await within(page.goto(`${relay.base}/stream`), STEP_MS, `${what}: the page loaded`);
  await until(() => shown(page), `${what}: the page's "+" shown`, STEP_MS);
}

// A "+" whose request the relay cuts before the server has it is done once.
async function pressCut(page, what) {
  const before = await outputs();
  const cut = relay.arm(PRESS, 'cut');
  await click(page, INSERT_FIRST);
  await within(cut, STEP_MS, `${what}: the "+" cut on its way`);
  await until(async () => (await outputs()) === before + 1, `${what}: the "+" done`, STEP_MS);
  await until(() => shown(page), `${what}: the page live again`, STEP_MS);
  assert.equal(await outputs(), before + 1, `${what}: the "+" done once`);
}

// A zoom-out step whose request meets how (its answer lost, or late) is done once.
async function zoomBroken(page, how, what) {
  const before = await span();
  const met = relay.arm(ZOOM, how, LATE_MS);
  await zoomOut(page);
  await within(met, STEP_MS + LATE_MS, `${what}: the zoom step ${how}`);
  const once = before * ZOOM_FACTOR;
  const near = (value) => Math.abs(value - once) < 0.001 + once / 100;
  await until(async () => near(await span()), `${what}: the zoom step done (${once} s)`, STEP_MS);
  await until(() => shown(page), `${what}: the page live again`, STEP_MS);
  const after = await span();
  assert.ok(near(after), `${what}: the zoom step done once: ${before} s became ${after} s, not ${once} s`);
}

// The journey in a page of the engine: over a WebSocket, then over HTTP
// (the relay refusing every WebSocket).
async function pressesOnBrokenWays(page) {
  // Far from the span's ends (and its jump at 5 s) for the steps to come.
  await zoomBy(Math.round(Math.log(0.1 / (await span())) / Math.log(ZOOM_FACTOR)));
  relay.refuseWebSockets = false;
  await openStream(page, 'WebSocket');
  await pressCut(page, 'WebSocket');
  await zoomBroken(page, 'lose', 'WebSocket');
  relay.refuseWebSockets = true;
  try {
    await openStream(page, 'HTTP');
    await pressCut(page, 'HTTP');
    await zoomBroken(page, 'lose', 'HTTP');
    await zoomBroken(page, 'late', 'HTTP');
  } finally {
    relay.refuseWebSockets = false;
  }
}

test('a press cut on its way and a zoom step whose answer is lost or late are done once, in Chromium', async () => {
  const page = await host.browser.context.newPage();
  try {
    await pressesOnBrokenWays(page);
  } finally {
    await page.close();
  }
});

// The journey in a page of a browser of its own, which launch() starts.
async function inOwnBrowser(launch) {
  const browser = await launch();
  try {
    await pressesOnBrokenWays(await browser.newPage());
  } finally {
    await browser.close();
  }
}

test('a press cut on its way and a zoom step whose answer is lost or late are done once, in Firefox',
  { skip: !firefoxPath && 'no Firefox' }, () => inOwnBrowser(launchFirefox));

test('a press cut on its way and a zoom step whose answer is lost or late are done once, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, () => inOwnBrowser(launchWebKit));
