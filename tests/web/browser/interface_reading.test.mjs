// Both interfaces as a person meets them, at desktop and phone sizes, with
// the longest list there is (100 destinations): every caption of the frame
// interface's menu and boxes readable and whole, secrets typed into password
// fields that keep what is typed while update replies arrive, one click on
// "Password to hash" straight after typing, the error list on the screen,
// and a "+" that cannot add saying why.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { fetchAsClient, hostForTests, screenshotPath, until, watchedPage } from './browser_session.mjs';
import { captionFaults, contrasts, ratio } from './caption_reading.mjs';
import { chooseGroup, frameAt, visitEveryGroup } from './frame_menu.mjs';
import { SIZES } from './webapp_checks.mjs';

const PASSWORD = 'correct horse battery staple';
// Replies a typed text has to outlive.
const REPLIES = 5;

const host = hostForTests([], async (base) => {
  const outputs = encodeURIComponent(JSON.stringify({ 6998: { new_value: '100' } }));
  const reply = await fetchAsClient(`${base}/json-1/${outputs}`);
  assert.match(await reply.text(), /"value": "100"/);
});

// A watched page that counts the update replies its WebSockets receive.
async function countingPage(viewport) {
  const watched = await watchedPage(host.browser.context, viewport);
  watched.replies = 0;
  watched.page.on('websocket', (socket) => socket.on('framereceived', () => { watched.replies++; }));
  return watched;
}

// Types text into the field of widget id and stays in it while another
// client gives the widget another text (a new one each time, so that it is a
// change), whose record comes in one of the next REPLIES replies; what the
// field then holds, and its type.
let writes = 0;
async function typeAndWait(watched, frame, selector, id, text) {
  await frame.click(selector);
  await watched.page.keyboard.type(text);
  const elsewhere = encodeURIComponent(JSON.stringify({ [id]: { new_value: `set elsewhere ${++writes}` } }));
  assert.equal((await fetchAsClient(`${host.base}/json-1/${elsewhere}`)).status, 200);
  const from = watched.replies;
  await until(() => watched.replies >= from + REPLIES, `${REPLIES} replies while typing into ${selector}`);
  return frame.$eval(selector, (field) => ({ value: field.value, type: field.type, focused: document.activeElement === field }));
}

for (const [sizeName, viewport] of SIZES) {
  test(`every caption of the frame interface's menu and boxes is readable and whole at ${sizeName} size`, async () => {
    const { page, problems } = await watchedPage(host.browser.context, viewport);
    await page.goto(`${host.base}/st`);
    await until(() => frameAt(page, '/left/'), 'the menu');
    const found = [];
    let measured = 0;
    let disabled = 0;
    const seen = await visitEveryGroup(page, async (group, menu, settings) => {
      for (const [where, frame] of [['menu', menu], ['page', settings]]) {
        const result = await frame.evaluate(captionFaults);
        measured += result.measured;
        disabled += result.disabled;
        found.push(...result.faults.map((fault) => `${group} ${where}: ${fault}`));
      }
      await page.screenshot({ path: screenshotPath(`captions_${group}_${sizeName}`) });
    });
    assert.ok(seen.size >= 6, `${seen.size} groups looked at`);
    assert.ok(measured > 100 && disabled > 0, `${measured} captions measured, ${disabled} of them disabled`);
    assert.deepEqual(found, [], `at ${sizeName} size`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test(`the frame interface's secrets are password fields that keep what is typed at ${sizeName} size`, async () => {
    const watched = await countingPage(viewport);
    const { page, problems } = watched;
    await page.goto(`${host.base}/st`);
    await chooseGroup(page, '11030');
    const settings = await chooseGroup(page, '11792');
    for (const [id, text] of [[11284, PASSWORD], [11286, '00112233445566778899aabbccddeeff']]) {
      const field = await typeAndWait(watched, settings, `#string_${id}`, id, text);
      assert.deepEqual(field, { value: text, type: 'password', focused: true }, `field ${id}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test(`the application's secrets keep what is typed and one click makes the key at ${sizeName} size`, async () => {
    const expected = execFileSync('argon2', ['tarvocom-stream1', '-i', '-t', '4', '-m', '15', '-p', '1', '-l', '16', '-r'],
      { input: PASSWORD }).toString().trim();
    const watched = await countingPage(viewport);
    const { page, problems } = watched;
    await page.goto(`${host.base}/security`);
    await page.waitForSelector('#w11286');
    const secrets = await page.$$eval('input', (fields) => fields.filter((f) => {
      const w = window.WIDGET[Number(f.id.slice(1))];
      return w && (w.is_password || w.is_secret);
    }).map((f) => `${f.id} ${f.type}`));
    assert.deepEqual(secrets, ['w11284 password', 'w11286 password']);
    const key = await typeAndWait(watched, page, '#w11286', 11286, 'abc');
    assert.deepEqual(key, { value: 'abc', type: 'password', focused: true });
    await page.fill('#w11286', '');
    await page.press('#w11286', 'Tab');

    const password = await typeAndWait(watched, page, '#w11284', 11284, PASSWORD);
    assert.deepEqual(password, { value: PASSWORD, type: 'password', focused: true });
    await page.click('[data-widget="11285"]');
    await until(async () => (await page.inputValue('#w5350')) === expected, 'the key derived after one click');
    await until(async () => (await page.inputValue('#w11284')) === '', 'the password emptied once it gave a key');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test(`the error list opens inside the screen and the logs are linked at ${sizeName} size`, async () => {
    const { page, problems } = await watchedPage(host.browser.context, viewport);
    await page.goto(`${host.base}/stream`);
    await page.waitForSelector('.tv-page');
    await page.click('.tv-errors > button');
    const list = await page.$eval('.tv-error-list', (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, width: innerWidth };
    });
    assert.ok(list.left >= 0 && list.right <= list.width, `the list lies at ${list.left}..${list.right} of ${list.width}`);
    await page.screenshot({ path: screenshotPath(`error_list_${sizeName}`) });
    // Its button stays uncovered: what lies at the button's middle is the button.
    const reachable = await page.$eval('.tv-errors > button', (button) => {
      const r = button.getBoundingClientRect();
      return button.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    assert.ok(reachable, 'the open list covers its button');
    const isOpen = async () => (await page.$('.tv-error-list')) !== null;
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(), false, 'Escape closes the list');
    await page.click('.tv-errors > button');
    await page.click('.tv-section-title');
    assert.equal(await isOpen(), false, 'a click outside closes the list');
    await page.click('.tv-errors > button');
    await page.click('.tv-errors > button');
    assert.equal(await isOpen(), false, 'its button closes the list');
    const logs = await page.getAttribute('a.tv-logs', 'href');
    assert.equal((await fetchAsClient(new URL(logs, host.base).href)).status, 200);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('the application\'s navigation links and disabled key buttons can be read', async () => {
  await setTexts({ 11284: '', 11286: '' });
  const { page, problems } = await watchedPage(host.browser.context, SIZES[0][1]);
  await page.goto(`${host.base}/security`);
  await page.waitForSelector('[data-widget="11287"]:disabled');
  const links = await page.$$eval('.navbar-nav .nav-link:not(.active)', contrasts);
  const buttons = await page.$$eval('[data-widget="11285"], [data-widget="11287"]', contrasts);
  assert.equal(links.length, 3);
  assert.ok(links.every((l) => ratio(l) >= 4.5), `navigation links: ${links.join(', ')}`);
  assert.equal(buttons.length, 2);
  assert.ok(buttons.every((b) => ratio(b) >= 3), `disabled buttons: ${buttons.join(', ')}`);
  assert.deepEqual(problems, []);
  await page.close();
});

// Sets texts of the server's widgets through the JSON channel, as a script
// would; a second request has the widgets' states follow them, as every
// request does before its reply.
async function setTexts(values) {
  const body = Object.fromEntries(Object.entries(values).map(([id, text]) => [id, { new_value: text }]));
  for (const request of [body, {}]) {
    const reply = await fetchAsClient(`${host.base}/json-1/${encodeURIComponent(JSON.stringify(request))}`);
    assert.equal(reply.status, 200);
  }
}

// The key buttons of the frame interface as drawn, with no update reaching
// the page: each shows the image of its state from the start.
test('the frame interface draws each button in its state before any update', async () => {
  const drawn = async (typed) => {
    await setTexts({ 11284: '', 11286: typed });
    const { page, problems } = await watchedPage(host.browser.context, SIZES[0][1]);
    await page.routeWebSocket(/websocket/, () => {}); // never answered
    await page.goto(`${host.base}/st`);
    await chooseGroup(page, '11030');
    const settings = await chooseGroup(page, '11792');
    const images = await Promise.all([11285, 11287].map((id) => settings.getAttribute(`#button_${id}_M`, 'src')));
    assert.deepEqual(problems, []);
    await page.close();
    return images.map((src) => src.replace(/.*\//, ''));
  };
  assert.deepEqual(await drawn(''), ['web__button-disabled_M.png', 'web__button-disabled_M.png']);
  assert.deepEqual(await drawn('00112233445566778899aabbccddeeff'), ['web__button-disabled_M.png', 'web__button_M.png']);
  await setTexts({ 11286: '' });
});

// The last of the 100 destinations cannot make room for another: its "+"
// says so beside the button, on the screen where it was clicked, and in the
// error list.
test('a + that cannot add a destination says why', async () => {
  const message = 'No room for another destination: 100 is the most';
  const { page, problems } = await watchedPage(host.browser.context, SIZES[0][1]);
  await page.goto(`${host.base}/stream`);
  await page.waitForSelector('[data-widget="11914"]');
  await page.click('[data-widget="11914"]');
  const note = page.locator('[data-item="11914"] .tv-button-note', { hasText: message });
  await note.waitFor();
  const [button, shown] = await Promise.all([page.locator('[data-widget="11914"]'), note].map((l) => l.boundingBox()));
  const { height } = page.viewportSize();
  assert.ok(shown.y >= 0 && shown.y + shown.height <= height, `the note lies at ${shown.y} of ${height}`);
  assert.ok(Math.abs(shown.y - button.y) < 100, `the note lies ${shown.y - button.y} px from its button`);
  await page.screenshot({ path: screenshotPath('destination_full_note') });
  await page.click('.tv-errors > button');
  await page.locator('.tv-error-entry', { hasText: message }).waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});
