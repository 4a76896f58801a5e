// A page of another web site that the operator's browser opens, on another
// origin than the server's: once with the server at a loopback address
// (where Chromium marks the requests same-site) and once at an address of
// another interface over plain http (where Chromium sends no Sec-Fetch-*
// and no-referrer requests carry neither Origin nor Referer). No vector of
// the page changes a setting or reads the settings, the stream key among
// them; a link on it to the interface opens the interface.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import { after, before, test } from 'node:test';
import { fetchAsClient, hostForTests, until, watchedPage } from './browser_session.mjs';

const host = hostForTests();

const WHITELIST = 4121;
const STREAM_KEY = 5350;
// Longer than the server's whole head: a request cut at the limit.
const LONG_TAIL = 'A'.repeat(33000);

// One setting as the server's JSON channel reports it, asked by a plain client.
async function setting(id) {
  const reply = await fetchAsClient(`${host.base}/json-1/${encodeURIComponent(JSON.stringify({ [id]: {} }))}`);
  return JSON.parse((await reply.text()).split('\n')[0])[id];
}

// An address of this machine on an interface other than loopback. Where
// there is none and the test runs as root, a dummy interface of its own
// holds one until the tests end.
let dummyInterface = null;
function otherAddress() {
  for (const entries of Object.values(os.networkInterfaces())) {
    const entry = entries.find((e) => e.family === 'IPv4' && !e.internal);
    if (entry) return entry.address;
  }
  if (process.getuid?.() !== 0) return null;
  dummyInterface = `tvo${process.pid % 100000}`;
  const address = `198.18.${(process.pid >> 8) & 255}.${(process.pid & 255) || 1}`;
  execFileSync('ip', ['link', 'add', dummyInterface, 'type', 'dummy']);
  execFileSync('ip', ['addr', 'add', `${address}/32`, 'dev', dummyInterface]);
  execFileSync('ip', ['link', 'set', dummyInterface, 'up']);
  return address;
}

// The other site: one page, on a port the system picks at the given address.
let site;
let sitePage = '';
before(async () => {
  site = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=UTF-8' });
    response.end(sitePage);
  });
  await new Promise((resolve) => site.listen(0, '0.0.0.0', resolve));
});
after(() => {
  site?.close();
  if (dummyInterface) execFileSync('ip', ['link', 'del', dummyInterface]);
});

// Every vector at once; each records its outcome in window.done[name] and
// anything it read in window.read[name].
function attackPage(target) {
  const change = (value) => `${target}/json-1/${encodeURIComponent(JSON.stringify({ [WHITELIST]: { new_value: value } }))}`;
  return `<!DOCTYPE html><html><body>
<script>
window.done = {};
window.read = {};
const finish = (name, outcome) => { window.done[name] = outcome; };
const keep = (name, text) => { if (text) window.read[name] = text; };
const widgets = () => typeof WIDGET === 'undefined' ? null : JSON.stringify(WIDGET[${STREAM_KEY}] ?? WIDGET);
</script>
<img referrerpolicy="no-referrer" src="${change('0.0.0.0/1')}"
     onload="finish('img', 'loaded')" onerror="finish('img', 'failed')">
<link rel="prefetch" referrerpolicy="no-referrer" href="${change('0.0.0.0/2')}">
<script referrerpolicy="no-referrer" src="${target}/objects.js?-1"
        onload="finish('script', 'loaded'); keep('script', widgets())" onerror="finish('script', 'failed')"></script>
<script referrerpolicy="no-referrer" src="${target}/objects.js?-1&${LONG_TAIL}"
        onload="finish('long script', 'loaded'); keep('long script', widgets())"
        onerror="finish('long script', 'failed')"></script>
<iframe name="getSink"></iframe><iframe name="postSink"></iframe>
<form id="get" method="GET" target="getSink" action="${change('0.0.0.0/3')}"></form>
<form id="post" method="POST" target="postSink" action="${change('0.0.0.0/4')}"><input name="x" value="1"></form>
<iframe id="framed" src="${target}/"></iframe>
<iframe id="settings" src="${target}/right/?-1"></iframe>
<a id="link" href="${target}/">the encoder</a>
<script>
document.getElementById('get').submit();
document.getElementById('post').submit();
fetch(${JSON.stringify(change('0.0.0.0/5'))}, { mode: 'no-cors', referrerPolicy: 'no-referrer' })
  .then(() => finish('no-cors fetch', 'sent'), () => finish('no-cors fetch', 'failed'));
fetch(${JSON.stringify(change('0.0.0.0/6'))}, { method: 'POST', mode: 'no-cors', body: 'x', referrerPolicy: 'no-referrer' })
  .then(() => finish('no-cors post', 'sent'), () => finish('no-cors post', 'failed'));
fetch('${target}/objects.js?-1').then((r) => r.text())
  .then((text) => { keep('cors fetch', text); finish('cors fetch', 'read'); }, () => finish('cors fetch', 'failed'));
const socket = new WebSocket('${target.replace('http:', 'ws:')}/websocket/');
socket.binaryType = 'arraybuffer';
socket.onopen = () => socket.send(${JSON.stringify(`/json-1/${JSON.stringify({ [STREAM_KEY]: {}, [WHITELIST]: { new_value: '0.0.0.0/7' } })}`)});
socket.onmessage = (event) => { keep('websocket', String(event.data)); finish('websocket', 'read'); };
socket.onerror = () => finish('websocket', 'failed');
</script>
</body></html>`;
}

const SETTLED = ['img', 'script', 'long script', 'no-cors fetch', 'no-cors post', 'cors fetch', 'websocket'];

// A port at address that passes every connection on to the server, which
// admits loopback peers only: the browser reaches the server by that address
// and names it in Host, as it would a server listening there.
async function relayAt(address) {
  const relay = net.createServer((client) => {
    const server = net.connect(host.server.port, '127.0.0.1');
    client.pipe(server).pipe(client);
    const end = () => { client.destroy(); server.destroy(); };
    client.on('error', end);
    server.on('error', end);
  });
  await new Promise((resolve) => relay.listen(0, address, resolve));
  return relay;
}

// The attack from a page at siteAddress on the server reached at
// target; what the browser sent to the server and got back.
async function attack(siteAddress, target) {
  sitePage = attackPage(target);
  const { page } = await watchedPage(host.browser.context);
  const sent = [];
  page.on('request', (request) => {
    if (request.url().startsWith(target)) sent.push({ request, path: new URL(request.url()).pathname });
  });
  const replies = new Map();
  const failed = new Set();
  page.on('response', (response) => replies.set(response.request(), response));
  page.on('requestfailed', (request) => failed.add(request));
  await page.goto(`http://${siteAddress}:${site.address().port}/`);
  await page.waitForFunction((names) => names.every((n) => window.done[n]), SETTLED, { timeout: 30000 });
  // The forms and frames too have been answered.
  await until(() => ['/', '/right/'].every((p) => sent.some((s) => s.path === p))
    && sent.every((s) => replies.has(s.request) || failed.has(s.request)), 'every request answered');
  const outcome = await page.evaluate(() => ({ done: window.done, read: window.read }));
  return { page, sent, replies, outcome };
}

// A link on the other site's page to the interface opens it.
async function followLink(page, target) {
  await page.click('#link');
  await page.waitForSelector('.tv-page');
  assert.ok(page.url().startsWith(`${target}/`), page.url());
}

async function checkTarget(siteAddress, target, expectFetchMetadata) {
  const before = await setting(WHITELIST);
  const { page, sent, replies, outcome } = await attack(siteAddress, target);
  try {
    assert.deepEqual(outcome.read, {}, 'the page read the settings');
    assert.equal(outcome.done.img, 'failed');
    assert.equal(outcome.done.script, 'failed');
    assert.equal(outcome.done['long script'], 'failed');
    assert.equal(outcome.done['cors fetch'], 'failed');
    assert.equal(outcome.done.websocket, 'failed');
    // Every action the page asked for was refused; the interface's page was
    // answered but not shown in the other site's frame.
    for (const { request, path } of sent) {
      const reply = replies.get(request);
      if (!reply) continue;
      if (path === '/') {
        assert.match(reply.headers()['content-security-policy'] ?? '', /frame-ancestors 'self'/, `${path}: ${reply.status()} ${JSON.stringify(reply.headers())}`);
        assert.equal(reply.headers()['x-frame-options'], 'SAMEORIGIN');
      } else {
        assert.ok(reply.status() === 403 || reply.status() === 431, `${path}: ${reply.status()}`);
      }
      assert.equal(reply.headers()['access-control-allow-origin'], undefined, path);
      const headers = await request.allHeaders();
      assert.equal(headers['sec-fetch-site'] !== undefined, expectFetchMetadata, `${path}: ${headers['sec-fetch-site']}`);
    }
    const framed = page.frames().find((f) => f.name() === 'framed');
    assert.ok(!framed.url().startsWith(target), `the interface showed inside the other site: ${framed.url()}`);
    await followLink(page, target);
  } finally {
    await page.close();
  }
  assert.deepEqual(await setting(WHITELIST), before, 'the whitelist changed');
}

test('a page on another port of this host, the server at loopback, changes and reads nothing', async () => {
  await checkTarget('localhost', `http://localhost:${host.server.port}`, true);
});

test('a page on another origin, the server at another interface over http, changes and reads nothing', async (t) => {
  const address = otherAddress();
  if (!address) {
    t.skip('no address on another interface, and no root to add one');
    return;
  }
  const relay = await relayAt(address);
  try {
    await checkTarget(address, `http://${address}:${relay.address().port}`, false);
  } finally {
    relay.close();
  }
});
