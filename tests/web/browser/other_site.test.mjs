// A page of another web site, on another origin than the server's, against
// the server at a loopback address (where Chromium marks the requests
// same-site) and at an address of another interface over plain http (where
// Chromium sends no Sec-Fetch-* and no-referrer requests carry neither
// Origin nor Referer).
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import os from 'node:os';
import { after, before, test } from 'node:test';
import { fetchAsClient, hostForTests } from './browser_session.mjs';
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

test('a page on another origin, the server at another interface over http, changes and reads nothing', async (t) => {
  const address = otherAddress();
  if (!address) {
    t.skip('no address on another interface, and no root to add one');
    return;
  }
  const relay = await relayAt(address);
  try {
    await checkOtherSite({
      context: host.browser.context, site, siteOrigin: `http://${address}:${site.port}`,
      target: `http://${address}:${relay.address().port}`, setting, expectFetchMetadata: false,
    });
  } finally {
    relay.close();
  }
});
