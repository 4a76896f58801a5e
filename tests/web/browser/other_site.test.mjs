// A page of another web site on this machine, served from another port of
// localhost, that the visitor's browser opens: an image without a referrer
// that would change a setting, and a script that would read the settings,
// the stream key among them, out of objects.js. The browser sends neither
// Origin nor Referer and marks both requests same-site; the server refuses
// them, so nothing changes and nothing is read.
import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';
import { hostForTests, watchedPage } from './browser_session.mjs';

const host = hostForTests();

const WHITELIST = 4121;
const STREAM_KEY = 5350;

// One setting as the server's JSON channel reports it, asked without a browser.
async function setting(id) {
  const reply = await fetch(`${host.base}/json-1/${encodeURIComponent(JSON.stringify({ [id]: {} }))}`);
  return JSON.parse((await reply.text()).split('\n')[0])[id];
}

// The other site: one page, on a port the system picks.
async function serveOtherSite(page) {
  const site = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=UTF-8' });
    response.end(page);
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  return site;
}

function attackPage(port) {
  const target = `http://localhost:${port}`;
  const change = JSON.stringify({ [WHITELIST]: { new_value: '0.0.0.0/0' } });
  return `<!DOCTYPE html><html><body>
<img referrerpolicy="no-referrer" src='${target}/json-1/${change}'
     onload="window.imageDone = 'loaded'" onerror="window.imageDone = 'failed'">
<script referrerpolicy="no-referrer" src="${target}/objects.js?-1"
        onload="window.scriptDone = 'loaded'" onerror="window.scriptDone = 'failed'"></script>
<script>
window.stolen = typeof WIDGET === 'undefined' ? null : JSON.stringify(WIDGET[${STREAM_KEY}] ?? WIDGET);
</script>
</body></html>`;
}

test('a page on another port of this host changes no setting and reads no key', async () => {
  const before = await setting(WHITELIST);
  const site = await serveOtherSite(attackPage(host.server.port));
  const { page } = await watchedPage(host.browser.context);
  try {
    // What the browser sent the server and what it got back, per path.
    const replies = new Map();
    page.on('response', async (response) => {
      const url = new URL(response.url());
      if (url.port === String(host.server.port)) {
        replies.set(url.pathname.split('/')[1], { status: response.status(), headers: await response.request().allHeaders() });
      }
    });
    await page.goto(`http://localhost:${site.address().port}/`);
    await page.waitForFunction(() => window.imageDone && window.scriptDone);
    assert.equal(await page.evaluate(() => window.stolen), null, 'the page read the settings');
    assert.deepEqual(await page.evaluate(() => [window.imageDone, window.scriptDone]), ['failed', 'failed']);
    for (const name of ['json-1', 'objects.js']) {
      const reply = replies.get(name);
      assert.ok(reply, `the browser asked the server for ${name}`);
      assert.equal(reply.status, 403, name);
      assert.equal(reply.headers['sec-fetch-site'], 'same-site', name);
      assert.equal(reply.headers.origin, undefined, name);
      assert.equal(reply.headers.referer, undefined, name);
    }
  } finally {
    await page.close();
    site.close();
  }
  assert.deepEqual(await setting(WHITELIST), before, 'the whitelist changed');
});
