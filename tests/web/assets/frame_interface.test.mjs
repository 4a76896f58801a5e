// The frame interface's own recoveries: the frame set loads itself again
// once a frame holds the browser's error page and the server answers, a tab
// renews its session at most once every few seconds, and a tab that found no
// session free waits for one.
import assert from 'node:assert/strict';
import test, { mock } from 'node:test';
import { watchFrames } from '../../../web/assets/src/legacy/frame_watch.js';
import { frameSetSession } from '../../../web/assets/src/legacy/frame_set_session.js';
import { noteRenewal, RENEW_PAUSE_MS, renewalWait } from '../../../web/assets/src/legacy/renewal_pace.js';
import { menuSession, waitForFreeSession } from '../../../web/assets/src/legacy/session_wait.js';
import { SESSIONS_IN_USE } from '../../../web/assets/src/webapp/start_retry.js';

// A frame element: its document is null while it holds a page of another
// origin, the browser's error page among them; a page of our origin tells
// the status it was answered with.
function fakeFrame() {
  const frame = { contentDocument: {}, listeners: [] };
  frame.addEventListener = (type, listener) => frame.listeners.push(listener);
  frame.load = (document, status = 200) => {
    frame.contentDocument = document;
    frame.contentWindow = { performance: { getEntriesByType: (type) => (type === 'navigation' ? [{ responseStatus: status }] : []) } };
    for (const listener of frame.listeners) listener();
  };
  return frame;
}

test('a frame left on an error page loads the frame set again once the server answers, once', async () => {
  const left = fakeFrame();
  const right = fakeFrame();
  const timers = [];
  let up = false;
  let probes = 0;
  let reloads = 0;
  const clock = {
    later: (f, ms) => timers.push({ f, ms }),
    served: async () => { probes++; return up; },
  };
  watchFrames([left, right], () => reloads++, clock);
  left.load({});
  assert.equal(probes, 0, 'a page of ours is no failure');
  // A menu click while the server is down: both frames fail.
  left.load(null);
  right.load(null);
  await new Promise(setImmediate);
  assert.equal(probes, 1);
  assert.deepEqual(timers.map((t) => t.ms), [1000]);
  assert.equal(reloads, 0);
  up = true;
  await timers.shift().f();
  assert.equal(reloads, 1);
  assert.deepEqual(timers, []);

  // A frame that failed before the watch began is seen at once.
  const failed = fakeFrame();
  failed.contentDocument = null;
  watchFrames([failed], () => reloads++, clock);
  await new Promise(setImmediate);
  assert.equal(reloads, 2);
});

// Behind a proxy, a click in the menu while the server is away leaves the
// proxy's "502 Bad Gateway" in the frames, a page of our own origin; the
// proxy answers for the server until it is back.
test('a frame holding a 5xx page of our origin loads the frame set again once the server itself answers', async () => {
  const saved = globalThis.fetch;
  let answers = [];
  let asked = 0;
  globalThis.fetch = async () => {
    asked++;
    return { status: answers.shift() };
  };
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    for (const [status, failed] of [[200, false], [403, false], [409, false], [500, true], [502, true], [503, true], [504, true]]) {
      const right = fakeFrame();
      let reloads = 0;
      asked = 0;
      answers = [502, 503, 504, 409];
      watchFrames([right], () => reloads++);
      right.load({}, status);
      for (let probe = 1; probe <= 4; probe++) {
        await new Promise(setImmediate);
        assert.equal(asked, failed ? probe : 0, `${status}: probe ${probe}`);
        assert.equal(reloads, failed && probe === 4 ? 1 : 0, `${status}: probe ${probe}`);
        mock.timers.tick(1000);
      }
    }
  } finally {
    mock.timers.reset();
    globalThis.fetch = saved;
  }
});

test('renewals wait out a few seconds after the last one, and a broken store or clock never stops them', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  const broken = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  assert.equal(renewalWait(storage, 1000), 0);
  noteRenewal(storage, 1000);
  for (const [now, wait] of [[1000, RENEW_PAUSE_MS], [3000, RENEW_PAUSE_MS - 2000], [1000 + RENEW_PAUSE_MS, 0], [99999, 0], [0, RENEW_PAUSE_MS]])
    assert.equal(renewalWait(storage, now), wait, `at ${now}`);
  noteRenewal(broken, 1000);
  assert.equal(renewalWait(broken, 1000), 0);
  assert.equal(renewalWait(null, 1000), 0);
});

// A settings page whose tab found no session free: the menu frame asks
// again by itself, the page says what the web application's page says, once,
// and opens again with the first session the menu's links name.
test('a page waiting for a free session says so once and opens again with the session the menu took', () => {
  const notes = [];
  const doc = {
    getElementById: (id) => notes.find((n) => n.id === id) ?? null,
    createElement: () => ({ style: {} }),
    body: { prepend: (note) => notes.push(note) },
  };
  const links = (href) => ({ querySelector: () => (href === undefined ? null : { getAttribute: () => href }) });
  const menu = fakeFrame();
  const asked = [];
  menu.contentWindow = { location: { replace: (address) => asked.push(address) } };
  menu.removeEventListener = (type, listener) => { menu.listeners = menu.listeners.filter((l) => l !== listener); };
  const reopened = [];
  waitForFreeSession(doc, menu, 'http://h/left/5?0', (session) => reopened.push(session));
  waitForFreeSession(doc, menu, 'http://h/left/5?0', (session) => reopened.push(session));
  assert.deepEqual(notes.map((n) => n.textContent), [SESSIONS_IN_USE]);
  assert.deepEqual(asked, ['http://h/left/5?0']);
  // The waiting menu (no links), a menu naming none, the browser's error page.
  for (const page of [links(undefined), links('../left/5?0'), null]) menu.load(page);
  assert.deepEqual(reopened, []);
  menu.load(links('../left/5?2718'));
  menu.load(links('../left/7?3141'));
  assert.deepEqual(reopened, ['2718']);
  assert.equal(menu.listeners.length, 0);
  assert.equal(menuSession(links('../left/9?44')), '44');
});

// A renewal that finds the server away (refused, or a proxy's answer for it)
// asks again until the server itself answers, rather than filling the tab
// with an error page that nothing brings back.
test('a renewal asks for the frame set again while the server is away and takes the session it names', async () => {
  const saved = globalThis.fetch;
  const page = (text) => async () => text;
  const answers = [
    () => Promise.reject(new TypeError('Failed to fetch')),
    () => ({ status: 502, text: page('<h1>502 Bad Gateway</h1>') }),
    () => ({ status: 503, text: page('') }),
    () => ({ status: 504, text: page('') }),
    () => ({ status: 200, text: page('<frame name="left" src="left/?17">') }),
  ];
  let asked = 0;
  globalThis.fetch = async () => answers[asked++]();
  try {
    assert.equal(await frameSetSession('/st', 0), '17');
    assert.equal(asked, answers.length);
    asked = 0;
    answers.splice(0, answers.length, () => ({ status: 200, text: page('<frame name="left" src="left/?0">') }));
    assert.equal(await frameSetSession('/st', 0), '0', 'no session free is said, not waited out');
  } finally {
    globalThis.fetch = saved;
  }
});
