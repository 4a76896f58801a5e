// The frame interface's own recoveries: a frame is told by the page it
// holds, a frame left on a page none of ours opens again with a new frame
// set's session, the server's busy answer is asked again, a tab renews its
// session at most once every few seconds, a tab that found no session free
// waits for one, and the update client counts toward "Connection is lost"
// only requests the server did not answer, each one pausing the next, and
// sends an unserved request again, so that no press is lost; a polling tab
// takes a WebSocket again once one is free.
import assert from 'node:assert/strict';
import test, { mock } from 'node:test';
import { renewedAddresses, watchFrames } from '../../../web/assets/src/legacy/frame_watch.js';
import { frameSetSession } from '../../../web/assets/src/legacy/frame_set_session.js';
import { noteRenewal, RENEW_PAUSE_MS, renewalWait } from '../../../web/assets/src/legacy/renewal_pace.js';
import { menuSession, waitForFreeSession } from '../../../web/assets/src/legacy/session_wait.js';
import { SESSIONS_IN_USE } from '../../../web/assets/src/webapp/start_retry.js';
import { TYPE } from '../../../web/assets/src/webapp/channel/reply.js';

// A page as a frame shows it: the elements that tell it (tag, attribute,
// value), its text, its address and whether it has loaded. Selectors of the
// forms tag[attribute="value"] and tag[attribute^="value"] are matched.
function fakePage({ elements = [], text = '', title = '', url = 'http://h/right/11030,800?5', readyState = 'complete' } = {}) {
  const matches = (selector, [tag, attribute, value]) => {
    const [, t, a, op, v] = /^(\w+)\[(\w+)(\^?=)"([^"]*)"\]$/.exec(selector.trim());
    return t === tag && a === attribute && (op === '=' ? value === v : value.startsWith(v));
  };
  const listeners = [];
  return {
    URL: url, readyState, title, body: { textContent: text },
    querySelector: (list) => elements.find((e) => list.split(',').some((s) => matches(s, e))) ?? null,
    addEventListener: (type, listener) => listeners.push(listener),
    // A click on a link to href, as the page's own listeners see it.
    click: (href) => {
      const link = { getAttribute: () => href };
      link.closest = () => link;
      for (const listener of listeners) listener({ target: link });
    },
  };
}

// The server's page that it is busy, as a browser shows it.
const busyPage = (text) => fakePage({ title: text, text: `${text} The encoder is there but too busy. Try again now` });

// The pages a frame of the frame set may hold, and what the watch does
// about each: nothing (the server's busy page asks again by itself), or open
// both frames with a new frame set's session.
const PAGES = {
  settings: [fakePage({ elements: [['script', 'src', '/image/main.js'], ['script', 'src', '/image/orvane.js']] }), 'none'],
  menu: [fakePage({ elements: [['a', 'href', '../left/10178?5']] }), 'none'],
  empty: [fakePage({ elements: [['img', 'src', '/image/kavel_audio.png']] }), 'none'],
  sessionsInUse: [fakePage({ text: SESSIONS_IN_USE }), 'none'],
  notLoadedYet: [fakePage({ url: 'about:blank' }), 'none'],
  stillLoading: [fakePage({ readyState: 'interactive' }), 'none'],
  serverBusy: [busyPage('500 Server error'), 'none'],
  serverFull: [busyPage('Too many open connections'), 'none'],
  browserError: [null, 'renew'],
  proxyBadGateway: [fakePage({ text: '502 Bad Gateway nginx' }), 'renew'],
  proxyServerError: [fakePage({ title: '500 Internal Server Error', text: '500 Internal Server Error nginx' }), 'renew'],
  busyWordsUntitled: [fakePage({ text: '500 Server error' }), 'renew'],
  refusal: [fakePage({ elements: [['a', 'href', '/st']], text: 'Forbidden' }), 'renew'],
  settingsCutShort: [fakePage({ elements: [['script', 'src', '/image/main.js']] }), 'renew'],
};

// A frame element named as in the frame set: its document is null while it
// holds a page of another origin, the browser's error page among them.
function fakeFrame(name) {
  const frame = { name, contentDocument: fakePage({ url: 'about:blank' }), listeners: [], opened: [], reloads: 0, clientWidth: 800 };
  frame.addEventListener = (type, listener) => frame.listeners.push(listener);
  frame.removeEventListener = (type, listener) => { frame.listeners = frame.listeners.filter((l) => l !== listener); };
  frame.contentWindow = { location: { replace: (address) => frame.opened.push(address), reload: () => frame.reloads++ } };
  frame.load = (document) => {
    frame.contentDocument = document;
    for (const listener of [...frame.listeners]) listener();
  };
  return frame;
}

const page = (text) => async () => text;
const FRAME_SET = '<FRAMESET ID="LeftSet" cols="128,1,*">\n  <FRAME src="left/?41" name="left">\n'
  + '  <FRAME src="/html/Orvane/white.html" name="white">\n  <FRAME src="empty/?41" name="right">\n</FRAMESET>';
// The answers to /st of a server that is away (no answer, a proxy's), busy,
// refusing, or cutting its page short, then its frame set.
const UNTIL_FRAME_SET = [
  () => Promise.reject(new TypeError('Failed to fetch')),
  () => ({ status: 502, text: page('<h1>502 Bad Gateway</h1>') }),
  () => ({ status: 500, text: page('500 Server error') }),
  () => ({ status: 503, text: page('Too many open connections') }),
  () => ({ status: 403, text: page('<a href="/st">') }),
  () => ({ status: 200, text: () => Promise.reject(new TypeError('network error')) }),
  () => ({ status: 200, text: page(FRAME_SET) }),
];

// Runs body with fetch answering from answers, in turn, or by a function of
// the address (counted in asked.count), and setTimeout on a clock the test
// moves.
async function withFakeServer(answers, body) {
  const saved = globalThis.fetch;
  const asked = { count: 0, addresses: [] };
  globalThis.fetch = async (address) => {
    asked.addresses.push(String(address));
    const answer = typeof answers === 'function' ? answers : answers[asked.count];
    asked.count++;
    return answer(String(address));
  };
  mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  try {
    await body(asked);
  } finally {
    mock.timers.reset();
    globalThis.fetch = saved;
  }
}

const settle = () => new Promise(setImmediate);

// Moves the clock by ms in steps, letting the answers in between be read.
async function pass(ms) {
  for (let t = 0; t < ms; t += 250) {
    mock.timers.tick(250);
    await settle();
  }
}

// The server's answer that it is busy, as its page titles it.
const PROBE = '/image/main.js';
const busyAnswer = () => ({ status: 500, text: page('<title>500 Server error</title>') });

test('a frame is told by the page it holds: the interface\'s own, the server busy, or anything else', async () => {
  for (const [kind, [document, action]] of Object.entries(PAGES)) {
    let frameSets = 0;
    const answers = (address) => (address.endsWith(PROBE) ? busyAnswer() : UNTIL_FRAME_SET[frameSets++]());
    await withFakeServer(answers, async (asked) => {
      const left = fakeFrame('left');
      const right = fakeFrame('right');
      watchFrames([left, right], 'http://h/st');
      right.load(document);
      await pass(2000);
      assert.equal(right.reloads, 0, kind);
      assert.equal(asked.count > 0, action === 'renew', kind);
      await pass(6000);
      const renewed = action === 'renew' ? ['http://h/left/?41'] : [];
      assert.deepEqual(left.opened, renewed, kind);
      assert.deepEqual(right.opened, action === 'renew' ? ['http://h/empty/?41'] : [], kind);
    });
  }
});

// WebKit keeps a frame's page when its load fails: the busy pages of both
// frames stay while the encoder restarts. A busy page still there five
// sweeps after its load, with the server away, is emptied (it would ask
// again with a session the restarted server does not know) and both frames
// open again once the server gives a frame set; while the server answers
// that it is busy, the pages are left to ask again by themselves.
test('busy pages kept while the server is away are emptied and the frames opened again once it is back', async () => {
  let back = false;
  const answers = (address) => {
    if (!back) return Promise.reject(new TypeError('Failed to fetch'));
    return address.endsWith(PROBE) ? busyAnswer() : { status: 200, text: page(FRAME_SET) };
  };
  await withFakeServer(answers, async (asked) => {
    const left = fakeFrame('left');
    const right = fakeFrame('right');
    watchFrames([left, right], 'http://h/st');
    left.load(PAGES.serverBusy[0]);
    right.load(PAGES.serverBusy[0]);
    await pass(4000);
    assert.equal(asked.count, 0, 'asked before the busy page could have been replaced');
    await pass(1000);
    assert.deepEqual(asked.addresses, [`http://h${PROBE}`, 'http://h/st'], 'the server asked, then the frame set');
    assert.deepEqual([left.opened, right.opened], [['about:blank'], ['about:blank']]);
    await pass(3000);
    back = true;
    await pass(1000);
    assert.deepEqual([left.opened, right.opened], [['about:blank', 'http://h/left/?41'], ['about:blank', 'http://h/empty/?41']]);
  });
});

// A busy page that stays while the server answers that it is busy is left
// to ask again by itself, and the server is asked about it again every five
// sweeps, not once: when the server goes away later (a restart while WebKit
// keeps the page), the next question finds it away and the frames open
// again once it is back.
test('busy pages that stay are asked about every five sweeps while they stay', async () => {
  let away = false;
  const answers = (address) => {
    if (address.endsWith(PROBE)) return away ? Promise.reject(new TypeError('Failed to fetch')) : busyAnswer();
    return { status: 200, text: page(FRAME_SET) };
  };
  await withFakeServer(answers, async (asked) => {
    const left = fakeFrame('left');
    const right = fakeFrame('right');
    watchFrames([left, right], 'http://h/st');
    right.load(PAGES.serverBusy[0]);
    for (const sweeps of [5, 10, 15]) {
      await pass(5000);
      assert.equal(asked.count, sweeps / 5, `asked by sweep ${sweeps}`);
      assert.deepEqual(right.opened, [], `left to ask by itself at sweep ${sweeps}`);
    }
    away = true;
    await pass(5000);
    assert.deepEqual(right.opened, ['about:blank', 'http://h/empty/?41']);
  });
});

// A menu click while the server is away (refused, or a proxy answering for
// it) or busy leaves both frames on pages none of ours: the frame set is
// asked for once a second until the server gives one, then both frames open
// with its session; the tab itself is never loaded again, and a later
// failure is met in the same way.
test('frames left on error pages open again with a new session once the server gives a frame set, asking once a second', async () => {
  await withFakeServer([...UNTIL_FRAME_SET, ...UNTIL_FRAME_SET.slice(-2)], async (asked) => {
    const left = fakeFrame('left');
    const right = fakeFrame('right');
    left.contentDocument = null;
    watchFrames([left, right], 'http://h/instance2/st');
    await settle();
    assert.equal(asked.count, 1, 'a frame that failed before the watch began is seen at once');
    right.load(PAGES.proxyBadGateway[0]);
    await settle();
    assert.equal(asked.count, 1, 'one renewal for both frames');
    for (let answer = 2; answer <= UNTIL_FRAME_SET.length; answer++) {
      await pass(750);
      assert.equal(asked.count, answer - 1, 'not before the pause');
      await pass(250);
      assert.equal(asked.count, answer);
    }
    assert.deepEqual(left.opened, ['http://h/instance2/left/?41']);
    assert.deepEqual(right.opened, ['http://h/instance2/empty/?41']);
    assert.ok(asked.addresses.every((address) => address === 'http://h/instance2/st'), asked.addresses.join(' '));
    left.load(PAGES.menu[0]);
    right.load(PAGES.browserError[0]);
    await settle();
    await pass(1000);
    assert.equal(asked.count, UNTIL_FRAME_SET.length + 2);
    assert.equal(left.opened.length, 2);
  });
});

// Firefox fires no load event for its own error page: a frame left on one
// is seen within a sweep. Once the watch has opened both frames again, the
// old pages they still show while the new ones come start no renewal of
// their own until the frames have had ten sweeps to load.
test('a frame left on an error page without a load event is seen, and a frame opened again is given time to load', async () => {
  await withFakeServer([...UNTIL_FRAME_SET.slice(-1), ...UNTIL_FRAME_SET.slice(-1)], async (asked) => {
    const left = fakeFrame('left');
    const right = fakeFrame('right');
    watchFrames([left, right], 'http://h/st');
    left.contentDocument = PAGES.menu[0];
    right.contentDocument = null;
    await pass(750);
    assert.equal(asked.count, 0);
    await pass(250);
    assert.equal(asked.count, 1);
    assert.deepEqual([left.opened.length, right.opened.length], [1, 1]);
    await pass(9000);
    assert.equal(asked.count, 1, 'the frames are still loading');
    await pass(2000);
    assert.equal(asked.count, 2, 'the frame opened again never loaded');
  });
});

// A frame the watch opened again that has loaded is watched again at once:
// its load ends the wait, so a page none of ours that comes next without a
// load event (Firefox's error page) is seen within a sweep, not after the
// sweeps a frame is given to load.
test('a frame opened again is watched again from its load', async () => {
  await withFakeServer([...UNTIL_FRAME_SET.slice(-1), ...UNTIL_FRAME_SET.slice(-1)], async (asked) => {
    const left = fakeFrame('left');
    const right = fakeFrame('right');
    watchFrames([left, right], 'http://h/st');
    right.load(null);
    await settle();
    assert.deepEqual([asked.count, left.opened.length, right.opened.length], [1, 1, 1]);
    left.load(fakePage({ elements: [['a', 'href', '../left/10184?41']], url: 'http://h/left/?41' }));
    right.load(PAGES.empty[0]);
    await pass(2000);
    right.contentDocument = null;
    await pass(1000);
    assert.equal(asked.count, 2, 'the error page after the load');
  });
});

// The frame set's addresses, or a group's menu and page with its session.
test('a renewal opens the group the frames were sent to with the frame set\'s session, or the frame set\'s pages', () => {
  const frames = (session) => ({ left: `left/?${session}`, right: `empty/?${session}` });
  for (const [frameSet, session, group, expected] of [
    ['http://h/st', 41, '10184', ['http://h/left/10184?41', 'http://h/right/10184,800?41']],
    ['https://h:8443/instance2/st', 7, '11030', ['https://h:8443/instance2/left/11030?7', 'https://h:8443/instance2/right/11030,800?7']],
    ['http://h/st', 41, '', ['http://h/left/?41', 'http://h/empty/?41']],
    ['http://h/st', 0, '10184', ['http://h/left/?0', 'http://h/empty/?0']],
  ]) {
    const { left, right } = renewedAddresses(frameSet, frames(session), group, 800);
    assert.deepEqual([left, right], expected, `${frameSet} ${session} ${group}`);
  }
});

// A server the watch asks: away (no answer) until it is up, busy (its own
// 500) while busy; its frame sets name session 41.
function fakeServer() {
  const server = { up: false, busy: false, frameSets: 0 };
  server.answer = (address) => {
    if (!server.up) return Promise.reject(new TypeError('Failed to fetch'));
    if (server.busy) return busyAnswer();
    if (!address.endsWith('/st')) return { status: 200, text: page('') };
    server.frameSets++;
    return { status: 200, text: page(FRAME_SET) };
  };
  return server;
}

// A frame set showing group 11030, watched: the menu and the settings page.
function frameSetOnGroup() {
  const left = fakeFrame('left');
  const right = fakeFrame('right');
  left.contentDocument = fakePage({ elements: [['a', 'href', '../left/10184?5']], url: 'http://h/left/11030?5' });
  right.contentDocument = PAGES.settings[0];
  watchFrames([left, right], 'http://h/st');
  return { left, right };
}

const CLICKED = ['http://h/left/10184?41', 'http://h/right/10184,800?41'];

// A menu click the server cannot answer, however the browser shows it: no
// page at all (WebKit at the server's own address keeps both frames' pages),
// the proxy's page, the browser's error page. Once the server is back, both
// frames open the group clicked, on a new session; no page of ours is left
// beside the menu meanwhile to say the connection is lost.
test('a group clicked while the server is away opens once it is back, in every browser\'s way', async () => {
  const failures = {
    'no page': () => {},
    'the proxy\'s page': (left, right) => { left.load(PAGES.proxyBadGateway[0]); right.load(PAGES.proxyBadGateway[0]); },
    'the browser\'s error page': (left, right) => { left.load(null); right.load(null); },
  };
  for (const [kind, fail] of Object.entries(failures)) {
    const server = fakeServer();
    await withFakeServer(server.answer, async () => {
      const { left, right } = frameSetOnGroup();
      left.contentDocument.click('../left/10184?5');
      // The error pages come late, on a loaded machine: they are not opened over.
      await pass(2000);
      fail(left, right);
      await pass(1000);
      assert.deepEqual([left.opened, right.opened], [[], kind === 'no page' ? ['about:blank'] : []], kind);
      server.up = true;
      await pass(1000);
      assert.equal(server.frameSets, 1, kind);
      assert.deepEqual([left.opened.at(-1), right.opened.at(-1)], CLICKED, kind);
    });
  }
});

// WebKit keeps the menu through the outage: the last group clicked opens.
test('of two groups clicked while the server is away, the last opens once it is back', async () => {
  const server = fakeServer();
  await withFakeServer(server.answer, async () => {
    const { left, right } = frameSetOnGroup();
    const menu = left.contentDocument;
    menu.click('../left/10188?5');
    await pass(4000);
    assert.deepEqual(right.opened, ['about:blank']);
    menu.click('../left/10184?5');
    await pass(2000);
    server.up = true;
    await pass(1000);
    assert.deepEqual([left.opened, right.opened], [[CLICKED[0]], ['about:blank', CLICKED[1]]]);
  });
});

// A click the server is there for is no lost click: the busy server's
// pages come (after its wait), and ask again by themselves with the session
// they have; a click whose pages do not come while the server answers is
// given up after the sweeps a frame is given to load.
test('a click the server is there for waits for its pages; one whose pages never come is given up', async () => {
  const server = fakeServer();
  server.up = true;
  server.busy = true;
  await withFakeServer(server.answer, async (asked) => {
    const { left, right } = frameSetOnGroup();
    left.contentDocument.click('../left/10184?5');
    await pass(3000);
    assert.ok(asked.count > 0, 'the server asked');
    left.load(PAGES.serverBusy[0]);
    right.load(PAGES.serverBusy[0]);
    await pass(12000);
    assert.deepEqual([left.opened, right.opened, server.frameSets], [[], [], 0]);
  });
  server.busy = false;
  await withFakeServer(server.answer, async () => {
    const { left, right } = frameSetOnGroup();
    left.contentDocument.click('../left/10184?5');
    await pass(9000);
    assert.equal(server.frameSets, 0, 'not before the sweeps');
    await pass(1000);
    assert.deepEqual([left.opened, right.opened], [[CLICKED[0]], ['about:blank', CLICKED[1]]]);
  });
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

// A renewal that finds the server away, busy or refusing asks again after
// its pause until the answer is a frame set, rather than filling the tab with
// a page that nothing brings back.
test('a renewal asks for the frame set again after its pause until the answer is one, and takes the session it names', async () => {
  const noneFree = () => ({ status: 200, text: page(FRAME_SET.replaceAll('?41', '?0')) });
  await withFakeServer([...UNTIL_FRAME_SET, noneFree], async (asked) => {
    let session;
    frameSetSession('/st', 1000).then((s) => { session = s; });
    for (let answer = 1; answer < UNTIL_FRAME_SET.length; answer++) {
      await settle();
      assert.equal(asked.count, answer);
      await pass(750);
      assert.equal(asked.count, answer, 'not before the pause');
      await pass(250);
    }
    assert.equal(session, '41');
    assert.equal(await frameSetSession('/st', 1000), '0', 'no session free is said, not waited out');
  });
});

// A settings page running the update client itself (a fresh copy each time),
// over a WebSocket or polling over HTTP, in a frame set or filling a tab of
// its own. What the page did: its alerts, what it opened in its own frame and
// in the menu frame, and its tab (its address, the page written into it, the
// address the page was written at, and any navigation). requests: its HTTP
// requests; sockets: its WebSockets; frame() draws an animation frame;
// loops() counts the frames asked for and not yet drawn.
let copies = 0;
async function loadSettingsPage({ inFrameSet = true, webSockets = false, widgets = {} } = {}) {
  const tab = { address: 'http://h/right/11030,800?5', html: null, writtenAt: null, navigated: [] };
  const did = { alerts: [], frame: [], menu: fakeFrame('left'), tab, shown: [] };
  const listeners = {};
  const requests = [];
  const sockets = [];
  let frames = [];
  const globals = {
    window: globalThis,
    location: {
      href: 'http://h/right/11030,800?5', pathname: '/right/11030,800', search: '?5', protocol: 'http:', host: 'h',
      replace: (address) => did.frame.push(address),
      reload: () => did.frame.push('reload'),
    },
    document: {
      hidden: false,
      addEventListener: (type, listener) => { if (type === 'visibilitychange') did.shown.push(listener); },
      querySelector: () => null,
      querySelectorAll: (selector) => (selector === 'canvas' ? [] : Object.keys(widgets).map((id) => ({ id: `external_${id}` }))),
      getElementById: () => null,
    },
    WIDGET: widgets,
    parent: inFrameSet ? { document: { querySelector: (s) => (s === 'frame[name="left"]' ? did.menu : null) } } : globalThis,
    top: {
      document: {
        open: () => { tab.html = ''; },
        write: (text) => { tab.html += text; tab.writtenAt = tab.address; },
        close: () => {},
      },
      history: { replaceState: (state, title, address) => { tab.address = String(address); } },
      location: { assign: (address) => tab.navigated.push(String(address)) },
    },
    OrvaneEvents: { on: (name, listener) => { listeners[name] = listener; } },
    alert: (text) => did.alerts.push(text),
    requestAnimationFrame: (f) => frames.push(f),
    // As a browser's: one of its load, error and time-out ends it, once.
    XMLHttpRequest: class {
      open(method, address) { this.address = address; }
      send() {
        requests.push(this);
        let ended = false;
        for (const end of ['onload', 'onerror', 'ontimeout']) {
          const handler = this[end];
          this[end] = () => {
            if (ended) return;
            ended = true;
            handler();
          };
        }
        if (this.timeout > 0) setTimeout(() => this.ontimeout(), this.timeout);
      }
    },
    WebSocket: class {
      constructor(address) { this.address = address; this.sent = []; this.closed = false; sockets.push(this); }
      send(text) { this.sent.push(text); }
      close() { this.closed = true; }
    },
    GUI_INDEX: 5,
    WEBSOCKETS_SUPPORTED: webSockets,
  };
  Object.assign(globalThis, globals);
  await import(new URL(`../../../web/assets/src/legacy/orvane.js?${++copies}`, import.meta.url));
  listeners.ready();
  const frame = () => {
    const due = frames;
    frames = [];
    for (const f of due) f();
  };
  const restore = () => { for (const name of Object.keys(globals)) delete globalThis[name]; };
  return { did, requests, sockets, frame, loops: () => frames.length, restore };
}

// A settings page whose next update is refused: the session has gone.
async function settingsPage({ inFrameSet }) {
  const page = await loadSettingsPage({ inFrameSet });
  page.frame();
  Object.assign(page.requests[0], { status: 409 });
  page.requests[0].onload();
  page.did.restore = page.restore;
  return page.did;
}

// A renewal that meets a busy server (500 for the frame set) asks again
// after its pause: the page neither opens what it got in the tab nor
// reads a session from it. Alone in a tab, the page opens there the frame
// set it was given, at the frame set's address, with no request again: a
// second would take a second session, and could be answered with anything.
for (const inFrameSet of [true, false]) {
  test(`a settings page ${inFrameSet ? 'in a frame set' : 'alone in a tab'} whose session expired renews it past a busy server`, async () => {
    await withFakeServer([() => ({ status: 500, text: page('500 Server error') }), () => ({ status: 200, text: page(FRAME_SET) })],
      async (asked) => {
        const did = await settingsPage({ inFrameSet });
        const untouched = { address: 'http://h/right/11030,800?5', html: null, writtenAt: null, navigated: [] };
        try {
          await settle();
          assert.deepEqual(did.alerts, ['Your session has expired']);
          assert.equal(asked.count, 1);
          await pass(750);
          assert.equal(asked.count, 1, 'not before the pause');
          assert.deepEqual([did.tab, did.frame, did.menu.opened], [untouched, [], []]);
          await pass(250);
          assert.equal(asked.count, 2);
          assert.deepEqual(asked.addresses, ['http://h/st', 'http://h/st']);
          if (inFrameSet) {
            assert.deepEqual([did.tab, did.frame, did.menu.opened], [untouched, ['/right/11030,800?41'], ['http://h/left/11030?41']]);
          } else {
            const opened = { address: 'http://h/st', html: FRAME_SET, writtenAt: 'http://h/st', navigated: [] };
            assert.deepEqual([did.tab, did.frame, did.menu.opened], [opened, [], []]);
          }
          await pass(10000);
          assert.equal(asked.count, 2, 'one frame set asked for once it came');
        } finally {
          did.restore();
        }
      });
  });
}

// The answers an update request over HTTP may meet: the server's, a proxy's
// for a server that is away, or none. The server's busy pages as it words
// them: titled with their fixed texts.
const ownBusyPage = (text) => `<!DOCTYPE html>\n<html><head><title>${text}</title></head><body><h1>${text}</h1></body></html>`;
const nginxPage = (title) => `<html>\r\n<head><title>${title}</title></head>\r\n<body>\r\n<center><h1>${title}</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n`;
const ANSWERS = {
  served: { kind: 'served', answer: (r) => Object.assign(r, { status: 200, response: new Uint16Array([]).buffer }).onload() },
  ownBusy: { kind: 'busy', answer: (r) => Object.assign(r, { status: 500, response: bytesOf(ownBusyPage('500 Server error')) }).onload() },
  ownFull: { kind: 'busy', answer: (r) => Object.assign(r, { status: 503, response: bytesOf(ownBusyPage('Too many open connections')) }).onload() },
  proxyBadGateway: { kind: 'failed', answer: (r) => Object.assign(r, { status: 502, response: bytesOf(nginxPage('502 Bad Gateway')) }).onload() },
  proxyUnavailable: { kind: 'failed', answer: (r) => Object.assign(r, { status: 503, response: bytesOf(nginxPage('503 Service Temporarily Unavailable')) }).onload() },
  proxyTimeout: { kind: 'failed', answer: (r) => Object.assign(r, { status: 504, response: bytesOf(nginxPage('504 Gateway Time-out')) }).onload() },
  none: { kind: 'failed', answer: (r) => r.onerror() },
  timedOut: { kind: 'failed', answer: (r) => r.ontimeout() },
};
const bytesOf = (text) => new TextEncoder().encode(text).buffer;
const FAILURES_TO_ALERT = 10;
const FAILED_PAUSE_MS = 1000;
const busyPause = (run) => Math.min(1000 * 2 ** (run - 1), 8000);

// A small seeded generator, so that a failing order can be run again.
function generator(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// Moves the page's clock in steps of a tenth of a second, each an animation
// frame, until it sends a request, says something or the time is up; the
// time that took.
async function untilRequest(page, limitMs) {
  const sent = page.requests.length;
  let waited = 0;
  page.frame();
  while (page.requests.length === sent && page.did.alerts.length === 0 && waited < limitMs) {
    mock.timers.tick(100);
    waited += 100;
    await settle();
    page.frame();
  }
  return waited;
}

// Any order of answers: a request never follows a failed one or the
// server's busy answer before its pause (one second after a failure, a pause
// doubling from a second up to eight while the server stays busy), and
// "Connection is lost" comes exactly at the tenth failure in a row: never
// from the server's own busy answers, which show it is there.
test('the update client alerts only at ten failed requests in a row, and pauses after each failure and busy answer', async () => {
  const kinds = ['served', 'busy', 'failed'].map((kind) => Object.keys(ANSWERS).filter((n) => ANSWERS[n].kind === kind));
  for (let seed = 1; seed <= 40; seed++) {
    await withFakeServer([], async () => {
      const page = await loadSettingsPage();
      const random = generator(seed);
      // Long runs of one answer come often: a server busy or away for a while.
      let name = 'served';
      let failuresInRow = 0;
      let busyInRow = 0;
      let pauseDue = 0;
      const history = [];
      try {
        for (let step = 0; step < 80 && page.did.alerts.length === 0; step++) {
          const waited = await untilRequest(page, 20000);
          assert.ok(waited < 20000, `seed ${seed}: no request after ${history.join(' ')}`);
          assert.ok(waited >= pauseDue, `seed ${seed}: asked ${waited} ms after ${history.join(' ')}, not ${pauseDue}`);
          if (random() < 0.3) {
            const names = kinds[Math.floor(random() * kinds.length)];
            name = names[Math.floor(random() * names.length)];
          }
          history.push(name);
          const { kind, answer } = ANSWERS[name];
          answer(page.requests.at(-1));
          await settle();
          failuresInRow = kind === 'failed' ? failuresInRow + 1 : 0;
          busyInRow = kind === 'busy' ? busyInRow + 1 : 0;
          pauseDue = kind === 'failed' ? FAILED_PAUSE_MS : kind === 'busy' ? busyPause(busyInRow) : 0;
          const alerts = failuresInRow >= FAILURES_TO_ALERT ? ['Connection is lost'] : [];
          assert.deepEqual(page.did.alerts, alerts, `seed ${seed}: ${history.join(' ')}`);
        }
      } finally {
        page.restore();
      }
    });
  }
});

// The cases named: behind a proxy the encoder goes away and nginx answers
// 502 at once; the server busy for 45 s, each request answered with its 500
// after its two-second wait, or with its 503 at once.
test('a polling page alerts no sooner than nine seconds after the encoder went away, and never while the server is busy', async () => {
  for (const name of ['proxyBadGateway', 'none', 'ownBusy', 'ownFull']) {
    await withFakeServer([], async () => {
      const page = await loadSettingsPage({ inFrameSet: false });
      let elapsed = 0;
      try {
        while (elapsed < 45000 && page.did.alerts.length === 0 && page.requests.length < 100) {
          elapsed += await untilRequest(page, 45000);
          ANSWERS[name].answer(page.requests.at(-1));
          await settle();
        }
        if (ANSWERS[name].kind === 'busy') {
          assert.deepEqual(page.did.alerts, [], name);
          // After 1, 2, 4, then 8 s each: a busy server never meets a tight loop.
          assert.ok(page.requests.length <= 9, `${name}: ${page.requests.length} requests in 45 s`);
        } else {
          assert.deepEqual(page.did.alerts, ['Connection is lost'], name);
          assert.ok(elapsed >= (FAILURES_TO_ALERT - 1) * FAILED_PAUSE_MS, `${name}: alerted after ${elapsed} ms`);
        }
      } finally {
        page.restore();
      }
    });
  }
});

// On a WebSocket, the server's framed 500 keeps the socket, counts toward no
// alert and pauses the next request as over HTTP; failed WebSockets are
// opened again after a pause, and the tenth sends the page to polling, where
// its own failures are counted afresh.
test('the server\'s busy answer on a WebSocket is a pause; ten failed WebSockets start polling with a fresh count', async () => {
  await withFakeServer([], async () => {
    const page = await loadSettingsPage({ webSockets: true });
    // The busy answer's text follows its status; a served reply here has no records.
    const framed = (status) => ({ data: Uint8Array.from([status >> 8, status & 0xff, ...(status ? [0x35, 0x30] : [])]).buffer });
    try {
      const socket = page.sockets[0];
      socket.onopen();
      for (let busy = 1; busy <= 30; busy++) {
        const waited = await untilRequest({ ...page, requests: socket.sent }, 20000);
        assert.ok(waited >= (busy === 1 ? 0 : busyPause(busy - 1)), `request ${busy} after ${waited} ms`);
        socket.onmessage(framed(500));
      }
      assert.deepEqual([page.did.alerts, socket.closed, page.sockets.length], [[], false, 1]);
      await untilRequest({ ...page, requests: socket.sent }, 20000);
      socket.onmessage(framed(0));
      assert.equal(await untilRequest({ ...page, requests: socket.sent }, 20000), 0, 'served: the next at once');

      for (let failed = 1; failed <= FAILURES_TO_ALERT; failed++) {
        const last = page.sockets.at(-1);
        last.onerror();
        last.onclose();
        mock.timers.tick(FAILED_PAUSE_MS - 1);
        assert.equal(page.sockets.length, failed, 'not opened again before the pause');
        mock.timers.tick(1);
      }
      assert.equal(page.sockets.length, FAILURES_TO_ALERT, 'polling instead');
      for (let failed = 1; failed <= FAILURES_TO_ALERT; failed++) {
        await untilRequest(page, 20000);
        assert.deepEqual(page.did.alerts, [], `polling failure ${failed}`);
        ANSWERS.proxyBadGateway.answer(page.requests.at(-1));
        await settle();
      }
      assert.deepEqual(page.did.alerts, ['Connection is lost']);
    } finally {
      page.restore();
    }
  });
});

// A settings page with a button (7) and a check box (8), as its requests
// name them: the press number each carries, and the box's value.
const CONTROLS = { 7: { type: TYPE.BUTTON }, 8: { type: TYPE.BOOL_CHECK } };
const pressIn = (request) => /\/7,0,0,0,0,(\d+)\//.exec(request)?.[1];
const boxIn = (request) => /\/8,0,0,0,0,(\d)\//.exec(request)?.[1];

// Any order of answers, with presses and changes made at any moment: a
// press that went out in a request the server did not serve (no answer, a
// proxy's, the server's busy answer) goes out again in the next, so no
// press is lost; a press goes out in no request after one that was served;
// and once the server serves again, every press (those of one button before
// a request took them count as one, as ever) and the box's last value have
// reached it.
test('a press and the changes sent with it reach the server however many requests go unserved before', async () => {
  const kinds = ['served', 'busy', 'failed'].map((kind) => Object.keys(ANSWERS).filter((n) => ANSWERS[n].kind === kind));
  for (let seed = 1; seed <= 40; seed++) {
    await withFakeServer([], async () => {
      const page = await loadSettingsPage({ widgets: CONTROLS });
      const random = generator(seed);
      const done = new Set();
      const sent = new Set();
      // Presses of one button before a request takes them count as one.
      let presses = 0;
      let pressWaiting = false;
      let box = null;
      let boxServed = false;
      const history = [];
      const answer = async (name) => {
        await untilRequest(page, 20000);
        const request = page.requests.at(-1).address;
        const press = pressIn(request);
        assert.ok(press === undefined || !done.has(press), `seed ${seed}: press ${press} again after ${history.join(' ')}`);
        if (press !== undefined && !sent.has(press)) {
          sent.add(press);
          pressWaiting = false;
        }
        ANSWERS[name].answer(page.requests.at(-1));
        await settle();
        history.push(name);
        if (ANSWERS[name].kind !== 'served') return press;
        if (press !== undefined) done.add(press);
        if (boxIn(request) === box) boxServed = true;
        return undefined;
      };
      try {
        let carried;
        let failedInRow = 0;
        for (let step = 0; step < 60; step++) {
          if (random() < 0.3) {
            window.on_receive(null, { id: 7 });
            if (!pressWaiting) presses++;
            pressWaiting = true;
          }
          if (random() < 0.2) {
            box = String(Number(random() < 0.5));
            boxServed = false;
            window.on_receive(null, { id: 8, value: box });
          }
          // Short of the failures that say the connection is lost.
          const names = kinds[Math.floor(random() * (failedInRow < FAILURES_TO_ALERT - 1 ? 3 : 2))];
          failedInRow = names === kinds[2] ? failedInRow + 1 : 0;
          const sentBefore = page.requests.length;
          const unserved = await answer(names[Math.floor(random() * names.length)]);
          if (carried !== undefined) {
            assert.equal(pressIn(page.requests[sentBefore].address), carried, `seed ${seed}: ${history.join(' ')}`);
          }
          carried = unserved;
        }
        for (let drain = 0; drain < 3; drain++) await answer('served');
        assert.deepEqual(page.did.alerts, []);
        assert.equal(done.size, presses, `seed ${seed}: presses served`);
        assert.ok(box === null || boxServed, `seed ${seed}: the box's last value served`);
      } finally {
        page.restore();
      }
    });
  }
});

// On a WebSocket too: a press answered with the server's framed 500, then
// lost with its socket, goes out again on the socket opened after the pause,
// and after it is served a new request carries no press.
test('a press on a WebSocket goes out again after a busy answer and a lost socket, until it is served', async () => {
  await withFakeServer([], async () => {
    const page = await loadSettingsPage({ webSockets: true, widgets: CONTROLS });
    const framed = (status) => ({ data: Uint8Array.from([status >> 8, status & 0xff]).buffer });
    const next = async () => {
      const socket = page.sockets.at(-1);
      await untilRequest({ ...page, requests: socket.sent }, 20000);
      return socket.sent.at(-1);
    };
    try {
      page.sockets[0].onopen();
      window.on_receive(null, { id: 7 });
      const press = pressIn(await next());
      assert.ok(press !== undefined);
      page.sockets[0].onmessage(framed(500));
      assert.equal(pressIn(await next()), press, 'after the busy answer');
      page.sockets[0].onerror();
      page.sockets[0].onclose();
      mock.timers.tick(FAILED_PAUSE_MS);
      page.sockets[1].onopen();
      assert.equal(pressIn(await next()), press, 'on the new socket');
      page.sockets[1].onmessage(framed(0));
      assert.equal(pressIn(await next()), undefined, 'once served');
    } finally {
      page.restore();
    }
  });
});

// Runs body(page) on a settings page loaded with options, against the fake server.
const withSettingsPage = (options, body) => withFakeServer([], async () => {
  const page = await loadSettingsPage(options);
  try {
    await body(page);
  } finally {
    page.restore();
  }
});

// A proxy's or a CDN's own error pages, by status: what a page behind one
// meets while the proxy cannot serve the encoder's answer.
const PROXY_OWN_ERRORS = [[500, 'Internal Server Error'], [501, 'Not Implemented'], [505, 'HTTP Version Not Supported'],
  [520, ''], [521, 'Web server is down'], [522, 'Connection timed out'], [523, ''], [524, 'A timeout occurred']];

// A 5xx that is not the server's busy page (a proxy's or a CDN's own error)
// is what its status says: the page alerts it once, then asks as for a
// server that is away, neither alerting again nor sending an update while
// the proxy answers for the server, and goes on by itself once the server
// answers: the request the proxy answered, its press in it, goes out again
// as it was, and a press made after goes out too.
test('a proxy\'s own 5xx page is said once and the page goes on once the server answers', async () => {
  for (const [status, title] of PROXY_OWN_ERRORS) {
    let proxyAnswers = true;
    const probe = () => (proxyAnswers ? { status, text: page(nginxPage(`${status} ${title}`)) } : { status: 200, text: page('') });
    await withFakeServer(probe, async (asked) => {
      const page = await loadSettingsPage({ widgets: CONTROLS });
      try {
        window.on_receive(null, { id: 7 });
        await untilRequest(page, 1000);
        const press = pressIn(page.requests[0].address);
        Object.assign(page.requests[0], { status, response: bytesOf(nginxPage(`${status} ${title}`)) }).onload();
        assert.deepEqual(page.did.alerts, [`HTTP status: ${status}`], `${status}`);
        await pass(20000);
        page.frame();
        assert.deepEqual([page.requests.length, page.did.alerts.length], [1, 1], `${status}: asked the proxy for updates`);
        assert.ok(asked.count >= 10, `${status}: asked ${asked.count} times whether the server is back in 20 s`);
        proxyAnswers = false;
        // The alert said stays in the list: move the clock to the next request.
        const waited = await untilRequest({ ...page, did: { alerts: [] } }, 40000);
        assert.ok(waited <= 2000, `${status}: went on ${waited} ms after the server answered`);
        assert.equal(pressIn(page.requests[1].address), press, `${status}: the press the proxy answered`);
        ANSWERS.served.answer(page.requests[1]);
        await settle();
        window.on_receive(null, { id: 7 });
        await untilRequest({ ...page, did: { alerts: [] } }, 1000);
        const after = pressIn(page.requests[2].address);
        assert.ok(after !== undefined && after !== press, `${status}: a press after: ${after}`);
        assert.equal(page.did.frame.length + page.did.menu.opened.length, 0, `${status}: nothing loaded again`);
      } finally {
        page.restore();
      }
    });
  }
});

// A hidden tab's animation frames are held: the frame the loop asked for
// before a proxy's own error page stopped it is still due when the server
// answers again. However many such episodes, one loop goes on, with one
// request at a time.
test('a tab whose frames are held through proxy error pages goes on with one loop', async () => {
  let proxyAnswers = true;
  const probe = () => (proxyAnswers ? { status: 500, text: page(nginxPage('500 Internal Server Error')) } : { status: 200, text: page('') });
  await withFakeServer(probe, async () => {
    const page = await loadSettingsPage({ widgets: CONTROLS });
    const inFlight = () => page.requests.filter((r) => r.status === undefined).length;
    try {
      for (let episode = 1; episode <= 3; episode++) {
        await untilRequest({ ...page, did: { alerts: [] } }, 2000);
        Object.assign(page.requests.at(-1), { status: 500, response: bytesOf(nginxPage('500 Internal Server Error')) }).onload();
        proxyAnswers = true;
        await pass(3000);
        proxyAnswers = false;
        await pass(1000);
        assert.equal(page.loops(), 1, `episode ${episode}: loops due`);
        for (let drawn = 0; drawn < 3; drawn++) {
          page.frame();
          assert.deepEqual([page.loops(), inFlight()], [1, 1], `episode ${episode}, frame ${drawn}: loops, requests in flight`);
        }
      }
      assert.equal(page.did.alerts.length, 3);
    } finally {
      page.restore();
    }
  });
});

// Polls for ms, each request served as it comes.
async function pollServed(page, ms) {
  for (let t = 0; t < ms; t += 100) {
    page.frame();
    const last = page.requests.at(-1);
    if (last && last.status === undefined) ANSWERS.served.answer(last);
    mock.timers.tick(100);
    await settle();
  }
}

// The server refuses a WebSocket while its frame slots are taken: a page
// whose first one is refused polls at once, with no second try until its
// 30 s have passed or it is shown again; a WebSocket that opens then takes
// the next request, and the page polls no more.
test('a page whose first WebSocket is refused polls at once and takes a WebSocket once one is free', async () => {
  for (const when of ['every 30 s', 'when shown']) {
    await withSettingsPage({ webSockets: true }, async (page) => {
      page.sockets[0].onerror();
      page.sockets[0].onclose();
      assert.equal(await untilRequest(page, 900), 0, `${when}: polled at once`);
      await pollServed(page, when === 'when shown' ? 5000 : 29900);
      assert.equal(page.sockets.length, 1, `${when}: a WebSocket tried too soon`);
      if (when === 'when shown') for (const shown of page.did.shown) shown();
      else await pollServed(page, 100);
      assert.equal(page.sockets.length, 2, when);
      // One trial at a time: neither the page shown again nor the next 30 s
      // tries a second while the first is under way.
      for (const shown of page.did.shown) shown();
      await pollServed(page, 30000);
      assert.equal(page.sockets.length, 2, `${when}: a second trial at once`);
      page.sockets[1].onopen();
      const polls = page.requests.length;
      await pollServed(page, 1000);
      assert.ok(page.requests.length <= polls + 1, `${when}: polled on over an open WebSocket`);
      assert.equal(page.sockets[1].sent.length, 1, when);
      page.sockets[1].onmessage({ data: Uint8Array.from([0, 0]).buffer });
      await pollServed(page, 100);
      assert.equal(page.sockets[1].sent.length, 2, when);
      assert.deepEqual(page.did.alerts, [], when);
    });
  }
});

// A poll whose answer never comes (a connection the network lost) is given
// up after its time-out and sent again as it was.
test('a poll whose answer never comes is given up and sent again', async () => {
  await withSettingsPage({}, async (page) => {
    await untilRequest(page, 100);
    const waited = await untilRequest(page, 60000);
    assert.ok(waited < 10000, `sent again after ${waited} ms`);
    assert.equal(page.requests[1].address, page.requests[0].address);
  });
});

// A text changed with a press goes out with it once: the press's action may
// have used the text up (a password hashed, a key taken into use), so it is
// never sent again after it. A text changed alone goes out until two replies
// were read.
test('a text sent with a press is not sent again after it; a text alone is', async () => {
  const widgets = { ...CONTROLS, 9: { type: TYPE.STRING } };
  const textIn = (request) => /\/9,0,0,0,0,\d+,(\d+)\//.exec(request)?.[1];
  for (const withPress of [true, false]) {
    await withSettingsPage({ widgets }, async (page) => {
      window.on_receive(null, { id: 9, value: 'k' });
      if (withPress) window.on_receive(null, { id: 7 });
      const texts = [];
      for (let request = 0; request < 4; request++) {
        await untilRequest(page, 100);
        texts.push(textIn(page.requests.at(-1).address));
        ANSWERS.served.answer(page.requests.at(-1));
        await settle();
      }
      // Alone, the request built before the second reply is read carries it too.
      assert.deepEqual(texts, withPress ? ['107', undefined, undefined, undefined] : ['107', '107', '107', undefined]);
    });
  }
});

// The pause after the server's busy answer grows while it repeats and
// starts again from a second once a request was served.
test('the pause after a busy answer starts again from a second once a request was served', async () => {
  await withSettingsPage({}, async (page) => {
    for (const name of ['ownBusy', 'ownBusy', 'ownBusy', 'ownBusy', 'served']) {
      await untilRequest(page, 20000);
      ANSWERS[name].answer(page.requests.at(-1));
      await settle();
    }
    await untilRequest(page, 100);
    ANSWERS.ownFull.answer(page.requests.at(-1));
    await settle();
    assert.equal(await untilRequest(page, 20000), busyPause(1));
  });
});
