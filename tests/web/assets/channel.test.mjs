// The update-channel client of the browser side: the WebSocket address and
// status, the way back from polling to a WebSocket, request groups, change
// fields, the instance prefix and SHA-256. The record reader it shares with
// the server's tests is tested beside them.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import test, { mock } from 'node:test';
import vm from 'node:vm';
import { answerFrom, askServer, AWAY, BUSY, proxyOwnError, SERVED } from '../../../web/assets/src/webapp/channel/away.js';
import { UpdateChannel } from '../../../web/assets/src/webapp/channel/connection.js';
import { overlayHeading, retryingLine } from '../../../web/assets/src/webapp/app/overlay_heading.js';
import { readRecords, splitWebSocketReply, TYPE } from '../../../web/assets/src/webapp/channel/reply.js';
import { buildRequest, changeFields, instancePrefix, PASSWORD_PREFIX, PASSWORD_SUFFIX, textFields } from '../../../web/assets/src/webapp/channel/requests.js';
import { sha256Hex } from '../../../web/assets/src/webapp/channel/sha256.js';

test('a reply out of step is reported and left unread', () => {
  const seen = [];
  const warnings = [];
  const good = [25, 3, 10051, 0, 1, 1, 9999];
  readRecords(good, (r) => seen.push(r.id), (w) => warnings.push(w));
  readRecords([...good, 25, 3, 10052, 0, 1, 1, 9998], (r) => seen.push(r.id), (w) => warnings.push(w));
  assert.deepEqual(seen, [10051]);
  assert.equal(warnings.length, 1);
});

test('the WebSocket opens on the page\'s host at the prefix, with one slash', () => {
  const opened = [];
  const saved = { WebSocket: globalThis.WebSocket, location: globalThis.location };
  globalThis.WebSocket = class { constructor(url) { opened.push(url); } };
  try {
    for (const [protocol, prefix] of [['http:', '/'], ['https:', '/instance3/']]) {
      globalThis.location = { protocol, host: '192.168.1.20:8080', href: `${protocol}//192.168.1.20:8080${prefix}gps` };
      new UpdateChannel({ prefix, webSockets: true }).openWebSocket();
    }
  } finally {
    Object.assign(globalThis, saved);
  }
  assert.deepEqual(opened, ['ws://192.168.1.20:8080/websocket/', 'wss://192.168.1.20:8080/instance3/websocket/']);
});

test('a WebSocket reply carries a big-endian status before little-endian words', () => {
  const bytes = Uint8Array.from([0x01, 0x99, 0x10, 0x27]);
  const reply = splitWebSocketReply(bytes.buffer);
  assert.equal(reply.status, 409);
  assert.deepEqual(Array.from(reply.words), [10000]);
});

test('change fields of each kind', () => {
  const cases = [
    [TYPE.WAVE, { zoom: -1, step: 7 }, ',32758,7'],
    [TYPE.WAVE, { zoom: 1, step: 8 }, ',32778,8'],
    [TYPE.SLIDER, { relative: 0.5, steps: 200000 }, ',1,34464,1'],
    [TYPE.SLIDER, { typed: '5 \u00b5s', steps: 10 }, ',2,53,32,194,181,115'],
    [TYPE.BOOL_CHECK, { value: true }, ',1'],
    [TYPE.BOOL_SWITCH, { value: false }, ',0'],
    [TYPE.STRING, { text: '' }, ',0,'],
    [TYPE.STRING, { text: 'ab', number: 77 }, ',77,97,98'],
    [TYPE.DEC, { text: '42' }, ',0,52,50'],
    [TYPE.ENUM, { value: 320 }, ',320,0'],
    [TYPE.ENUM, { value: -1 }, ',65535,65535'],
    [TYPE.ENUMACTION2, { value: 70000 }, ',4464,1'],
    [TYPE.HEX, { text: '1f' }, ',0,49,102'],
    [TYPE.DISPLAYONE, {}, ''],
    [TYPE.BUTTON, { click: 3 }, ',3'],
    [TYPE.ORVANEKOEKERROR, { cleared: [4, 9] }, ',4,9'],
  ];
  for (const [type, change, fields] of cases) assert.equal(changeFields(type, change), fields, JSON.stringify(change));
});

test('a password is sent as the digest of the enclosed text, an empty one as nothing', () => {
  assert.equal(textFields('', true), ',0,');
  const digest = crypto.createHash('sha256').update(Buffer.from(PASSWORD_PREFIX + 'secret' + PASSWORD_SUFFIX, 'latin1')).digest('hex');
  assert.equal(textFields('secret', true), ',0,' + Array.from(digest, (c) => c.charCodeAt(0)).join(','));
  assert.equal(PASSWORD_PREFIX.length, 3);
  assert.equal(PASSWORD_SUFFIX.length, 4);
});

test('update requests: the prefix, the session, one group per view', () => {
  assert.equal(buildRequest('/', '12', []), '/update12/');
  assert.equal(buildRequest('/instance3/', '7', [
    { id: 10251, view: 0, width: 600, height: 150, forced: true },
    { id: 10251, view: 0, width: 600, height: 150, forced: false },
    { id: 457, view: 0, forced: false, fields: ',1' },
  ]), '/instance3/update7/10251,0,600,150,1/457,0,0,0,0,1/');
  const prefixes = [['/instance3/gps', '/instance3/'], ['/instance12/', '/instance12/'], ['/instance/', '/'], ['/gps', '/'], ['/instance3', '/']];
  for (const [path, prefix] of prefixes) assert.equal(instancePrefix(path), prefix, path);
});

test('SHA-256 agrees with the crypto library across block boundaries', () => {
  for (const length of [0, 1, 55, 56, 63, 64, 65, 119, 1000]) {
    const bytes = crypto.randomBytes(length);
    assert.equal(sha256Hex(bytes), crypto.createHash('sha256').update(bytes).digest('hex'), `length ${length}`);
  }
});

// The server's busy pages as it words them: titled with their fixed texts.
const busyPage = (text) => `<!DOCTYPE html>\n<html lang="en"><head><meta charset="UTF-8"><script>setTimeout(function again() { location.reload(); setTimeout(again, 15000); }, 2000);</script><title>${text}</title></head><body>\n<h1>${text}</h1>\n<p><a href="">Try again now</a></p>\n</body></html>\n`;
const OWN_BUSY = [[503, busyPage('Too many open connections')], [500, busyPage('500 Server error')]];
const nginxPage = (title) => `<html>\r\n<head><title>${title}</title></head>\r\n<body>\r\n<center><h1>${title}</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n`;

// A page's browser side, with a WebSocket the test opens and closes as the
// server would, and HTTP replies with the status and body set, which come
// while the server is reachable. The page's asking whether the server is
// there is counted apart; its answer waits for presenceHeld. Reloads are
// counted.
class ChannelWorld {
  constructor() {
    const world = this;
    this.sockets = [];
    this.posts = 0;
    this.httpStatus = 200;
    this.httpBody = '';
    this.httpReason = '';
    this.reachable = true;
    this.presenceAsked = 0;
    this.reloads = 0;
    this.presenceHeld = Promise.resolve();
    this.fetched = [];
    // Every request's text, over either way, in the order sent.
    this.order = [];
    this.listeners = [];
    this.saved = { ...globalThis };
    this.document = { hidden: false, addEventListener: (type, listener) => this.listeners.push(listener) };
    class FakeSocket {
      constructor(url) { this.url = url; this.sent = []; world.sockets.push(this); }
      send(text) {
        this.sent.push(text);
        world.order.push(text);
      }
      close() {}
    }
    Object.assign(globalThis, {
      WebSocket: FakeSocket,
      document: this.document,
      location: { protocol: 'http:', host: '127.0.0.1:8080', href: 'http://127.0.0.1:8080/' },
      requestAnimationFrame: () => {},
      fetch: async (address) => {
        const path = new URL(address).pathname;
        if (path === '/images/logo.svg') {
          this.presenceAsked++;
          await this.presenceHeld;
        } else {
          this.posts++;
          this.fetched.push(path);
          this.order.push(path);
        }
        if (!this.reachable) throw new TypeError('Failed to fetch');
        const bytes = new TextEncoder().encode(this.httpBody);
        return { status: this.httpStatus, statusText: this.httpReason, arrayBuffer: async () => bytes.buffer, text: async () => this.httpBody };
      },
    });
    mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
    this.channel = new UpdateChannel({
      prefix: '/', sessionId: '1', webSockets: true, buildRequest: () => '/update1/',
      onReply: () => {}, onState: (state) => this.states.push(state), reload: () => { this.reloads++; },
    });
    this.states = [];
    this.channel.start();
  }

  get last() { return this.sockets[this.sockets.length - 1]; }
  setHidden(hidden) {
    this.document.hidden = hidden;
    for (const listener of this.listeners) listener();
  }
  // The server refuses every WebSocket until the page polls.
  refuseUntilPolling() {
    while (this.channel.useWebSocket) {
      this.last.onclose({ code: 1006 });
      mock.timers.tick(1000);
    }
  }
  // One request and its reply: a frame's tick, then the reply's promise.
  async exchange() {
    this.channel.tick();
    await new Promise(setImmediate);
  }
  end() {
    mock.timers.reset();
    for (const key of ['WebSocket', 'document', 'location', 'requestAnimationFrame', 'fetch']) globalThis[key] = this.saved[key];
  }
}

test('a channel that fell back to polling returns to a WebSocket once one opens', async () => {
  for (const ask of ['every 30 s', 'when shown']) {
    const world = new ChannelWorld();
    try {
      world.refuseUntilPolling();
      const refused = world.sockets.length;
      await world.exchange();
      assert.equal(world.posts, 1, ask);
      if (ask === 'when shown') {
        world.setHidden(true);
        world.setHidden(false);
      } else {
        mock.timers.tick(30000);
      }
      assert.equal(world.sockets.length, refused + 1, ask);
      // One trial at a time, however it is asked for again while under way.
      world.setHidden(true);
      world.setHidden(false);
      mock.timers.tick(30000);
      assert.equal(world.sockets.length, refused + 1, `${ask}: a second trial at once`);
      // Polling goes on until the new WebSocket is open, then the next
      // request goes over it and none goes over HTTP.
      await world.exchange();
      assert.equal(world.posts, 2, ask);
      world.last.onopen();
      await world.exchange();
      await world.exchange();
      assert.equal(world.posts, 2, ask);
      assert.deepEqual(world.last.sent, ['/update1/'], ask);
      // Its reply comes back to the channel like any other.
      world.last.onmessage({ data: Uint8Array.from([0, 0]).buffer });
      await world.exchange();
      assert.equal(world.last.sent.length, 2, ask);
    } finally {
      world.end();
    }
  }
});

// A browser reports a failed handshake (the server refuses one while its
// frame slots are taken) with an error event, then a close: the page polls at
// once, with no overlay; an open WebSocket that drops shows the overlay, is
// counted once and opened again.
test('a refused handshake polls at once; a dropped WebSocket is one error and opens again', async () => {
  const failSocket = (socket) => {
    socket.onerror?.({});
    socket.onclose({ code: 1006 });
  };
  const refused = new ChannelWorld();
  try {
    failSocket(refused.last);
    assert.equal(refused.channel.useWebSocket, false);
    await refused.exchange();
    assert.equal(refused.posts, 1);
    mock.timers.tick(1000);
    assert.equal(refused.sockets.length, 1, 'no handshake again before the next trial');
    assert.deepEqual(refused.states.filter((s) => s.status !== -1), [], 'no overlay');
  } finally {
    refused.end();
  }
  const dropped = new ChannelWorld();
  try {
    dropped.last.onopen();
    failSocket(dropped.last);
    assert.equal(dropped.channel.state.errors, 1);
    assert.equal(dropped.channel.state.text, 'Server unreachable');
    mock.timers.tick(1000);
    assert.equal(dropped.sockets.length, 2);
    assert.equal(dropped.channel.useWebSocket, true);
  } finally {
    dropped.end();
  }
});

test('a WebSocket closed while the page is hidden opens again when the page is shown', () => {
  const world = new ChannelWorld();
  try {
    world.last.onopen();
    world.setHidden(true);
    // The server closed it to make room for another page.
    world.last.onclose({ code: 1006 });
    mock.timers.tick(120000);
    assert.equal(world.sockets.length, 1);
    world.setHidden(false);
    assert.equal(world.sockets.length, 2);
    assert.equal(world.channel.useWebSocket, true);
  } finally {
    world.end();
  }
});

// The server answers 500 when its lock stays taken too long: the request was
// not served, and the page asks again with the same request after a pause
// that doubles while the answer repeats, over a WebSocket or over HTTP.
test('an update the server was too busy for is asked again after a pause', async () => {
  for (const way of ['WebSocket', 'HTTP']) {
    const world = new ChannelWorld();
    try {
      let built = 0;
      world.channel.o.buildRequest = () => `/update1/${++built}/`;
      if (way === 'HTTP') world.refuseUntilPolling();
      else world.last.onopen();
      const sent = () => (way === 'HTTP' ? world.fetched : world.last.sent);
      const answerOverWebSocket = (status) => {
        if (way === 'WebSocket') world.last.onmessage({ data: Uint8Array.from([status >> 8, status & 0xff]).buffer });
      };
      [world.httpStatus, world.httpBody] = OWN_BUSY[1];
      await world.exchange();
      answerOverWebSocket(500);
      for (const [pause, count] of [[1000, 2], [2000, 3], [4000, 4]]) {
        mock.timers.tick(pause - 1);
        await world.exchange();
        assert.equal(sent().length, count - 1, `${way}: sent during the pause before ${count}`);
        if (count === 4) world.httpStatus = 200;
        mock.timers.tick(1);
        await world.exchange();
        assert.equal(sent().length, count, `${way}: not sent after ${pause} ms`);
        answerOverWebSocket(count === 4 ? 0 : 500);
      }
      // Once served, the loop goes on with fresh requests.
      await world.exchange();
      assert.deepEqual(sent(), [...Array(4).fill('/update1/1/'), '/update1/2/'], way);
      assert.equal(world.channel.stopped, false, way);
    } finally {
      world.end();
    }
  }
});

// A request is kept until the server answers it: one lost on the way (its
// WebSocket dropped, a new one opened or the page polling since, its POST
// failed, its answer the server's busy one) goes out again as it was, over
// whatever way is open then, and only an answer lets the page build the next.
test('a request lost on the way is sent again as it was, over the way open then', async () => {
  const openAndSend = async (world) => {
    world.last.onopen();
    await world.exchange();
  };
  const dropAndReopen = async (world) => {
    world.last.onclose({ code: 1006 });
    await new Promise(setImmediate);
    mock.timers.tick(1000);
  };
  const failPost = async (world) => {
    world.reachable = false;
    await world.exchange();
    world.reachable = true;
    mock.timers.tick(1000);
  };
  const cases = [
    ['a WebSocket dropped before its answer, then a new one', async (world) => {
      await openAndSend(world);
      await dropAndReopen(world);
      await openAndSend(world);
    }, 2],
    ['a WebSocket dropped, then its handshake refused: the page polls', async (world) => {
      await openAndSend(world);
      await dropAndReopen(world);
      world.last.onclose({ code: 1006 });
      await world.exchange();
    }, 2],
    ['the server\'s busy answer over a WebSocket', async (world) => {
      await openAndSend(world);
      world.last.onmessage({ data: Uint8Array.from([0x01, 0xf4]).buffer });
      mock.timers.tick(1000);
      await world.exchange();
    }, 2],
    ['a POST that failed', async (world) => {
      world.refuseUntilPolling();
      await failPost(world);
      await world.exchange();
    }, 2],
    ['a POST that failed, then a WebSocket opened meanwhile', async (world) => {
      world.refuseUntilPolling();
      await failPost(world);
      mock.timers.tick(30000);
      world.last.onopen();
      await world.exchange();
    }, 2],
    ['ten POSTs that failed: the count-down asks with it', async (world) => {
      world.refuseUntilPolling();
      for (let i = 0; i < 10; i++) await failPost(world);
      // The count-down's question, then the reload (this mock clock's
      // intervals outlive their clearing from within).
      for (let i = 0; i < 5 && world.reloads === 0; i++) {
        mock.timers.tick(1000);
        await new Promise(setImmediate);
      }
      assert.equal(world.reloads, 1);
    }, 11],
  ];
  for (const [what, drive, sends] of cases) {
    const world = new ChannelWorld();
    try {
      let built = 0;
      world.channel.o.buildRequest = () => `/update1/${++built}/`;
      await drive(world);
      assert.deepEqual(world.order, Array(sends).fill('/update1/1/'), what);
      assert.equal(built, 1, what);
    } finally {
      world.end();
    }
  }
  // Answered, the page builds the next.
  const world = new ChannelWorld();
  try {
    let built = 0;
    world.channel.o.buildRequest = () => `/update1/${++built}/`;
    await openAndSend(world);
    await dropAndReopen(world);
    await openAndSend(world);
    world.last.onmessage({ data: Uint8Array.from([0, 0]).buffer });
    await world.exchange();
    assert.deepEqual(world.order, ['/update1/1/', '/update1/1/', '/update1/2/']);
  } finally {
    world.end();
  }
});

// Behind a proxy, a server that is away (stopped, starting again) is answered
// for with 502, 503 or 504, at once: the page takes that as a refused
// connection, asks again after a pause, as a failed WebSocket is opened again,
// counts down, and reloads once the server itself answers (a 409 for the
// session it no longer knows among them), with no click.
test('a proxy\'s answer for a server that is away counts as none, and the page reloads once the server answers', async () => {
  for (const status of [502, 503, 504]) {
    const world = new ChannelWorld();
    const second = async () => {
      mock.timers.tick(1000);
      await new Promise(setImmediate);
    };
    try {
      world.refuseUntilPolling();
      world.httpStatus = status;
      for (let i = 1; i < 10; i++) {
        await world.exchange();
        mock.timers.tick(999);
        await world.exchange();
        assert.equal(world.posts, i, `${status}: asked again before the pause`);
        mock.timers.tick(1);
      }
      await world.exchange();
      assert.equal(world.posts, 10, `${status}`);
      assert.equal(world.channel.state.text, 'Server unreachable', `${status}`);
      assert.equal(world.channel.state.countdown, 5, `${status}`);
      for (let i = 0; i < 5; i++) await second();
      assert.equal(world.posts, 11, `${status}: the probe`);
      assert.equal(world.reloads, 0, `${status}: the proxy answered the probe`);
      assert.equal(world.channel.state.countdown, 10, `${status}`);
      world.httpStatus = 409;
      for (let i = 0; i < 10; i++) await second();
      assert.equal(world.reloads, 1, `${status}`);
      assert.equal(world.channel.stopped, false, `${status}`);
    } finally {
      world.end();
    }
  }
});

const serverSource = (file) => fs.readFileSync(new URL(`../../../web/server/${file}`, import.meta.url), 'utf8');

// The server's own 5xx answers carry fixed texts of its own, read here from
// its source, so that the page keeps telling them from a proxy's, whose
// pages never have them as their title.
test('the server\'s own 5xx pages are the ones the page tells apart', () => {
  const source = serverSource;
  const text = (name) => new RegExp(`${name} = "([^"]*)"`).exec(source('busy_page.h'))[1];
  const full = /"HTTP\/1\.0 (\d+) SERVICE UNAVAILABLE/.exec(source('busy_page.cpp'))[1];
  const locked = /sendStatusReply\(upgraded_, (\d+), "[^"]*", upgraded_ \? kServerError : serverErrorPage\(\)\)/.exec(source('request_dispatch.cpp'))[1];
  assert.deepEqual([[Number(full), busyPage(text('kTooManyConnections'))], [Number(locked), busyPage(text('kServerError'))]], OWN_BUSY);
  for (const [status, body] of OWN_BUSY) assert.equal(answerFrom(status, body), BUSY, body);
  for (const status of [502, 503, 504]) {
    assert.equal(answerFrom(status, nginxPage(`${status} Bad Gateway`)), AWAY);
    assert.equal(answerFrom(status, ''), AWAY);
    // A proxy's page that happens to hold the words, not as its title.
    assert.equal(answerFrom(status, nginxPage('Error').replace('nginx', '500 Server error')), AWAY);
    assert.equal(proxyOwnError(status, AWAY), false, `${status}: the proxy cannot reach the server`);
  }
  // Any other 5xx is the server away too, whoever gives it: only the
  // server's page says it is busy. It is a proxy's own error page, which the
  // pages say with its status.
  const otherErrors = [[500, 'Internal Server Error'], [501, 'Not Implemented'], [505, 'HTTP Version Not Supported'],
    [520, 'Web server is returning an unknown error'], [521, 'Web server is down'], [524, 'A timeout occurred']];
  for (const [status, title] of otherErrors) {
    assert.equal(answerFrom(status, nginxPage(`${status} ${title}`)), AWAY, String(status));
    assert.equal(answerFrom(status, ''), AWAY, String(status));
    assert.equal(proxyOwnError(status, AWAY), true, String(status));
  }
  // Below 500, the answer is the server's own, whatever its page says.
  for (const status of [200, 404, 409]) {
    assert.equal(answerFrom(status, OWN_BUSY[1][1]), SERVED, String(status));
    assert.equal(proxyOwnError(status, SERVED), false, String(status));
  }
});

// Asked whether the server is there, only its own answers say it is: any
// 5xx but its busy page, a proxy's or a CDN's own error among them, is the
// server away, as no answer is.
test('only the server\'s own answers say it is there', async () => {
  const saved = globalThis.fetch;
  const cases = [
    [200, 'image', SERVED], [404, 'Page not found', SERVED], ...OWN_BUSY.map(([status, body]) => [status, body, BUSY]),
    [502, nginxPage('502 Bad Gateway'), AWAY], [500, nginxPage('500 Internal Server Error'), AWAY],
    [521, nginxPage('521 Web server is down'), AWAY], [null, '', AWAY],
  ];
  try {
    for (const [status, body, kind] of cases) {
      globalThis.fetch = async () => {
        if (status === null) throw new TypeError('Failed to fetch');
        return { status, text: async () => body };
      };
      assert.equal(await askServer('http://h/image/main.js'), kind, `${status} ${body.slice(0, 40)}`);
    }
  } finally {
    globalThis.fetch = saved;
  }
});

// The server's pages that ask again by themselves (its busy page, and the
// settings page whose own scripts did not load; the menu's page while no
// session is free) go on asking while they are still there: a frame in
// WebKit keeps its page when a load fails, as one does while the encoder
// restarts. Over ten minutes of a page that stays, it loads again after its
// first pause and then at a steady pace, never sooner than an answer of the
// server's takes.
test('a page that asks again by itself goes on asking while it is still there', () => {
  const scripts = [
    ['busy', /kLoadAgainScript =\s*"([^"]*)"/.exec(serverSource('busy_page.h'))[1], 2000, 15000],
    ['session wait', /kSessionWaitPage =\s*"<html><head><script>([^"]*)"/.exec(serverSource('legacy_routes.cpp'))[1], 10000, 10000],
  ];
  const TEN_MINUTES = 600000;
  for (const [name, script, first, every] of scripts) {
    const timers = [];
    const loads = [];
    let now = 0;
    vm.runInNewContext(script, { setTimeout: (f, ms) => timers.push({ at: now + ms, f }), location: { reload: () => loads.push(now) } });
    while (timers.length > 0 && now < TEN_MINUTES) {
      timers.sort((a, b) => a.at - b.at);
      const timer = timers.shift();
      now = timer.at;
      timer.f();
    }
    assert.equal(loads[0], first, name);
    assert.ok(loads.length >= TEN_MINUTES / every, `${name}: ${loads.length} loads`);
    for (let i = 1; i < loads.length; i++) assert.equal(loads[i] - loads[i - 1], every, name);
  }
});

// The server itself answering with a 5xx is there: "Server busy", the same
// request after a pause that grows, and never the count-down or a reload,
// also when the count-down's question after an outage meets it.
test('the server\'s own 5xx over HTTP is a pause, never the count-down', async () => {
  for (const [status, body] of OWN_BUSY) {
    const world = new ChannelWorld();
    try {
      world.refuseUntilPolling();
      world.httpStatus = status;
      world.httpBody = body;
      for (let i = 0; i < 12; i++) {
        await world.exchange();
        mock.timers.tick(1000);
      }
      assert.equal(world.posts, 4, `${status}: asked after 1, 2 and 4 s`);
      assert.deepEqual([world.channel.state.text, world.channel.state.countdown], ['Server busy', 0], `${status}`);
      assert.equal(world.reloads, 0, `${status}`);
    } finally {
      world.end();
    }
  }
  const world = new ChannelWorld();
  try {
    world.refuseUntilPolling();
    world.reachable = false;
    for (let i = 0; i < 10; i++) {
      if (i > 0) mock.timers.tick(1000);
      await world.exchange();
    }
    assert.equal(world.channel.state.countdown, 5);
    [world.reachable, [world.httpStatus, world.httpBody]] = [true, OWN_BUSY[0]];
    for (let i = 0; i < 5; i++) {
      mock.timers.tick(1000);
      await new Promise(setImmediate);
    }
    assert.equal(world.posts, 11, 'the count-down\'s question');
    assert.deepEqual([world.channel.state.text, world.channel.state.countdown, world.reloads], ['Server busy', 0, 0]);
    mock.timers.tick(1000);
    await world.exchange();
    assert.equal(world.posts, 12, 'the request asked again after the pause');
  } finally {
    world.end();
  }
});

// Another 5xx, a proxy's or a CDN's own page among them, is no busy answer
// of the server's: the page shows its status with the status line's reason
// in brackets, or a name for the status when the line had none (HTTP/2, a
// CDN's own statuses), never empty brackets; it goes on asking as for a
// server that is away, never stops, and is back by itself within 15 s of
// the server answering, with no click.
test('a proxy\'s own 5xx is said with its status, and the page comes back once the server answers', async () => {
  const cases = [[500, 'Internal Server Error', ''], [501, 'Not Implemented', ''], [505, 'HTTP Version Not Supported', ''],
    [520, 'Web Server Returned an Unknown Error', ''], [521, 'Web Server Is Down', ''], [522, 'Connection Timed Out', ''],
    [523, 'Origin Is Unreachable', ''], [524, 'A Timeout Occurred', ''], [530, 'Server Error', ''],
    [520, 'Origin Error', 'Origin Error'], [500, 'Internal Server Error', 'Internal Server Error']];
  for (const [status, said, reason] of cases) {
    // The server that kept the session, and one that restarted.
    for (const then of [200, 409]) {
      const what = `${status} "${reason}", then ${then}`;
      const world = new ChannelWorld();
      try {
        world.refuseUntilPolling();
        [world.httpStatus, world.httpReason, world.httpBody] = [status, reason, nginxPage(`${status} ${reason}`)];
        let t = 0;
        const second = async () => {
          await world.exchange();
          mock.timers.tick(1000);
          t += 1000;
          await new Promise(setImmediate);
        };
        while (t < 20000) await second();
        assert.ok(world.posts >= 11, `${what}: asked ${world.posts} times`);
        const shown = world.states.filter((s) => s.status > 0);
        assert.ok(shown.length > 0, what);
        for (const state of shown) {
          assert.deepEqual([state.status, state.text, overlayHeading(state)], [status, said, 'Connection Lost'], what);
        }
        assert.equal(world.channel.stopped, false, what);
        [world.httpStatus, world.httpReason, world.httpBody] = [then, 'OK', ''];
        const answered = t;
        while (t - answered < 40000 && world.reloads === 0 && world.channel.state.status !== -1) await second();
        assert.ok(t - answered <= 15000, `${what}: back ${t - answered} ms after the server answered`);
      } finally {
        world.end();
      }
    }
  }
});

// A restarted server knows no session of before and answers the page's
// first request with 409: after the server was away (a dropped WebSocket it
// did not answer for, a request that found only the proxy), the page loads
// again for a new session, with no click. A 409 with the server there all
// along (it dropped a hidden tab's WebSocket itself, to make room, and gave
// its session to another page; it came back and served the page since), and
// any other refusal, is said, and the page waits for the user.
test('a 409 after the server was away reloads the page; one with the server there stops it', async () => {
  const settle = () => new Promise(setImmediate);
  const drop = async (world, reachable) => {
    world.last.onopen();
    world.reachable = reachable;
    world.last.onclose({ code: 1006 });
    await settle();
    world.reachable = true;
  };
  const hiddenDrop = async (world) => {
    world.setHidden(true);
    await drop(world, true);
    world.setHidden(false);
  };
  const cases = [
    ['a dropped WebSocket the server did not answer for', async (world) => {
      await drop(world, false);
      mock.timers.tick(1000);
      world.last.onopen();
    }, 409, true],
    ['a proxy\'s 502', async (world) => {
      world.refuseUntilPolling();
      world.httpStatus = 502;
      await world.exchange();
      mock.timers.tick(1000);
    }, 409, true],
    ['the server there', (world) => world.last.onopen(), 409, false],
    ...OWN_BUSY.map(([busyStatus, body]) => [`a dropped WebSocket whose presence question the server answered with its ${busyStatus}`,
      async (world) => {
        [world.httpStatus, world.httpBody] = [busyStatus, body];
        await drop(world, true);
        mock.timers.tick(1000);
        world.last.onopen();
      }, 409, false]),
    ...[502, 503, 504].map((proxyStatus) => [`a dropped WebSocket whose presence question a proxy answered with ${proxyStatus}`,
      async (world) => {
        [world.httpStatus, world.httpBody] = [proxyStatus, nginxPage(`${proxyStatus} Bad Gateway`)];
        await drop(world, true);
        mock.timers.tick(1000);
        world.last.onopen();
      }, 409, true]),
    ['a hidden tab\'s WebSocket dropped by the server, then a WebSocket', async (world) => {
      await hiddenDrop(world);
      world.last.onopen();
    }, 409, false],
    ['a hidden tab\'s WebSocket dropped by the server, then polls', async (world) => {
      await hiddenDrop(world);
      world.last.onclose({ code: 1006 });
    }, 409, false],
    ['the server away, then back and serving', async (world) => {
      await drop(world, false);
      mock.timers.tick(1000);
      world.last.onopen();
      await world.exchange();
      world.last.onmessage({ data: Uint8Array.from([0, 0]).buffer });
    }, 409, false],
    ['a 403 after the server was away', (world) => drop(world, false).then(() => {
      mock.timers.tick(1000);
      world.last.onopen();
    }), 403, false],
  ];
  for (const [what, before, status, reloads] of cases) {
    const world = new ChannelWorld();
    try {
      await before(world);
      world.httpStatus = status;
      await world.exchange();
      if (world.channel.useWebSocket) world.last.onmessage({ data: Uint8Array.from([status >> 8, status & 0xff]).buffer });
      await settle();
      assert.equal(world.reloads, reloads ? 1 : 0, what);
      assert.equal(world.channel.stopped, true, what);
      assert.equal(world.channel.state.status === status, !reloads, `${what}: the refusal said`);
    } finally {
      world.end();
    }
  }
});

// The server's answer to whether it is there may come after the refusal:
// the page waits for it before it reloads or stops.
test('a 409 that comes before the server was found there after a drop stops the page', async () => {
  const world = new ChannelWorld();
  let answer;
  world.presenceHeld = new Promise((resolve) => { answer = resolve; });
  try {
    world.last.onopen();
    world.last.onclose({ code: 1006 });
    mock.timers.tick(1000);
    world.last.onopen();
    await world.exchange();
    world.last.onmessage({ data: Uint8Array.from([409 >> 8, 409 & 0xff]).buffer });
    await new Promise(setImmediate);
    assert.equal(world.channel.state.status, -1, 'said before the server answered');
    answer();
    await new Promise(setImmediate);
    assert.equal(world.reloads, 0);
    assert.equal(world.channel.state.status, 409);
    assert.equal(world.presenceAsked, 1);
  } finally {
    world.end();
  }
});

// The overlay's heading is true of every state the page shows: it says the
// connection is lost only while the server gave no answer of its own; below
// the spinner, a busy server is asked again, not reconnected to.
test('the overlay\'s heading is true of what the page met', async () => {
  const poll = (status, body = '') => async (world) => {
    world.refuseUntilPolling();
    [world.httpStatus, world.httpBody] = [status, body];
    await world.exchange();
  };
  const overWebSocket = (status) => async (world) => {
    world.last.onopen();
    await world.exchange();
    world.last.onmessage({ data: Uint8Array.from([status >> 8, status & 0xff]).buffer });
    await new Promise(setImmediate);
  };
  const cases = [
    ...OWN_BUSY.map(([status, body]) => [`the server's own ${status} over HTTP`, poll(status, body), 'Waiting for the Server']),
    ['the server\'s own 500 over a WebSocket', overWebSocket(500), 'Waiting for the Server'],
    ['a proxy\'s 502', poll(502, '<html>502 Bad Gateway</html>'), 'Connection Lost'],
    ['a WebSocket dropped with nobody there', async (world) => {
      world.last.onopen();
      world.reachable = false;
      world.last.onclose({ code: 1006 });
      await new Promise(setImmediate);
    }, 'Connection Lost'],
    ['a 409 with the server there', overWebSocket(409), 'Session Ended'],
    ['a 403', poll(403, 'Forbidden'), 'Request Refused'],
  ];
  for (const [what, drive, heading] of cases) {
    const world = new ChannelWorld();
    try {
      await drive(world);
      const shown = world.states.filter((s) => s.status >= 0);
      assert.equal(overlayHeading(shown[shown.length - 1]), heading, what);
      const retrying = { 'Waiting for the Server': 'Trying again in a few seconds...', 'Connection Lost': 'Attempting to reconnect...' };
      if (shown.at(-1).status === 0) assert.equal(retryingLine(shown.at(-1)), retrying[heading], what);
      for (const state of shown) {
        assert.ok(overlayHeading(state) !== 'Connection Lost' || state.text === 'Server unreachable', `${what}: ${state.text}`);
      }
    } finally {
      world.end();
    }
  }
});
