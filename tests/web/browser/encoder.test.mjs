// The web application and the frame interface in headless Chromium against
// the running encoder on the virtual sound card, watched from outside by the
// test receiver: what the user changes in the browser reaches the stream and,
// after the autosave, the settings file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import dgram from 'node:dgram';
import { after, before, test } from 'node:test';
import {
  freePort, launchBrowser, openPage as openWatchedPage, screenshotPath, until, watchedPage,
} from './browser_session.mjs';
import { EncoderRun, receive, settingsText } from './encoder_run.mjs';
import { checkConnectionLostAndBack, checkEveryPage, checkGraphsMove, DESKTOP, SIZES } from './webapp_checks.mjs';

const ABOUT = '/files/AboutTarvocomEncoder.html';
const FIRST_KEY = '000102030405060708090a0b0c0d0e0f';
const TYPED_KEY = '00112233445566778899aabbccddeeff';
const PASSWORD = 'correct horse battery staple';
const WINDOW_SECONDS = 3;
const BLOCKS_A_WINDOW = WINDOW_SECONDS * 192000 / 2040;
// Bit rates the frame interface and the web application choose, apart from
// each other and from the 320 kbit/s of the start by more than the tolerance.
const FRAME_RATE = 400;
const WEBAPP_RATE = 512;
const RATE_TOLERANCE = 40;

let encoder;
let browser;
let base;
let receiverPort;
let addedPort;
let streamKey = FIRST_KEY;

async function freeUdpPort() {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const { port } = socket.address();
  await new Promise((resolve) => socket.close(resolve));
  return port;
}

before(async () => {
  const webPort = await freePort();
  receiverPort = await freeUdpPort();
  encoder = new EncoderRun(webPort, settingsText({ key: FIRST_KEY, webPort, receiverPort }), process.cwd());
  await encoder.start();
  base = `http://127.0.0.1:${webPort}`;
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (encoder) await encoder.close();
});

const openPage = (path, viewport = DESKTOP) => openWatchedPage(browser.context, base + path, viewport);

// Receiver windows on port until one satisfies check; that window's summary.
async function receiveUntil(port, key, check, what) {
  let last = null;
  try {
    return await until(async () => {
      last = await receive(port, WINDOW_SECONDS, key);
      return check(last) && last;
    }, what, 60000);
  } catch (error) {
    throw new Error(`${error.message}; the last window: ${JSON.stringify(last)}`);
  }
}

const streamAt = (kbps) => (s) => s.rejected === 0 && Math.abs(s.kbps - kbps) < RATE_TOLERANCE;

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

test('the frame interface loads and a bit rate chosen there reaches the stream', async () => {
  const start = await receive(receiverPort, WINDOW_SECONDS, streamKey);
  assert.ok(streamAt(320)(start), `the stream at the start: ${JSON.stringify(start)}`);
  const { page, problems } = await watchedPage(browser.context);
  await page.goto(base + '/st');
  const left = await until(() => page.frames().find((f) => f.url().includes('/left/')), 'the left frame');
  await left.click('a[href^="../left/11030"]');
  const right = await until(async () => {
    const frame = page.frames().find((f) => f.url().includes('/right/11030'));
    return frame && (await frame.$('#slider_6682')) && frame;
  }, 'the encoder settings');
  await right.selectOption('#slider_6682', String(FRAME_RATE));
  await receiveUntil(receiverPort, streamKey, streamAt(FRAME_RATE), `a stream at ${FRAME_RATE} kbit/s`);
  await page.screenshot({ path: screenshotPath('encoder_frame_interface') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('a bit rate chosen in the web application reaches the stream', async () => {
  const { page, problems } = await openPage('/stream');
  assert.equal(await page.inputValue('#w6682'), String(FRAME_RATE), 'the page shows the frame interface\'s choice');
  await page.selectOption('#w6682', String(WEBAPP_RATE));
  await receiveUntil(receiverPort, streamKey, streamAt(WEBAPP_RATE), `a stream at ${WEBAPP_RATE} kbit/s`);
  assert.deepEqual(problems, []);
  await page.close();
});

// The "+" of the first item inserts an empty destination before the running
// one, which moves to the second place and carries on.
test('a destination added in the browser gets the stream, and the running one carries on', async () => {
  const { page, problems } = await openPage('/stream');
  const items = page.locator('.tv-list-item:visible');
  assert.equal(await items.count(), 1);
  await page.click('[data-widget="11815"]');
  await until(async () => (await items.count()) === 2, 'the second destination');
  assert.equal(await page.inputValue('#w4418'), String(receiverPort));
  addedPort = await freeUdpPort();
  // An entry's address and port can be edited once it is switched on.
  await page.click('label[for="w4217"]');
  await type(page, 4317, '127.0.0.1');
  await type(page, 4417, String(addedPort));
  const [added, moved] = await Promise.all([
    receiveUntil(addedPort, streamKey, (s) => s.data > 0 && s.rejected === 0, 'the stream at the new destination'),
    receive(receiverPort, WINDOW_SECONDS, streamKey),
  ]);
  assert.ok(moved.data > 0.6 * BLOCKS_A_WINDOW && moved.rejected === 0, `the moved destination: ${JSON.stringify(moved)}`);
  assert.ok(added.data > 0);
  await page.screenshot({ path: screenshotPath('encoder_two_destinations') });
  assert.deepEqual(problems, []);
  await page.close();
});

// The key is Argon2i of the password as typed, with the system's salt, as
// every receiver derives it.
test('a key derived from a password in the browser protects the stream from then on', async () => {
  const expected = execFileSync('argon2', ['tarvocom-stream1', '-i', '-t', '4', '-m', '15', '-p', '1', '-l', '16', '-r'],
    { input: PASSWORD }).toString().trim();
  const { page, problems } = await openPage('/security');
  assert.equal(await page.inputValue('#w5350'), FIRST_KEY);
  await type(page, 11284, PASSWORD);
  await page.click('[data-widget="11285"]');
  await until(async () => (await page.inputValue('#w5350')) === expected, 'the derived key');
  await until(async () => (await page.inputValue('#w11284')) === '', 'the password emptied once it gave a key');
  const entries = await openErrorList(page);
  await entries.filter({ hasText: `New authentication key: ${expected}` }).waitFor();
  streamKey = expected;
  await receiveUntil(receiverPort, expected, (s) => s.data > 0 && s.rejected === 0, 'the stream under the derived key');
  const old = await receive(receiverPort, WINDOW_SECONDS, FIRST_KEY);
  // A wrong key lets through only the packets whose check byte matches by chance.
  assert.ok(old.datagrams > 0 && old.rejected > 0.9 * old.datagrams, `the old key: ${JSON.stringify(old)}`);
  assert.deepEqual(problems, []);
  await page.close();
});

// A typed key of the wrong length is refused by the encoder with a message.
test('the error list shows the encoder\'s message and the user clears it', async () => {
  const message = 'Failed to decode stream protection key, incorrect length';
  const { page, problems } = await openPage('/security');
  await type(page, 11286, 'abc');
  await page.click('[data-widget="11287"]');
  const entry = (await openErrorList(page)).filter({ hasText: message });
  await entry.waitFor();
  await page.screenshot({ path: screenshotPath('encoder_error_list') });
  assert.equal(await page.inputValue('#w5350'), streamKey, 'the refused key changed nothing');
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

test('a key typed in the browser is taken into use as typed', async () => {
  const { page, problems } = await openPage('/security');
  await type(page, 11286, TYPED_KEY);
  await page.click('[data-widget="11287"]');
  await until(async () => (await page.inputValue('#w5350')) === TYPED_KEY, 'the typed key in use');
  streamKey = TYPED_KEY;
  await receiveUntil(receiverPort, TYPED_KEY, (s) => s.data > 0 && s.rejected === 0, 'the stream under the typed key');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the settings file keeps the bit rate, the destinations and the key after the autosave', async () => {
  await encoder.settingsWith([
    `Orvane Tarvocom Bitrate V2=${WEBAPP_RATE}`, 'Number of active outputs=2', 'Orvane Tarvocom Enabled 0=1',
    'Orvane Tarvocom IP 0=127.0.0.1', `Orvane Tarvocom Port 0=${addedPort}`, 'Orvane Tarvocom Enabled 1=1',
    `Orvane Tarvocom Port 1=${receiverPort}`, `Stream hash key=${TYPED_KEY}`,
  ]);
});

test('a destination removed in the browser gets nothing more', async () => {
  const { page, problems } = await openPage('/stream');
  const items = page.locator('.tv-list-item:visible');
  await until(async () => (await items.count()) === 2, 'both destinations');
  await page.click('[data-widget="11915"]');
  await until(async () => (await items.count()) === 1, 'one destination');
  await until(async () => (await page.inputValue('#w4417')) === String(receiverPort), 'the first destination moved up');
  const [removed, kept] = await Promise.all([
    receiveUntil(addedPort, streamKey, (s) => s.datagrams === 0, 'the removed destination falling silent'),
    receive(receiverPort, WINDOW_SECONDS, streamKey),
  ]);
  assert.equal(removed.datagrams, 0);
  assert.ok(kept.data > 0.6 * BLOCKS_A_WINDOW && kept.rejected === 0, `the remaining destination: ${JSON.stringify(kept)}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('stopping the encoder shows the connection-lost overlay and restarting it recovers', async () => {
  const page = await checkConnectionLostAndBack(browser.context, base, encoder, 'encoder');
  assert.equal(await page.inputValue('#w5350'), TYPED_KEY, 'the restarted encoder read its settings');
  await page.close();
});
