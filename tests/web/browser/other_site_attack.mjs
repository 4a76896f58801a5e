// A page of another web site that the operator's browser opens, and what
// it tries against the server at a target origin: an image, a prefetch,
// scripts (one whose URL is longer than the server's whole head), GET and
// POST forms, no-cors and CORS fetches, a WebSocket and frames. None may
// change a setting or read the settings, the stream key among them, and a
// link on the page to the interface opens the interface.
import assert from 'node:assert/strict';
import http from 'node:http';
import { until, watchedPage } from './browser_session.mjs';

export const WHITELIST = 4121;
const STREAM_KEY = 5350;
const LONG_TAIL = 'A'.repeat(33000);

// The other site: one page, on a port the system picks on every address.
export class OtherSite {
  async start() {
    this.page = '';
    this.server = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=UTF-8' });
      response.end(this.page);
    });
    await new Promise((resolve) => this.server.listen(0, '0.0.0.0', resolve));
    this.port = this.server.address().port;
  }

  close() { this.server?.close(); }
}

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
const socket = new WebSocket('${target.replace(/^http/, 'ws')}/websocket/');
socket.binaryType = 'arraybuffer';
socket.onopen = () => socket.send(${JSON.stringify(`/json-1/${JSON.stringify({ [STREAM_KEY]: {}, [WHITELIST]: { new_value: '0.0.0.0/7' } })}`)});
socket.onmessage = (event) => { keep('websocket', String(event.data)); finish('websocket', 'read'); };
socket.onerror = () => finish('websocket', 'failed');
</script>
</body></html>`;
}

const SETTLED = ['img', 'script', 'long script', 'no-cors fetch', 'no-cors post', 'cors fetch', 'websocket'];

// The headers a request went out with, or none when the browser does not
// tell them within a few seconds.
function headersAsSent(request) {
  return Promise.race([request.allHeaders(), new Promise((resolve) => { setTimeout(() => resolve({}), 5000); })]);
}

// The attack; what the browser sent to the server and got back.
async function attack(context, site, siteOrigin, target) {
  site.page = attackPage(target);
  const { page } = await watchedPage(context);
  const sent = [];
  page.on('request', (request) => {
    if (request.url().startsWith(target)) sent.push({ request, path: new URL(request.url()).pathname });
  });
  const replies = new Map();
  const failed = new Set();
  page.on('response', (response) => replies.set(response.request(), response));
  page.on('requestfailed', (request) => failed.add(request));
  await page.goto(`${siteOrigin}/`);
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

// The attack from the other site's page at siteOrigin on the server at
// target, in a page of context; setting(id) reads a setting from the server
// as a plain client. Chromium sends Sec-Fetch-* to https and loopback
// targets only: expectFetchMetadata says which kind target is.
export async function checkOtherSite({ context, site, siteOrigin, target, setting, expectFetchMetadata }) {
  const before = await setting(WHITELIST);
  const { page, sent, replies, outcome } = await attack(context, site, siteOrigin, target);
  try {
    assert.deepEqual(outcome.read, {}, 'the page read the settings');
    assert.equal(outcome.done.img, 'failed');
    assert.equal(outcome.done.script, 'failed');
    assert.equal(outcome.done['long script'], 'failed');
    assert.equal(outcome.done['cors fetch'], 'failed');
    assert.equal(outcome.done.websocket, 'failed');
    // Every action the page asked for was refused; the interface's page was
    // answered but not shown in the other site's frame.
    let sentHeadersSeen = 0;
    for (const { request, path } of sent) {
      const reply = replies.get(request);
      if (!reply) continue;
      if (path === '/') {
        assert.match(reply.headers()['content-security-policy'] ?? '', /frame-ancestors 'self'/, `${reply.status()}`);
        assert.equal(reply.headers()['x-frame-options'], 'SAMEORIGIN');
      } else {
        assert.ok(reply.status() === 403 || reply.status() === 431, `${path}: ${reply.status()}`);
      }
      assert.equal(reply.headers()['access-control-allow-origin'], undefined, path);
      // A request the browser reports with its provisional headers only (a
      // prefetch, at times: no Host among them) shows nothing of what was
      // sent, and for some of them the headers as sent never come at all.
      const headers = await headersAsSent(request);
      if (headers.host === undefined) continue;
      assert.equal(headers['sec-fetch-site'] !== undefined, expectFetchMetadata, `${path}: ${headers['sec-fetch-site']}`);
      sentHeadersSeen += 1;
    }
    assert.ok(sentHeadersSeen > 0, 'the headers as sent of no request');
    const framed = await (await page.$('#framed')).contentFrame();
    assert.ok(!framed?.url().startsWith(target), `the interface showed inside the other site: ${framed?.url()}`);
    await followLink(page, target);
  } finally {
    await page.close();
  }
  assert.deepEqual(await setting(WHITELIST), before, 'the whitelist changed');
}
