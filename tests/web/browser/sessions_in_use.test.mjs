// The frame interface on a computer that finds every session in use by
// thirteen others, each at an address of its own: no alert, the web
// application's words, and no page naming a session no entry holds.
import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';
import { hostForTests, until, watchedPage } from './browser_session.mjs';
import { frameAt } from './frame_menu.mjs';
import { SESSIONS_IN_USE } from '../../../web/assets/src/webapp/start_retry.js';

// A proven widget-script request from a loopback address: the session of a
// live tab there. Chromium's own requests come from 127.0.0.1.
function openSession(base, from) {
  return new Promise((resolve, reject) => {
    http.get(`${base}/objects.js`, { localAddress: from, headers: { Origin: base } }, (reply) => {
      reply.resume();
      reply.on('end', () => resolve(reply.statusCode));
    }).on('error', reject);
  });
}

const host = hostForTests([], async (base) => {
  for (let i = 2; i <= 14; i++) assert.equal(await openSession(base, `127.0.0.${i}`), 200);
});

const noteOf = (frame) => frame.evaluate(() => document.body.innerText.trim()).catch(() => '');

test('a frame interface finding every session in use says so without an alert, and so does a settings page that never had one', async () => {
  const { page, problems } = await watchedPage(host.browser.context);
  await page.goto(`${host.base}/st`);
  await until(async () => frameAt(page, '/left/?0') && (await noteOf(frameAt(page, '/left/?0'))) === SESSIONS_IN_USE,
    'the menu saying every session is in use');
  assert.equal(await frameAt(page, '/left/').$('a'), null);
  // A settings page that never had a session, its widget script refused.
  await frameAt(page, '/empty/').goto(`${host.base}/right/11030,800?0`);
  await until(async () => (await noteOf(frameAt(page, '/right/11030,'))).startsWith(SESSIONS_IN_USE),
    'the settings page saying every session is in use');
  await until(() => frameAt(page, '/left/11030?0'), 'the menu of its group waiting for a session');
  assert.deepEqual(problems.filter((p) => !/status of 409/.test(p)), []);
  await page.close();
});
