// The README's nginx configuration, taken from the README as it stands, in
// front of a web_app_host listing 100 destinations (the longest update
// requests), serving https with a certificate made here: a browser that
// knows the encoder only by the proxy's public name, this machine's host
// name, loads the web application and the frame interface and gets its
// updates over a wss WebSocket; eight tabs, more than the live connections of
// the proxy's one address, all show live values; and neither a page of
// another site nor another site's name pointed at the proxy can change a
// setting or read the key through it; and every interface comes back by
// itself after the server restarts behind it, a group clicked meanwhile
// opening, in Chromium, in Firefox and in WebKit.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import dns from 'node:dns/promises';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fetchAsClient, freePort, launchBrowser, openPage, startHost, until, watchedPage } from './browser_session.mjs';
import { chooseGroup, clickGroup, frameAt, frameIn, frameWith, groupSession } from './frame_menu.mjs';
import { firefoxPath, launchFirefox } from './firefox_session.mjs';
import { launchWebKit, webkitDriverPath } from './webkit_session.mjs';
import { checkOtherSite, OtherSite, WHITELIST } from './other_site_attack.mjs';
import { graphsMove } from './webapp_checks.mjs';
import { releaseAll } from '../release.mjs';

// The encoder serves only its own names: the proxy is named after this machine.
const PUBLIC_NAME = os.hostname();
const OTHER_SITE = 'evil.example';
const README = new URL('../../../README.md', import.meta.url);

// The indented block of the README that holds the proxy's configuration.
function readmeSnippet() {
  const blocks = fs.readFileSync(README, 'utf8').split(/\n(?! {4})/);
  const block = blocks.find((b) => b.includes('proxy_pass'));
  assert.ok(block, 'the README shows an nginx configuration');
  return block.split('\n').filter((line) => line.startsWith('    ')).join('\n');
}

// A self-signed certificate for the public name, made for this run.
function makeCertificate(folder) {
  const certificate = path.join(folder, 'site.pem');
  const key = path.join(folder, 'site.key');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', `/CN=${PUBLIC_NAME}`,
    '-addext', `subjectAltName=DNS:${PUBLIC_NAME}`, '-keyout', key, '-out', certificate], { stdio: 'ignore' });
  return { certificate, key };
}

// The snippet with the test's ports and certificate in place of the README's,
// listening at each of addresses.
function proxyConfiguration(folder, addresses, proxyPort, serverPort) {
  const snippet = readmeSnippet();
  const texts = ['listen 443 ssl;', 'http://127.0.0.1:8080;', 'Host 127.0.0.1:8080;', '/etc/ssl/certs/encoder.example.com.pem',
    '/etc/ssl/private/encoder.example.com.key'];
  for (const text of texts) assert.ok(snippet.includes(text), `the README's configuration has "${text}"`);
  const own = snippet.replace('listen 443 ssl;', addresses.map((address) => `listen ${address}:${proxyPort} ssl;`).join(' '))
    .replaceAll('127.0.0.1:8080', `127.0.0.1:${serverPort}`)
    .replace('/etc/ssl/certs/encoder.example.com.pem', path.join(folder, 'site.pem'))
    .replace('/etc/ssl/private/encoder.example.com.key', path.join(folder, 'site.key'));
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `${t}_temp_path ${folder}/${t};`).join('\n');
  return `daemon off;\nmaster_process off;\npid ${folder}/nginx.pid;\nerror_log ${folder}/error.log;\n`
    + `events { worker_connections 256; }\nhttp {\naccess_log off;\n${temp}\n${own}\n}\n`;
}

async function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Where the proxy listens: 127.0.0.1, where Chromium and Firefox are told
// the public name is, and where it really is for WebKit, which takes no such word.
async function proxyAddresses() {
  const found = webkitDriverPath ? await dns.lookup(PUBLIC_NAME, { all: true }) : [];
  return [...new Set(['127.0.0.1', ...found.map(({ address, family }) => (family === 6 ? `[${address}]` : address))])];
}

// nginx on a port that was free a moment ago; another tries when someone took it in between.
async function startProxy(folder, addresses, serverPort) {
  for (let attempt = 0; ; ++attempt) {
    const port = await freePort();
    fs.writeFileSync(path.join(folder, 'nginx.conf'), proxyConfiguration(folder, addresses, port, serverPort));
    const child = spawn(process.env.TARVO_NGINX, ['-p', folder, '-c', path.join(folder, 'nginx.conf'), '-e', path.join(folder, 'error.log')],
      { stdio: 'ignore' });
    const exited = new Promise((resolve) => child.once('exit', () => resolve(true)));
    const up = await until(async () => (await answers(port)) || (child.exitCode !== null) || child.signalCode !== null, 'nginx', 60000);
    if (up && child.exitCode === null && child.signalCode === null) {
      return { port, stop: async () => { child.kill('SIGTERM'); await exited; } };
    }
    const log = fs.readFileSync(path.join(folder, 'error.log'), 'utf8');
    if (attempt === 4 || !log.includes('Address already in use')) throw new Error(`nginx did not start:\n${log}`);
  }
}

let server;
let proxy;
let browser;
let base;
const site = new OtherSite();
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-nginx-'));

before(async () => {
  makeCertificate(folder);
  server = await startHost();
  const outputs = encodeURIComponent(JSON.stringify({ 6998: { new_value: '100' } }));
  assert.match(await (await fetchAsClient(`http://127.0.0.1:${server.port}/json-1/${outputs}`)).text(), /"value": "100"/);
  proxy = await startProxy(folder, await proxyAddresses(), server.port);
  base = `https://${PUBLIC_NAME}:${proxy.port}`;
  await site.start();
  browser = await launchBrowser([`--host-resolver-rules=MAP ${PUBLIC_NAME} 127.0.0.1,MAP ${OTHER_SITE} 127.0.0.1`,
    '--ignore-certificate-errors']);
});

after(() => releaseAll(() => browser?.close(), () => site.close(), () => proxy?.stop(), () => server?.stop(),
  () => fs.rmSync(folder, { recursive: true, force: true })));

test('the web application loads through the proxy and updates over its wss WebSocket', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const received = [];
  const sockets = [];
  page.on('websocket', (socket) => {
    sockets.push(socket.url());
    socket.on('framereceived', (frame) => received.push(frame));
  });
  await page.goto(`${base}/stream`);
  await page.waitForSelector('.tv-page');
  await until(() => received.length > 2, 'updates over the WebSocket');
  assert.ok(sockets.every((url) => url.startsWith(`wss://${PUBLIC_NAME}:${proxy.port}/`)), sockets.join(' '));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the frame interface loads through the proxy with every frame', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const failed = [];
  page.on('response', (r) => { if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) failed.push(`${r.status()} ${r.url()}`); });
  await page.goto(`${base}/st`);
  const frame = (ending) => page.frames().find((f) => new URL(f.url()).pathname.startsWith(ending));
  await until(() => frame('/left/') && frame('/html/Orvane/white.html') && frame('/empty/'), 'the three frames');
  await page.waitForLoadState('load');
  assert.deepEqual(failed, []);
  assert.deepEqual(problems, []);
  await page.close();
});

// One setting as the server's JSON channel reports it, asked by a plain client behind the proxy.
async function setting(id) {
  const reply = await fetchAsClient(`http://127.0.0.1:${server.port}/json-1/${encodeURIComponent(JSON.stringify({ [id]: {} }))}`);
  return JSON.parse((await reply.text()).split('\n')[0])[id];
}

test('a page of another site neither changes a setting nor reads the key through the proxy', async () => {
  await checkOtherSite({
    context: browser.context, site, siteOrigin: `http://${OTHER_SITE}:${site.port}`, target: base, setting,
    expectFetchMetadata: true,
  });
});

test('eight tabs through the proxy all show live values, the last two by polling', async () => {
  const failed = [];
  const polling = new Set();
  const pages = [];
  for (let tab = 0; tab < 8; ++tab) {
    const { page } = await openPage(browser.context, `${base}/stream`);
    page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url().slice(0, 80)}`); });
    page.on('request', (r) => { if (r.method() === 'POST' && r.url().length > 8192) polling.add(tab); });
    pages.push(page);
  }
  for (const page of pages) {
    await graphsMove(page, 60000);
    await page.waitForSelector('.tv-overlay', { state: 'detached', timeout: 60000 });
  }
  assert.deepEqual(failed, []);
  // Six tabs at most hold a WebSocket; the others poll with requests longer than nginx's default head buffers.
  assert.ok(polling.size >= 2, `${polling.size} tabs polled`);
  await Promise.all(pages.map((page) => page.close()));
});

// DNS rebinding through the proxy: another site's name, pointed at the
// proxy, whose certificate the browser is told to accept. The site's own
// requests are then same-origin to the browser; the name is what tells them.
test('another site\'s name pointed at the proxy reads no key and changes nothing', async () => {
  const { page } = await watchedPage(browser.context);
  const rebound = `https://${OTHER_SITE}:${proxy.port}`;
  const first = await page.goto(`${rebound}/`);
  assert.notEqual(first.status(), 200);
  const read = await page.evaluate(async (keyRequest) => {
    const replies = [];
    for (const path of ['/objects.js?-1', keyRequest]) {
      const reply = await fetch(path);
      replies.push({ status: reply.status, text: await reply.text().catch(() => '') });
    }
    return replies;
  }, `/json-1/${encodeURIComponent(JSON.stringify({ 5350: {}, [WHITELIST]: { new_value: '0.0.0.0/9' } }))}`);
  // The refusal page shows the refused path, the key's id in it: only a
  // widget text would be the key itself.
  for (const { status, text } of read) {
    assert.notEqual(status, 200, text.slice(0, 200));
    assert.doesNotMatch(text, /widget/i, text.slice(0, 200));
  }
  assert.notEqual((await setting(WHITELIST)).value, '0.0.0.0/9');
  await page.close();
});

// While the server is away the proxy answers for it with "502 Bad Gateway",
// a page of the proxy's own origin: the web application, a frame interface
// left alone and one whose menu was clicked meanwhile all come back by
// themselves, on new sessions, once the server answers.
test('every interface comes back by itself after the server restarts behind the proxy', async () => {
  const webapp = await openPage(browser.context, `${base}/stream`);
  const alone = await watchedPage(browser.context);
  await alone.page.goto(`${base}/st`);
  const session = (page) => frameAt(page, '/right/')?.evaluate(() => window.GUI_INDEX).catch(() => undefined);
  await chooseGroup(alone.page, '11030');
  const before = await session(alone.page);
  const clicked = await watchedPage(browser.context);
  await clicked.page.goto(`${base}/st`);
  const link = 'a[href^="../left/11030?"]';
  const menu = await until(async () => {
    const frame = frameAt(clicked.page, '/left/');
    return frame && (await frame.$(link).catch(() => null)) && frame;
  }, 'the menu');

  await server.stop();
  await menu.click(link, { noWaitAfter: true });
  const badGateway = async (frame) => frame && /Bad Gateway/.test(await frame.content().catch(() => ''));
  await until(async () => (await badGateway(frameAt(clicked.page, '/right/11030'))) && badGateway(frameAt(clicked.page, '/left/11030')),
    'the proxy\'s page in both frames');
  await until(() => alone.problems.includes('dialog: Connection is lost'), 'the connection lost', 60000);
  await webapp.page.waitForSelector('.tv-overlay');
  const reloaded = webapp.page.waitForEvent('load', { timeout: 60000 });
  await server.start();

  await reloaded;
  await webapp.page.waitForSelector('.tv-page');
  await webapp.page.waitForSelector('.tv-overlay', { state: 'detached' });
  await until(async () => {
    const now = await session(alone.page);
    return now !== undefined && now !== before;
  }, 'the frame interface left alone on a new session', 30000);
  await groupSession(clicked.page, '11030', { timeoutMs: 30000 });
  for (const { problems } of [webapp, alone, clicked]) assert.ok(!problems.some((p) => p.startsWith('dialog: HTTP status')), problems.join('\n'));
  await Promise.all([webapp, alone, clicked].map(({ page }) => page.close()));
});

// Behind the proxy, a frame-interface tab that polls (as tabs beyond the
// proxy's six live connections do) meets nginx's 502 at once when the
// encoder goes away: each failed request waits before the next, as a
// WebSocket does, so "Connection is lost" comes only after ten such pauses,
// and the tab comes back by itself once the encoder is there again.
test('a polling frame tab behind the proxy says the connection is lost no sooner than 8 s after the encoder went away', async () => {
  const { page, problems } = await watchedPage(browser.context);
  await page.routeWebSocket(/websocket/, (socket) => socket.close({ code: 4000, reason: 'refused by the test' }));
  const posts = [];
  page.on('response', (response) => { if (response.request().method() === 'POST') posts.push(response.status()); });
  await page.goto(`${base}/st`);
  const settings = await chooseGroup(page, '11030');
  const before = await settings.evaluate(() => window.GUI_INDEX);
  await until(() => posts.includes(200), 'updates over HTTP');
  const gone = Date.now();
  await server.stop();
  await until(() => problems.includes('dialog: Connection is lost'), 'the connection lost', 60000);
  const lost = Date.now() - gone;
  assert.ok(lost >= 8000, `"Connection is lost" ${lost} ms after the encoder went away`);
  assert.ok(posts.filter((status) => status === 502).length <= 10, posts.join(' '));
  await server.start();
  await until(async () => {
    const now = await frameAt(page, '/right/11030,')?.evaluate(() => window.GUI_INDEX).catch(() => undefined);
    return now !== undefined && now !== before;
  }, 'the group shown with a new session', 30000);
  assert.ok(!problems.some((p) => p.startsWith('dialog: HTTP status')), problems.join('\n'));
  await page.close();
});

// How long the server is away in the checks below: longer than a settings
// page takes to say that the connection is lost, which no page may say.
const OUTAGE_MS = 12000;

// A frame set in page (Playwright's, puppeteer's or WebKit's), from origin,
// showing a group, whose menu is clicked (each group of clicks in turn)
// while the server is away. Where away is given, both frames are seen to
// hold an error page (away tells it in a frame): behind the proxy its "502
// Bad Gateway", a page of the interface's own origin, told by what it holds
// and not by the status the browser says it was answered with (Safari says
// none). Once the server is back, both frames hold the group clicked last on
// a new session. The time from the server's return until its page holds it,
// by the page's own clock: the test's own asking (a WebDriver command per
// frame, seconds apiece on a loaded machine) is no part of it, so it is only
// guarded.
async function clickedWhileAway(page, { origin = base, away = proxyPage, clicks = ['10184'] } = {}) {
  await page.goto(`${origin}/st`);
  await clickGroup(await frameWith(page, '/left/', 'a[href^="../left/11030?"]', 'the menu'), '11030');
  const before = await groupSession(page, '11030');
  const menu = await frameWith(page, `/left/11030?${before}`, 'a[href^="../left/10184?"]', 'the menu of 11030');
  await server.stop();
  const stopped = Date.now();
  for (const group of clicks) await clickGroup(menu, group);
  const failed = async (part) => {
    const frame = await frameIn(page, part);
    return frame && away(frame).catch(() => false);
  };
  if (away) await until(async () => (await failed(`/left/${clicks[0]}?`)) && failed(`/right/${clicks[0]},`), 'an error page in both frames');
  await new Promise((resolve) => setTimeout(resolve, stopped + OUTAGE_MS - Date.now()));
  await server.start();
  const back = Date.now();
  const last = clicks.at(-1);
  const renewed = await groupSession(page, last, { not: before, timeoutMs: 60000 });
  // The page's scripts, the widget script among them, have run by its DOMContentLoaded.
  const opened = await (await frameIn(page, `/right/${last},`)).evaluate(() => {
    const [navigation] = performance.getEntriesByType('navigation');
    return performance.timeOrigin + (navigation?.domContentLoadedEventEnd || performance.now());
  });
  const live = opened - back;
  await frameWith(page, `/left/${last}?${renewed}`, 'a[href^="../left/"]', 'the menu of the group clicked on the new session');
  const width = new RegExp(`/right/${last},(\\d+)`).exec((await frameIn(page, `/right/${last},`)).url())[1];
  assert.ok(Number(width) > 0, `the page opened ${width} wide`);
  return live;
}

const proxyPage = async (frame) => /Bad Gateway/.test(await frame.content());

test('a group clicked while the server is away opens once it is back in Chromium, without a page\'s status', async () => {
  const { page, problems } = await watchedPage(browser.context);
  await page.addInitScript(() => { delete PerformanceResourceTiming.prototype.responseStatus; });
  const live = await clickedWhileAway(page);
  assert.ok(live < 10000, `${live} ms`);
  assert.equal(await frameAt(page, '/right/').evaluate(() => performance.getEntriesByType('navigation')[0].responseStatus), undefined);
  assert.ok(!problems.some((p) => p.startsWith('dialog:')), problems.join('\n'));
  await page.close();
});

// Firefox also fires no load event for its own error page, which it shows
// at the server's own address while the server is away.
test('a group clicked while the server is away opens once it is back in Firefox', { skip: !firefoxPath && 'no Firefox' }, async () => {
  const firefox = await launchFirefox({ 'network.dns.forceResolve': '127.0.0.1' });
  try {
    const behindProxy = await clickedWhileAway(await firefox.newPage());
    assert.ok(behindProxy < 10000, `${behindProxy} ms behind the proxy`);
    const ownAddress = await clickedWhileAway(await firefox.newPage(), {
      origin: `http://127.0.0.1:${server.port}`, away: async (frame) => frame.url().startsWith('about:neterror'),
    });
    assert.ok(ownAddress < 10000, `${ownAddress} ms at the server's own address`);
  } finally {
    await firefox.close();
  }
});

// WebKit shows no page for a load that found no server: at the server's own
// address both frames keep the pages they held, and the menu takes a second
// click, whose group is the one to open.
test('a group clicked while the server is away opens once it is back in WebKit', { skip: !webkitDriverPath && 'no WebKit' }, async () => {
  const webkit = await launchWebKit();
  try {
    for (const [where, options] of [['behind the proxy', {}],
      ['at the server\'s own address', { origin: `http://127.0.0.1:${server.port}`, away: null, clicks: ['10188', '10184'] }]]) {
      const page = await webkit.newPage();
      const live = await clickedWhileAway(page, options);
      assert.ok(live < 10000, `${live} ms ${where}`);
      assert.deepEqual(page.problems, [], where);
      await page.close();
    }
  } finally {
    await webkit.close();
  }
});

// WebKit after a restart of the server behind the proxy: a frame interface
// left alone says "Connection is lost" and, once the server is back, "Your
// session has expired" (each answered as a person answers it), then shows
// its group on a new session; the web application shows its overlay and
// comes back by itself.
test('every interface comes back by itself after the server restarts behind the proxy, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, async () => {
    const webkit = await launchWebKit();
    // The page's alerts once it has been asked something (an open alert is answered then).
    const alerts = async (page) => {
      await page.frames();
      return page.problems.filter((p) => p.startsWith('dialog: ')).map((p) => p.slice(8));
    };
    try {
      const alone = await webkit.newPage();
      await alone.goto(`${base}/st`);
      await clickGroup(await frameWith(alone, '/left/', 'a[href^="../left/11030?"]', 'the menu'), '11030');
      const before = await groupSession(alone, '11030');
      await server.stop();
      await until(async () => (await alerts(alone)).includes('Connection is lost'), 'the connection lost', 60000);
      await server.start();
      await groupSession(alone, '11030', { not: before, timeoutMs: 30000 });
      assert.deepEqual(await alerts(alone), ['Connection is lost', 'Your session has expired']);
      await alone.close();

      const webapp = await webkit.newPage();
      await webapp.goto(`${base}/stream`);
      const [tab] = await webapp.frames();
      const shows = (selector) => tab.evaluate((s) => document.querySelector(s) !== null, selector).catch(() => false);
      await until(() => shows('.tv-page'), 'the web application');
      await server.stop();
      await until(() => shows('.tv-overlay'), 'the overlay', 30000);
      await server.start();
      await until(async () => (await shows('.tv-page')) && !(await shows('.tv-overlay')), 'the web application back', 60000);
      assert.deepEqual(webapp.problems, []);
      await webapp.close();
    } finally {
      await webkit.close();
    }
  });
