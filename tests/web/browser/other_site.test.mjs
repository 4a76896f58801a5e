// A page of another web site, on another origin than the server's, against
// the server at a loopback address (where Chromium marks the requests
// same-site) and at an address of another interface over plain http (where
// Chromium sends no Sec-Fetch-* and no-referrer requests carry neither
// Origin nor Referer). There, pages that another site loads by the hundred
// leave the operator's sessions and frame group as they were.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import { after, before, test } from 'node:test';
import { fetchAsClient, hostForTests, openPage, until, watchedPage } from './browser_session.mjs';
import { chooseGroup, frameAt } from './frame_menu.mjs';
import { checkOtherSite, OtherSite } from './other_site_attack.mjs';
import { BreakingRelay } from './breaking_relay.mjs';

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
  // The server admits loopback peers only: the browser reaches it through a
  // relay at that address, and names the address in Host, as it would a
  // server listening there.
  const relay = new BreakingRelay(host.server.port, address);
  await relay.start();
  try {
    await check(address, relay.base);
  } finally {
    await relay.stop();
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

// A tab of the frame interface whose frames have loaded and whose menu
// nobody has clicked yet; its page and what it recorded.
async function idleFrameTab(context, target) {
  const tab = await watchedPage(context);
  await tab.page.goto(`${target}/st`);
  await until(async () => {
    const menu = frameAt(tab.page, '/left/');
    return menu && (await menu.$('a[href^="../left/"]').catch(() => null));
  }, 'the menu of an idle frame interface');
  return tab;
}

// The idle tab's first click opens its settings page for its own session,
// without "Your session has expired".
async function expectIdleTabLive(idle, count) {
  const session = await frameAt(idle.page, '/left/').$eval('a[href^="../left/"]', (a) => new URL(a.href).search.slice(1));
  const settings = await chooseGroup(idle.page, '11030');
  assert.equal(String(await settings.evaluate(() => window.GUI_INDEX)), session, `the idle tab's session after ${count}`);
  assert.deepEqual(idle.problems, [], `the idle frame interface after ${count}`);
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
      const live = async (session) => (await fetchAsClient(`${target}/update${session}/`)).status;

      for (const count of [20, 100]) {
        // Over plain http its frames prove their origin by their Referer alone.
        // A new tab's menu opens on the first group, which it selects.
        const idle = await idleFrameTab(context, target);
        opened.push(idle.page);
        const selected = await menuText();
        site.page = burstPage(target, count);
        const other = await context.newPage();
        await other.goto(`http://${address}:${site.port}/`, { waitUntil: 'commit' });
        await other.waitForFunction((n) => window.settled === n, 2 * count, { timeout: 60000 });
        await other.close();
        assert.equal(await menuText(), selected, `the group after ${count} of each`);
        assert.equal(await live(appSession), 200, `the web app's session after ${count} of each`);
        assert.equal(await live(framesSession), 200, `the frame interface's session after ${count} of each`);
        await expectIdleTabLive(idle, count);
      }
      assert.equal(await app.page.$('text=Renew session'), null);
      assert.deepEqual(app.problems, []);
    } finally {
      for (const page of opened) await page.close();
    }
  }));

// At the loopback address another site reaches "/st" only as a navigation,
// in its frames (which the browser then refuses to show); the interface's
// frames prove their origin by Sec-Fetch-Site.
function frameBurstPage(target, count) {
  return `<!DOCTYPE html><html><body><script>
var settled = 0;
for (let i = 0; i < ${count}; ++i) {
  const frame = document.createElement('iframe');
  frame.onload = frame.onerror = () => { settled++; };
  frame.src = '${target}/st';
  document.body.appendChild(frame);
}
</script></body></html>`;
}

test('bursts of another site\'s frames at the loopback address end no idle frame interface\'s session', async () => {
  const { context } = host.browser;
  const target = `http://127.0.0.1:${host.server.port}`;
  for (const count of [20, 100]) {
    const idle = await idleFrameTab(context, target);
    site.page = frameBurstPage(target, count);
    const other = await context.newPage();
    await other.goto(`http://localhost:${site.port}/`, { waitUntil: 'commit' });
    await other.waitForFunction((n) => window.settled === n, count, { timeout: 60000 });
    await other.close();
    await expectIdleTabLive(idle, count);
    await idle.page.close();
  }
});

// With every session in use by its own address, a tab opened by a typed
// address over plain http has no proof of its origin in its frame set, which
// takes none; its menu frame, asked for with the proof, takes the place of
// the least recently used session as a new tab of the web app would, so the
// first click works, with no "Your session has expired".
test('a frame interface opened while its address holds every session works from the first click', (t) =>
  atOtherInterface(t, async (address, target) => {
    const inUse = [];
    for (let i = 0; i < 13; ++i) {
      const script = await (await fetchAsClient(`${target}/objects.js`)).text();
      inUse.push(/var GUI_INDEX = "(\d+)";/.exec(script)[1]);
    }
    const tab = await idleFrameTab(host.browser.context, target);
    try {
      await expectIdleTabLive(tab, 'the first click');
      const live = async (session) => (await fetchAsClient(`${target}/objects.js?${session}`)).status;
      assert.equal(await live(inUse[0]), 409, 'the tab took the place of the least recently used session');
      for (const session of inUse.slice(1)) assert.equal(await live(session), 200, `session ${session} after the tab opened`);
    } finally {
      await tab.page.close();
    }
  }));
