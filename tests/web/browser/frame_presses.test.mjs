// A person's presses in the frame interface, in each browser engine, as done
// on the server: Security's "+" pressed, another group chosen and Security
// again, "+" pressed again; a key typed (the field left) and "Activate hash"
// pressed on a page opened again; a key typed and "Activate hash" clicked at
// once; and the first press of each of two tabs showing the session's page.
// Every press is done, and a button acts on the text typed for it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { hostForTests, settingValue, until } from './browser_session.mjs';
import { firefoxPath, launchFirefox } from './firefox_session.mjs';
import { clickGroup, frameIn, frameWith, GROUPS, groupSession } from './frame_menu.mjs';
import { INSERT_FIRST, OUTPUTS } from '../known_widgets.mjs';
import { launchWebKit, webkitDriverPath } from './webkit_session.mjs';

const host = hostForTests();
const { SECURITY, TRVC, INPUT } = GROUPS;
const ACTIVATE_KEY = 11287;
const TYPED_KEY = 11286;
// Each step's bound: far above what a step takes, as on a machine at load
// 100 and more, where WebKit's first press has taken 20 s to be done: a
// step that is slow is no fault, one whose press is lost never ends.
const STEP_MS = 60000;
const STREAM_KEY = 5350;
const KEYS = ['0123456789abcdef'.repeat(2), 'fedcba9876543210'.repeat(2)];

const valueOf = (id) => settingValue(host.base, id);
const outputs = async () => Number(await valueOf(OUTPUTS));

// Chooses group in the menu of the tab's frame set; its settings frame once its update client runs.
async function choose(page, group) {
  await clickGroup(await frameWith(page, '/left/', `a[href^="../left/${group}?"]`, `the menu entry of ${group}`, STEP_MS), group);
  await groupSession(page, group, { timeoutMs: STEP_MS });
  return frameIn(page, `/right/${group},`);
}

// A click on a button of the settings page, as the mouse gives it.
const press = (settings, id) => settings.$eval(`#button_${id}_M`, (image) => image.parentElement.click());

// Types text into a field and leaves it: the page sends the text.
const type = (settings, id, text) => settings.evaluate(({ field, value }) => {
  const input = document.getElementById(`string_${field}`);
  input.value = value;
  input.dispatchEvent(new Event('change'));
}, { field: id, value: text });

// Types text and clicks button before the page's next request: the text
// and the press go out in one request.
const typeAndClickAtOnce = (settings, id, text, button) => settings.evaluate(({ field, value, clicked }) => {
  const input = document.getElementById(`string_${field}`);
  input.value = value;
  input.dispatchEvent(new Event('change'));
  document.getElementById(`button_${clicked}_M`).parentElement.click();
}, { field: id, value: text, clicked: button });

// Security chosen again after another group, as a person finds it in the menu.
async function securityAgain(page) {
  await choose(page, INPUT);
  await choose(page, TRVC);
  return choose(page, SECURITY);
}

async function pressedOnce(settings, before) {
  await press(settings, INSERT_FIRST);
  await until(async () => (await outputs()) === before + 1, `the "+" done (${before + 1} destinations)`, STEP_MS);
}

// The journey in a tab of page, the engine's page; openSecond opens another
// tab (none where the engine's driver holds one tab at a time). A tab in the
// background draws no frames, so sends nothing: the tab pressed in is shown.
async function pressAcrossPages(page, openSecond) {
  await page.goto(`${host.base}/st`);
  await choose(page, TRVC);
  let settings = await choose(page, SECURITY);
  const session = await settings.evaluate(() => String(window.GUI_INDEX));
  const start = await outputs();
  await pressedOnce(settings, start);
  settings = await securityAgain(page);
  await pressedOnce(settings, start + 1);

  settings = await securityAgain(page);
  await type(settings, TYPED_KEY, KEYS[0]);
  await until(async () => (await settings.$eval(`#external_${ACTIVATE_KEY}`, (box) => box.className)) === 'enabled',
    '"Activate hash" enabled by the typed key', STEP_MS);
  await press(settings, ACTIVATE_KEY);
  await until(async () => (await valueOf(STREAM_KEY)) === KEYS[0], 'the typed key in use', STEP_MS);

  await typeAndClickAtOnce(settings, TYPED_KEY, KEYS[1], ACTIVATE_KEY);
  await until(async () => (await valueOf(STREAM_KEY)) === KEYS[1], 'the key typed with the click in use', STEP_MS);

  if (!openSecond) return;
  const right = await settings.evaluate(() => location.href);
  const second = await openSecond();
  await second.bringToFront();
  await second.goto(right);
  const duplicate = await until(async () => {
    const frames = await second.frames();
    return (await frames[0].evaluate(() => window.GUI_INDEX !== undefined).catch(() => false)) && frames[0];
  }, 'the session\'s page in a second tab', STEP_MS);
  assert.equal(await duplicate.evaluate(() => String(window.GUI_INDEX)), session);
  await pressedOnce(duplicate, start + 2);
  await page.bringToFront();
  await pressedOnce(settings, start + 3);
  await second.close();
}

test('every press of the frame interface is done, across its pages and tabs, in Chromium', async () => {
  const page = await host.browser.context.newPage();
  await pressAcrossPages(page, () => host.browser.context.newPage());
  await page.close();
});

test('every press of the frame interface is done, across its pages and tabs, in Firefox', { skip: !firefoxPath && 'no Firefox' }, async () => {
  const firefox = await launchFirefox();
  try {
    await pressAcrossPages(await firefox.newPage(), () => firefox.newPage());
  } finally {
    await firefox.close();
  }
});

test('every press of the frame interface is done, across its pages, in WebKit', { skip: !webkitDriverPath && 'no WebKit' }, async () => {
  const webkit = await launchWebKit();
  try {
    const page = await webkit.newPage();
    await pressAcrossPages(page, null);
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    await webkit.close();
  }
});
