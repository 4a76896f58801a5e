// Every one of the server's 13 sessions held by a live tab of another
// computer, each at an address of its own, and the frame interface's menu
// that finds none free.
import assert from 'node:assert/strict';
import http from 'node:http';
import { until } from './browser_session.mjs';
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

// Fills the server at base from 127.0.0.2 to 127.0.0.14.
export async function holdEverySession(base) {
  for (let i = 2; i <= 14; i++) assert.equal(await openSession(base, `127.0.0.${i}`), 200);
}

export const noteOf = (frame) => frame.evaluate(() => document.body.innerText.trim()).catch(() => '');

// The menu frame of a frame set page, once it says that every session is in use.
export const waitingMenu = (page) => until(async () => {
  const menu = frameAt(page, '/left/?0');
  return menu && (await noteOf(menu)) === SESSIONS_IN_USE && menu;
}, 'the menu saying every session is in use');
