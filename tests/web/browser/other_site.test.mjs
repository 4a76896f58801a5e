// A page of another web site, on another origin than the server's, against
// the server at a loopback address (where Chromium marks the requests
// same-site) and at an address of another interface over plain http (where
// Chromium sends no Sec-Fetch-* and no-referrer requests carry neither
// Origin nor Referer). There, pages that another site loads by the hundred
// leave the operator's sessions and frame group as they were.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import os from 'node:os';
import { after, before, test } from 'node:test';
import { fetchAsClient, hostForTests, openPage, watchedPage } from './browser_session.mjs';
import { chooseGroup, frameAt } from './frame_menu.mjs';
import { checkOtherSite, OtherSite } from './other_site_attack.mjs';

const host = hostForTests();
const site = new OtherSite();
before(() => site.start());
after(() => site.close());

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

after(() => {
  if (dummyInterface) execFileSync('ip', ['link', 'del', dummyInterface]);
});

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

test('a page on another port of this host, the server at loopback, changes and reads nothing', async () => {
  await checkOtherSite({
    context: host.browser.context, site, siteOrigin: `http://localhost:${site.port}`,
    target: `http://localhost:${host.server.port}`, setting, expectFetchMetadata: true,
  });
});

// Runs check(address, target) with the server reached at an address of
// another interface over plain http; skips the test where there is none.
async function atOtherInterface(t, check) {
  const address = otherAddress();
  if (!address) {
    t.skip('no address on another interface, and no root to add one');
    return;
  }
  const relay = await relayAt(address);
  try {
    await check(address, `http://${address}:${relay.address().port}`);
  } finally {
    relay.close();
  }
}

test('a page on another origin, the server at another interface over http, changes and reads nothing', (t) =>
  atOtherInterface(t, (address, target) => checkOtherSite({
    context: host.browser.context, site, siteOrigin: `http://${address}:${site.port}`,
    target, setting, expectFetchMetadata: false,
  })));

// A page of another site that asks for "/st" and "/left/<group>" of the
// target count times each, as its images or frames would (without Origin,
// with its own Referer); window.settled counts the answered requests.
function burstPage(target, count) {
  return `<!DOCTYPE html><html><body><script>
var settled = 0;
for (let i = 0; i < ${count}; ++i) {
  for (const path of ['/st', '/left/10188']) {
    fetch('${target}' + path, { mode: 'no-cors', cache: 'no-store' }).finally(() => { settled++; });
  }
}
</script></body></html>`;
}

test('bursts of pages from another site at another interface end no session and select no group', (t) =>
  atOtherInterface(t, async (address, target) => {
    const { context } = host.browser;
    const opened = [];
    try {
      const app = await openPage(context, `${target}/`);
      opened.push(app.page);
      const appSession = await app.page.evaluate(() => window.GUI_INDEX);
      const frames = (await watchedPage(context)).page;
      opened.push(frames);
      await frames.goto(`${target}/st`);
      await chooseGroup(frames, '11030');
      const framesSession = new URL(frameAt(frames, '/left/11030?').url()).search.slice(1);
      const menuText = async () => (await fetchAsClient(`${target}/left/`)).text();
      const selected = await menuText();
      const live = async (session) => (await fetchAsClient(`${target}/update${session}/`)).status;

      for (const count of [13, 100]) {
        site.page = burstPage(target, count);
        const other = await context.newPage();
        await other.goto(`http://${address}:${site.port}/`);
        await other.waitForFunction((n) => window.settled === n, 2 * count, { timeout: 60000 });
        await other.close();
        assert.equal(await menuText(), selected, `the group after ${count} of each`);
        assert.equal(await live(appSession), 200, `the web app's session after ${count} of each`);
        assert.equal(await live(framesSession), 200, `the frame interface's session after ${count} of each`);
      }
      assert.equal(await app.page.$('text=Renew session'), null);
      assert.deepEqual(app.problems, []);
    } finally {
      for (const page of opened) await page.close();
    }
  }));
