// The two stream-key buttons with two browsers on one server: a press uses
// the text typed for it once, the page's resends do not put that text back,
// and with both fields empty both buttons are disabled on both browsers, so
// a stray click (even one forced through) leaves the key alone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, settingValue, startHost, until, watchedPage } from './browser_session.mjs';
import { releaseAll } from '../release.mjs';

const KEY_A = 'a'.repeat(32);
const BUTTONS = ['[data-widget="11285"]', '[data-widget="11287"]'];
// Replies to wait for after a press: the page resent a change until two came back.
const REPLIES = 6;

let server;
let browsers = [];
let base;

before(async () => {
  server = await startHost();
  base = `http://127.0.0.1:${server.port}`;
  browsers = [await launchBrowser(), await launchBrowser()];
});

after(() => releaseAll(...browsers.map((b) => () => b.close()), () => server?.stop()));

// The security page in a browser, with the update requests it sends and the
// number of replies it has received.
async function securityPage(browser) {
  const watched = await watchedPage(browser.context);
  watched.sent = [];
  watched.replies = 0;
  watched.page.on('websocket', (socket) => {
    socket.on('framesent', (frame) => watched.sent.push(String(frame.payload)));
    socket.on('framereceived', () => { watched.replies++; });
  });
  await watched.page.goto(`${base}/security`);
  await watched.page.waitForSelector('#w11286');
  return watched;
}

async function afterReplies(watched, count) {
  const from = watched.replies;
  await until(() => watched.replies >= from + count, `${count} more replies`);
}

// The stream key as the server holds it now.
const serverKey = () => settingValue(base, 5350);

const disabled = (page) => Promise.all(BUTTONS.map((b) => page.isDisabled(b)));

test('a key button acts once on the text typed for it, and with the fields empty no click changes the key', async () => {
  const a = await securityPage(browsers[0]);
  const b = await securityPage(browsers[1]);

  await a.page.fill('#w11286', KEY_A);
  await a.page.click(BUTTONS[1]);
  await until(async () => (await serverKey()) === KEY_A, 'the typed key in use');
  // The page numbers the change of the text; the key is what follows.
  const typedKey = new RegExp(`/11286,0,0,0,0,\\d+${',97'.repeat(KEY_A.length)}/`);
  await b.page.fill('#w11284', 'correct horse battery staple');
  await b.page.click(BUTTONS[0]);
  const derived = await until(async () => { const k = await serverKey(); return k !== KEY_A && k; }, 'the derived key');
  await afterReplies(a, REPLIES);
  await afterReplies(b, REPLIES);
  assert.equal(await serverKey(), derived, 'no resend brought the typed key back');
  const click = a.sent.findIndex((text) => text.includes('/11287,0,0,0,1,'));
  assert.ok(a.sent.slice(0, click + 1).some((text) => typedKey.test(text)), 'the typed key went out with its click');
  assert.equal(a.sent.slice(click + 1).filter((text) => typedKey.test(text)).length, 0, 'the typed key sent after its click');
  assert.equal(await a.page.inputValue('#w11286'), '');
  assert.deepEqual(await disabled(a.page), [true, true], 'both buttons on the first browser');
  assert.deepEqual(await disabled(b.page), [true, true], 'both buttons on the second browser');

  // A click forced onto the disabled button still goes out, and does nothing.
  const clicks = () => a.sent.filter((text) => text.includes('/11287,0,0,0,1,')).length;
  const clicked = clicks();
  await a.page.$eval(BUTTONS[1], (button) => { button.disabled = false; });
  await a.page.click(BUTTONS[1]);
  await until(() => clicks() > clicked, 'the forced click sent');
  await afterReplies(a, REPLIES);
  assert.equal(await serverKey(), derived, 'the forced click changed the key');
  assert.equal(await a.page.inputValue('#w5350'), derived);
  assert.equal(await b.page.inputValue('#w5350'), derived);
  assert.deepEqual([...a.problems, ...b.problems], []);
});

// The texts of the error list's "New authentication key" lines, oldest first.
async function keyLines(page) {
  if (!(await page.$('.tv-error-list'))) await page.click('.tv-errors > button');
  const texts = await page.$$eval('.tv-error-text', (spans) => spans.map((s) => s.textContent));
  return texts.filter((text) => text.includes('New authentication key: '));
}

test('after a typed key is activated, the newest key line of both error lists names it', async () => {
  const KEY_B = 'b'.repeat(32);
  const a = await securityPage(browsers[0]);
  const b = await securityPage(browsers[1]);
  const before = await serverKey();
  await b.page.fill('#w11284', 'Tr0ub4dor&3');
  await b.page.click(BUTTONS[0]);
  await until(async () => { const k = await serverKey(); return k !== before && k; }, 'the derived key');
  await a.page.fill('#w11286', KEY_B);
  await a.page.click(BUTTONS[1]);
  await until(async () => (await serverKey()) === KEY_B, 'the typed key in use');
  for (const page of [a.page, b.page]) {
    await until(async () => (await keyLines(page)).at(-1)?.includes(`New authentication key: ${KEY_B}`),
      'the newest key line naming the typed key');
  }
  assert.deepEqual([...a.problems, ...b.problems], []);
});
