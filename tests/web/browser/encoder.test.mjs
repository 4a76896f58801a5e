// The web application and the frame interface in headless Chromium against
// the running encoder on the virtual sound card, watched from outside by the
// test receiver: what the user changes in the browser reaches the stream and,
// after the autosave, the settings file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import {
  launchBrowser, openPage as openWatchedPage, screenshotPath, until, watchedPage,
} from './browser_session.mjs';
import { releaseAll, withRelease } from '../release.mjs';
import { Destination, EncoderRun, settingsText } from './encoder_run.mjs';
import { checkConnectionLostAndBack, checkEveryPage, checkGraphsMove, DESKTOP, SIZES } from './webapp_checks.mjs';

const ABOUT = '/files/AboutTarvocomEncoder.html';
const FIRST_KEY = '000102030405060708090a0b0c0d0e0f';
const TYPED_KEY = '00112233445566778899aabbccddeeff';
const PASSWORD = 'correct horse battery staple';
const WINDOW_SECONDS = 3;
// Bit rates the frame interface and the web application choose, apart from
// each other and from the 320 kbit/s of the start by more than the tolerance.
const FRAME_RATE = 400;
const WEBAPP_RATE = 512;
const RATE_TOLERANCE = 40;

// The encoder and its first destination live for the whole suite; what each
// test changes, it reads or sets up itself, so that the tests hold in any
// order and alone.
let encoder;
let browser;
let base;
let destination;

before(async () => {
  destination = await new Destination().open();
  encoder = new EncoderRun(settingsText({ key: FIRST_KEY, receiverPort: destination.port }), process.cwd());
  await encoder.start();
  base = `http://127.0.0.1:${encoder.port}`;
  browser = await launchBrowser();
});

after(() => releaseAll(() => browser?.close(), () => encoder?.close(), () => destination?.close()));

const openPage = (path, viewport = DESKTOP) => openWatchedPage(browser.context, base + path, viewport);

// Receiver windows at a destination until one satisfies check; that window's summary.
async function receiveUntil(at, key, check, what) {
  let last = null;
  try {
    return await until(async () => {
      last = await at.receive(WINDOW_SECONDS, key);
      return check(last) && last;
    }, what, 60000);
  } catch (error) {
    throw new Error(`${error.message}; the last window: ${JSON.stringify(last)}`);
  }
}

const streamAt = (kbps) => (s) => s.rejected === 0 && Math.abs(s.kbps - kbps) < RATE_TOLERANCE;

// What the encoder holds now, as its pages show it: the stream key and the bit rate.
async function current(path, id) {
  const { page } = await openPage(path);
  const value = await page.inputValue(`#w${id}`);
  await page.close();
  return value;
}
const currentKey = () => current('/security', 5350);
const currentRate = async () => Number(await current('/stream', 6682));

// A text field of the web application changed as a user does: typed, then left.
async function type(page, id, text) {
  await page.fill(`#w${id}`, text);
  await page.press(`#w${id}`, 'Tab');
}

// The error-list entries the page shows, opened from the navigation bar.
async function openErrorList(page) {
  await page.click('.tv-errors > button');
  await page.waitForSelector('.tv-error-list');
  return page.locator('.tv-error-entry');
}

test('every page renders without errors at 1280x800 and 390 px wide', async () => {
  await checkEveryPage(browser.context, base, 'encoder');
  for (const [sizeName, viewport] of SIZES) {
    const { page, problems } = await watchedPage(browser.context, viewport);
    await page.goto(base + ABOUT);
    assert.equal(await page.title(), 'About Tarvocom encoder');
    assert.match(await page.textContent('body'), /This software contains software distributed under several licenses\./);
    await page.screenshot({ path: screenshotPath(`encoder_about_${sizeName}`), fullPage: true });
    assert.deepEqual(problems, [], `the About page at ${sizeName}`);
    await page.close();
  }
});

test('the spectrum and waveform canvases show the composite as it changes', () => checkGraphsMove(browser.context, base));

// The stream first runs at the rate the pages show (320 kbit/s from the
// settings file when this test runs first).
test('the frame interface loads and a bit rate chosen there reaches the stream and the web application', async () => {
  const key = await currentKey();
  const rate = await currentRate();
  const start = await destination.receive(WINDOW_SECONDS, key);
  assert.ok(streamAt(rate)(start), `the stream at ${rate} kbit/s: ${JSON.stringify(start)}`);
  const chosen = rate === FRAME_RATE ? WEBAPP_RATE : FRAME_RATE;
  const { page, problems } = await watchedPage(browser.context);
  await page.goto(base + '/st');
  const left = await until(() => page.frames().find((f) => f.url().includes('/left/')), 'the left frame');
  await left.click('a[href^="../left/11030"]');
  const right = await until(async () => {
    const frame = page.frames().find((f) => f.url().includes('/right/11030'));
    return frame && (await frame.$('#slider_6682')) && frame;
  }, 'the encoder settings');
  await right.selectOption('#slider_6682', String(chosen));
  await receiveUntil(destination, key, streamAt(chosen), `a stream at ${chosen} kbit/s`);
  await page.screenshot({ path: screenshotPath('encoder_frame_interface') });
  assert.deepEqual(problems, []);
  await page.close();
  assert.equal(await currentRate(), chosen, 'the web application shows the frame interface\'s choice');
});

test('a bit rate chosen in the web application reaches the stream', async () => {
  const key = await currentKey();
  const { page, problems } = await openPage('/stream');
  const chosen = (await page.inputValue('#w6682')) === String(WEBAPP_RATE) ? FRAME_RATE : WEBAPP_RATE;
  await page.selectOption('#w6682', String(chosen));
  await receiveUntil(destination, key, streamAt(chosen), `a stream at ${chosen} kbit/s`);
  assert.deepEqual(problems, []);
  await page.close();
});

// The "+" of the first item inserts an empty destination before the running
// one, which moves to the second place and carries on. The new one is
// switched on and gets its address and port typed; ends with the page open
// and the two destinations listed.
async function addDestination(page, added) {
  const items = page.locator('.tv-list-item:visible');
  await until(async () => (await items.count()) === 1, 'the one destination of the start');
  await page.click('[data-widget="11815"]');
  await until(async () => (await items.count()) === 2, 'the second destination', 60000);
  assert.equal(await page.inputValue('#w4418'), String(destination.port));
  // An entry's address and port can be edited once it is switched on.
  await page.click('label[for="w4217"]');
  await type(page, 4317, '127.0.0.1');
  await type(page, 4417, String(added.port));
}

// The "-" of the first item removes it; the running destination moves back up.
async function removeFirstDestination(page) {
  const items = page.locator('.tv-list-item:visible');
  await page.click('[data-widget="11915"]');
  await until(async () => (await items.count()) === 1, 'one destination', 60000);
  await until(async () => (await page.inputValue('#w4417')) === String(destination.port), 'the first destination moved up');
}

// The "+" of the first item inserts a destination of the test's own before
// the running one, which carries on; the autosave keeps both with the bit
// rate chosen here and the key in use; the "-" removes it again and it gets
// nothing more; a "+" pressed afterwards, on a page opened later, is taken too.
test('a destination added in the browser gets the stream, is saved, and once removed gets nothing more', async () => {
  const key = await currentKey();
  const added = await new Destination().open();
  // A page left open by a failure closes with the browser.
  await withRelease(async () => {
    const { page, problems } = await openPage('/stream');
    await page.selectOption('#w6682', String(WEBAPP_RATE));
    await addDestination(page, added);
    const [arrived, moved] = await Promise.all([
      receiveUntil(added, key, (s) => s.data > 0 && s.rejected === 0, 'the stream at the new destination'),
      destination.receive(WINDOW_SECONDS, key),
    ]);
    assert.ok(moved.data > 0 && moved.rejected === 0, `the moved destination: ${JSON.stringify(moved)}`);
    assert.ok(arrived.data > 0);
    await page.screenshot({ path: screenshotPath('encoder_two_destinations') });
    await encoder.settingsWith([
      `Orvane Tarvocom Bitrate V2=${WEBAPP_RATE}`, 'Number of active outputs=2', 'Orvane Tarvocom Enabled 0=1',
      'Orvane Tarvocom IP 0=127.0.0.1', `Orvane Tarvocom Port 0=${added.port}`, 'Orvane Tarvocom Enabled 1=1',
      `Orvane Tarvocom Port 1=${destination.port}`, `Stream hash key=${key}`,
    ]);
    await removeFirstDestination(page);
    const [removed, kept] = await Promise.all([
      receiveUntil(added, key, (s) => s.datagrams === 0, 'the removed destination falling silent'),
      destination.receive(WINDOW_SECONDS, key),
    ]);
    assert.equal(removed.datagrams, 0);
    assert.ok(kept.data > 0 && kept.rejected === 0, `the remaining destination: ${JSON.stringify(kept)}`);
    assert.deepEqual(problems, []);
    await page.close();

    const later = await openPage('/stream');
    const items = later.page.locator('.tv-list-item:visible');
    await until(async () => (await items.count()) === 1, 'the one destination on the later page');
    await later.page.click('[data-widget="11815"]');
    await until(async () => (await items.count()) === 2, 'a destination added on the later page', 60000);
    await removeFirstDestination(later.page);
    assert.deepEqual(later.problems, []);
    await later.page.close();
  }, () => added.close());
});

// The key is Argon2i of the password as typed, with the system's salt, as
// every receiver derives it. One click on the button straight after typing,
// the field still in use, makes it.
test('a key derived from a password in the browser protects the stream from then on', async () => {
  const expected = execFileSync('argon2', ['tarvocom-stream1', '-i', '-t', '4', '-m', '15', '-p', '1', '-l', '16', '-r'],
    { input: PASSWORD }).toString().trim();
  const { page, problems } = await openPage('/security');
  const old = await page.inputValue('#w5350');
  assert.notEqual(old, expected, 'the derived key is not in use yet');
  await page.fill('#w11284', PASSWORD);
  await page.click('[data-widget="11285"]');
  await until(async () => (await page.inputValue('#w5350')) === expected, 'the derived key');
  await until(async () => (await page.inputValue('#w11284')) === '', 'the password emptied once it gave a key');
  const entries = await openErrorList(page);
  await entries.filter({ hasText: `New authentication key: ${expected}` }).waitFor();
  await receiveUntil(destination, expected, (s) => s.data > 0 && s.rejected === 0, 'the stream under the derived key');
  const underOld = await destination.receive(WINDOW_SECONDS, old);
  // A wrong key lets through only the packets whose check byte matches by chance.
  assert.ok(underOld.datagrams > 0 && underOld.rejected > 0.9 * underOld.datagrams,
    `the old key: ${JSON.stringify(underOld)}`);
  assert.deepEqual(problems, []);
  await page.close();
});

// A typed key of the wrong length is refused by the encoder with a message.
test('the error list shows the encoder\'s message and the user clears it', async () => {
  const message = 'Failed to decode stream protection key, incorrect length';
  const { page, problems } = await openPage('/security');
  const key = await page.inputValue('#w5350');
  await type(page, 11286, 'abc');
  await page.click('[data-widget="11287"]');
  const entry = (await openErrorList(page)).filter({ hasText: message });
  await entry.waitFor();
  await page.screenshot({ path: screenshotPath('encoder_error_list') });
  assert.equal(await page.inputValue('#w5350'), key, 'the refused key changed nothing');
  await entry.locator('.close').click();
  await entry.waitFor({ state: 'detached' });
  // The encoder forgot it too: a new session, whose first reply carries the
  // whole list in one record, shows the other messages and not this one.
  const fresh = await openPage('/security');
  const freshEntries = await openErrorList(fresh.page);
  await until(async () => (await freshEntries.count()) > 0, 'the other messages in the first reply');
  assert.equal(await freshEntries.filter({ hasText: message }).count(), 0);
  assert.deepEqual([...problems, ...fresh.problems], []);
  await fresh.page.close();
  await page.close();
});

// Types the key and waits until it is in use.
async function typeKey(page, key) {
  await type(page, 11286, key);
  await page.click('[data-widget="11287"]');
  await until(async () => (await page.inputValue('#w5350')) === key, 'the typed key in use');
}

test('a key typed in the browser is taken into use as typed', async () => {
  const { page, problems } = await openPage('/security');
  const key = (await page.inputValue('#w5350')) === TYPED_KEY ? FIRST_KEY : TYPED_KEY;
  await typeKey(page, key);
  await receiveUntil(destination, key, (s) => s.data > 0 && s.rejected === 0, 'the stream under the typed key');
  assert.deepEqual(problems, []);
  await page.close();
});

test('stopping the encoder shows the connection-lost overlay and restarting it recovers', async () => {
  const key = await currentKey();
  const page = await checkConnectionLostAndBack(browser.context, base, encoder, 'encoder');
  assert.equal(await page.inputValue('#w5350'), key, 'the restarted encoder read its settings');
  await page.close();
});
