// The web application and the frame interface in headless Chromium against
// a real server process: pages render without errors at desktop and phone
// sizes, graphs move, requests carry the user's changes, the connection
// overlay appears when the server stops and goes when it is back.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { after, before, test } from 'node:test';
import {
  config, launchBrowser, openPage as openWatchedPage, screenshotPath, ServerProcess, startHost, until, watchedPage,
} from './browser_session.mjs';
import { releaseAll } from '../release.mjs';
import { checkConnectionLostAndBack, checkEveryPage, checkGraphsMove, PAGES } from './webapp_checks.mjs';
import { chooseGroup, clickGroup, frameAt, frameIn, frameWith, groupSession } from './frame_menu.mjs';
import { firefoxPath, launchFirefox } from './firefox_session.mjs';
import { launchWebKit, webkitDriverPath } from './webkit_session.mjs';

let server;
let browser;
let base;

before(async () => {
  server = await startHost();
  base = `http://127.0.0.1:${server.port}`;
  browser = await launchBrowser();
});

after(() => releaseAll(() => browser?.close(), () => server?.stop()));

// Every update request the page sends over its WebSocket, with the socket's address.
function recordRequests(page) {
  const sent = [];
  page.on('websocket', (socket) => socket.on('framesent', (frame) => sent.push({ url: socket.url(), text: String(frame.payload) })));
  return sent;
}

const openPage = (path, viewport) => openWatchedPage(browser.context, base + path, viewport);

test('every page renders without errors at 1280x800 and 390 px wide', () => checkEveryPage(browser.context, base, 'webapp'));

test('the navigation lists the four pages and the title is the product name', async () => {
  const { page, problems } = await openPage('/', { width: 1280, height: 800 });
  const titles = (await page.$$eval('.navbar-nav .nav-link', (links) => links.map((l) => l.textContent.trim())));
  assert.deepEqual(titles, PAGES.map((p) => p[1]));
  assert.equal(new URL(page.url()).pathname, '/stream');
  assert.equal(await page.title(), await page.evaluate(() => window.WIDGET[11030].text.label[0]));
  await page.click('text=GPS');
  assert.equal(new URL(page.url()).pathname, '/gps');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the About page is one click away, names the version and fits a phone', async () => {
  const { page, problems } = await openPage('/stream', { width: 390, height: 844 });
  await page.click('a.tv-about');
  await page.waitForLoadState();
  assert.equal(await page.title(), 'About Tarvocom encoder');
  assert.match(await page.textContent('body'), /Version \d+\.\d+\.\d+/);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `the About page is ${width} px wide`);
  await page.screenshot({ path: screenshotPath('webapp_about_phone'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('advanced read-outs appear only when the user asks for them', async () => {
  const { page, problems } = await openPage('/gps', { width: 1280, height: 800 });
  assert.equal(await page.$('[data-widget="13037"]'), null);
  await page.click('label[for="tv-advanced"]');
  await page.waitForSelector('[data-widget="13037"]');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a missing interface description is reported and leaves the navigation empty', async () => {
  const { page, problems } = await watchedPage(browser.context);
  await page.route('**/layout.json', (route) => route.fulfill({ status: 404, body: 'gone' }));
  await page.goto(base + '/stream');
  await until(() => problems.some((p) => p.startsWith('dialog:')), 'the alert');
  assert.deepEqual(problems.filter((p) => p.startsWith('dialog:')),
    ['dialog: Failed to retrieve interface description. Cannot load interface.']);
  assert.equal(await page.$('.nav-link'), null);
  await page.close();
});

test('the spectrum and waveform canvases change over time', () => checkGraphsMove(browser.context, base));

test('update requests go over /websocket/ with the session, the shown widgets and the user changes', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const sent = recordRequests(page);
  await page.goto(base + '/stream');
  await page.waitForSelector('.tv-page');
  const session = await page.evaluate(() => window.GUI_INDEX);
  await until(() => sent.length > 3, 'update requests');
  assert.equal(new URL(sent[0].url).pathname, '/websocket/');
  assert.ok(sent.every((s) => s.text.startsWith(`/update${session}/`)));
  assert.match(sent.at(-1).text, /\/10251,0,\d+,\d+,[01]\//);
  assert.match(sent.at(-1).text, /\/6682,0,0,0,0\//);
  assert.match(sent.at(-1).text, /\/4016,0,0,0,0\//, 'a widget not shown now keeps its group');
  assert.equal(await page.$('#w4016'), null);

  const value = await page.$eval('#w6682', (select) => select.options[2].value);
  await page.selectOption('#w6682', value);
  const changes = () => sent.filter((s) => s.text.includes(`/6682,0,0,0,0,${value},0/`)).length;
  await until(() => changes() >= 2, 'the bit-rate change, sent until two replies were read');
  await page.waitForTimeout(500);
  assert.ok(changes() <= 3, `the change was sent ${changes()} times`);
  await page.click('[data-widget="11815"]');
  await until(() => sent.find((s) => /\/11815,0,0,0,1,[1-9]\d*\//.test(s.text)), 'the first click');
  assert.deepEqual(problems, []);
  await page.close();
});

// A reply drawn while the user types, here the page's first one, held back
// until the text is in the field, keeps the text; leaving the field sends it,
// and the server enables the button that takes the typed key into use.
test('text typed before the page\'s first reply is kept and sent', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let replies = 0;
  await page.routeWebSocket(/websocket/, (socket) => {
    const server = socket.connectToServer();
    server.onMessage(async (message) => {
      if (replies++ === 0) await held;
      socket.send(message);
    });
  });
  await page.goto(base + '/security');
  await page.waitForSelector('.tv-page');
  await page.fill('#w11286', 'abc');
  // The first reply may come in after the page is shown: it is held either way.
  await until(() => replies === 1, 'the first reply, held');
  release();
  await until(() => replies > 3, 'the replies after the first');
  assert.equal(await page.inputValue('#w11286'), 'abc');
  await page.press('#w11286', 'Tab');
  await until(() => page.isEnabled('[data-widget="11287"]'), 'the button enabled by the typed key');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the typed password and key are password fields; other texts show what is typed', async () => {
  const { page, problems } = await openPage('/security', { width: 1280, height: 800 });
  await page.waitForSelector('#w11286');
  assert.equal(await page.getAttribute('#w11284', 'type'), 'password');
  assert.equal(await page.getAttribute('#w11286', 'type'), 'password');
  await page.goto(base + '/stream');
  await page.waitForSelector('#w4317');
  assert.equal(await page.getAttribute('#w4317', 'type'), 'text');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a changed bit rate reaches the server and a new session shows it', async () => {
  const { page, problems } = await openPage('/stream', { width: 1280, height: 800 });
  const value = await page.$eval('#w6682', (select) => select.options[3].value);
  await page.selectOption('#w6682', value);
  const fresh = await openPage('/stream', { width: 1280, height: 800 });
  await until(async () => {
    await fresh.page.reload();
    await fresh.page.waitForSelector('#w6682');
    return (await fresh.page.$eval('#w6682', (select) => select.value)) === value;
  }, 'the new bit rate in a new session');
  assert.deepEqual([...problems, ...fresh.problems], []);
  await fresh.page.close();
  await page.close();
});

test('adding and removing a destination', async () => {
  const { page, problems } = await openPage('/stream', { width: 1280, height: 800 });
  const shown = page.locator('.tv-list-item:visible');
  const before = await shown.count();
  await shown.last().locator('.fa-plus').click();
  await until(async () => (await shown.count()) === before + 1, 'a new destination');
  await shown.last().locator('.fa-minus').click();
  await until(async () => (await shown.count()) === before, 'the destination removed');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a page below an instance prefix uses it for the widget script, the socket and the requests', async () => {
  const { page } = await watchedPage(browser.context);
  const scripts = [];
  page.on('request', (r) => scripts.push(new URL(r.url()).pathname));
  const sent = recordRequests(page);
  await page.goto(base + '/instance3/gps');
  await page.waitForSelector('.tv-page');
  await until(() => sent.length > 0, 'an update request');
  assert.ok(scripts.includes('/instance3/objects.js'));
  assert.ok(scripts.includes('/layout.json') && scripts.includes('/js/dynamic-min.js'));
  assert.equal(new URL(sent[0].url).pathname, '/instance3/websocket/');
  assert.match(sent[0].text, /^\/instance3\/update\d+\//);
  assert.equal(await page.textContent('.nav-link.active'), 'GPS');
  await page.close();
});

// The server refuses a WebSocket's handshake while its frame slots are
// taken: the new page polls at once, with no connection-lost overlay, and
// takes a WebSocket once one is free.
test('a refused WebSocket sends the page to HTTP POST at once, without the overlay, until one opens', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let refused = 0;
  let slotFree = false;
  const sent = [];
  await page.routeWebSocket(/websocket/, (socket) => {
    if (!slotFree) {
      refused++;
      socket.close({ code: 4000, reason: 'refused by the test' });
      return;
    }
    const server = socket.connectToServer();
    socket.onMessage((message) => { sent.push(message); server.send(message); });
    server.onMessage((message) => socket.send(message));
  });
  await page.addInitScript(() => {
    new MutationObserver(() => { if (document.querySelector('.tv-overlay')) window.tarvoOverlaySeen = true; })
      .observe(document, { childList: true, subtree: true });
  });
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(new URL(r.url()).pathname); });
  await page.goto(base + '/gps');
  await page.waitForSelector('.tv-page');
  const session = await page.evaluate(() => window.GUI_INDEX);
  await until(() => posts.length > 3, 'update requests over HTTP');
  assert.equal(refused, 1);
  assert.ok(posts.every((p) => p.startsWith(`/update${session}/`)));
  assert.equal(await page.evaluate(() => window.tarvoOverlaySeen), undefined, 'the connection-lost overlay showed');
  // A frame slot comes free; a page shown again tries at once (a page left
  // as it is, within 30 s), and polls no more once the WebSocket is open.
  slotFree = true;
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await until(() => sent.length > 0, 'an update request over a WebSocket again', 60000);
  const postsThen = posts.length;
  await until(() => sent.length > 10, 'more update requests over the WebSocket', 60000);
  assert.equal(posts.length, postsThen);
  assert.ok(sent.every((text) => String(text).startsWith(`/update${session}/`)));
  assert.deepEqual(problems, []);
  await page.close();
});

// Everything the connection-lost overlay said while the page was open.
const noteOverlayTexts = () => {
  window.tarvoOverlayTexts = [];
  new MutationObserver(() => {
    const text = document.querySelector('.tv-overlay')?.innerText;
    if (text && !window.tarvoOverlayTexts.includes(text)) window.tarvoOverlayTexts.push(text);
  }).observe(document, { childList: true, subtree: true, characterData: true });
};

// A WebSocket from a loopback address, with the proof of the page's origin,
// once its handshake is answered; it sends nothing by itself.
function openWebSocket(port, from) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1', localAddress: from });
    let head = '';
    const read = (data) => {
      head += data;
      if (!head.includes('\r\n\r\n')) return;
      socket.off('data', read);
      if (head.startsWith('HTTP/1.1 101')) resolve(socket);
      else reject(new Error(head));
    };
    socket.on('data', read);
    socket.on('error', reject);
    socket.write(`GET /websocket/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n`
      + 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n'
      + 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  });
}

// WebSocket connections from the page's address that never send a frame:
// each holds one of the address's connections at the server.
async function holdConnections(port, count) {
  const held = [];
  for (let i = 0; i < count; i++) held.push(await openWebSocket(port, '127.0.0.1'));
  return { release: () => held.forEach((socket) => socket.destroy()) };
}

// A server allowed few descriptors keeps 64 connections, half of them for
// one address: with those held open, the page's address gets the server's
// own 503 ("Too many open connections") for every new one. The page, which
// polls, says the server is busy and asks again after a pause, with no
// count-down and no reload, and goes on once the connections are let go. A
// page opened meanwhile gets the server's busy page, which asks again by
// itself, and is the application once the connections are let go.
test('the server\'s own 503 is "Server busy" and a pause, never the count-down or a reload', async () => {
  const crowded = new ServerProcess('web_app_host listening on ',
    (port) => ({ command: ['prlimit', '--nofile=384', config.host, String(port)] }));
  await crowded.start();
  let held = null;
  try {
    const { page, problems } = await watchedPage(browser.context);
    await page.routeWebSocket(/websocket/, (socket) => socket.close({ code: 4000, reason: 'refused by the test' }));
    await page.addInitScript(noteOverlayTexts);
    const posts = [];
    page.on('response', (r) => { if (r.request().method() === 'POST') posts.push(r.status()); });
    // The page's requests wait here while the connections are taken, so
    // that none of the page's own is among them.
    let passed = 0;
    let gate = Promise.resolve();
    let open = () => {};
    await page.route(/\/update\d+\//, async (route) => {
      await gate;
      passed++;
      await route.continue();
    });
    await page.goto(`http://127.0.0.1:${crowded.port}/gps`);
    await page.waitForSelector('.tv-page');
    await until(() => posts.length > 3, 'update requests over HTTP');
    await page.evaluate(() => { window.tarvoSamePage = true; });
    gate = new Promise((resolve) => { open = resolve; });
    await until(() => posts.length === passed, 'no update request at the server');
    held = await holdConnections(crowded.port, 32);
    open();
    await until(() => posts.includes(503), 'the server\'s own 503');
    const firstBusy = posts.indexOf(503);
    const opened = await watchedPage(browser.context);
    assert.equal((await opened.page.goto(`http://127.0.0.1:${crowded.port}/gps`)).status(), 503);
    assert.equal(await opened.page.title(), 'Too many open connections');
    await page.waitForTimeout(4000);
    const asked = posts.length - firstBusy;
    assert.ok(asked <= 4, `${asked} requests in the 4 s after the first 503`);
    held.release();
    await until(() => posts.slice(firstBusy).includes(200), 'a served request once the connections are let go', 15000);
    await page.waitForSelector('.tv-overlay', { state: 'detached', timeout: 15000 });
    const texts = await page.evaluate(() => window.tarvoOverlayTexts);
    assert.ok(texts.some((t) => t.includes('Server busy') && t.includes('Waiting for the Server')), texts.join(' | '));
    assert.deepEqual(texts.filter((t) => /unreachable|reconnect in|Connection Lost/.test(t)), []);
    assert.equal(await page.evaluate(() => window.tarvoSamePage), true, 'the page was loaded again');
    assert.deepEqual(problems.filter((p) => !/status of 503/.test(p)), []);
    await opened.page.waitForSelector('.tv-page', { timeout: 15000 });
    assert.deepEqual(opened.problems.filter((p) => !/status of 503/.test(p)), []);
    await Promise.all([page.close(), opened.page.close()]);
  } finally {
    held?.release();
    await crowded.stop();
  }
});

// A background tab as the browser keeps one: hidden, and drawing no frames,
// so that its update loop sends nothing. window.tarvoSetHidden switches it.
const backgroundTab = () => {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { get: () => (hidden ? 'hidden' : 'visible') });
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (draw) => frame(function held(time) { return hidden ? frame(held) : draw(time); });
  window.tarvoSetHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event('visibilitychange'));
  };
};

// A request with the proof of the page's origin, from a loopback address
// that plays another computer; the answer's body.
function askFrom(port, from, method, path) {
  return new Promise((resolve, reject) => {
    const request = http.request({ port, host: '127.0.0.1', localAddress: from, method, path,
      headers: { Origin: `http://127.0.0.1:${port}` } }, (reply) => {
      let body = '';
      reply.on('data', (d) => { body += d; });
      reply.on('end', () => resolve(body));
    });
    request.on('error', reject);
    request.end();
  });
}

const sessionFrom = async (port, from) => /var GUI_INDEX = "(\d+)";/.exec(await askFrom(port, from, 'GET', '/objects.js'))[1];

// A WebSocket from a loopback address that sends one request, and with it
// takes a frame slot, which it then holds.
async function frameConnection(port, from) {
  const socket = await openWebSocket(port, from);
  // A masked text frame, its mask all zeros.
  const request = Buffer.from('/update0/');
  socket.write(Buffer.concat([Buffer.from([0x81, 0x80 | request.length, 0, 0, 0, 0]), request]));
  return socket;
}

// A tab in the background, its session given to a computer that had none
// (its address held more than its share of sessions) and its WebSocket
// closed by the server to make room for that computer's (its address held
// the most frame slots): shown again, the page gets 409, says so and waits
// for the user; it does not load itself again, the server was there all along.
test('a hidden tab whose WebSocket the server closed to make room, then 409, stops and says so', async () => {
  const host = await startHost();
  const held = [];
  try {
    const { port } = host;
    const { page, problems } = await watchedPage(browser.context);
    await page.addInitScript(backgroundTab);
    let loads = 0;
    page.on('load', () => loads++);
    const sent = recordRequests(page);
    let socketsClosed = 0;
    page.on('websocket', (socket) => socket.on('close', () => socketsClosed++));
    await page.goto(`http://127.0.0.1:${port}/stream`);
    await page.waitForSelector('.tv-page');
    await until(() => sent.length > 3, 'update requests');
    await page.evaluate(() => window.tarvoSetHidden(true));
    // Six more sessions from the tab's address, each named since, and one
    // at each of six other addresses: every entry is held.
    for (let i = 0; i < 6; i++) await askFrom(port, '127.0.0.1', 'POST', `/update${await sessionFrom(port, '127.0.0.1')}/`);
    for (let a = 2; a <= 7; a++) await sessionFrom(port, `127.0.0.${a}`);
    // Six frame slots at the tab's address, the tab's silent longest, and
    // one at each of seven others: every slot is held.
    for (let i = 0; i < 5; i++) held.push(await frameConnection(port, '127.0.0.1'));
    for (let a = 2; a <= 8; a++) held.push(await frameConnection(port, `127.0.0.${a}`));
    // The computer with none takes the tab's session, then its slot.
    await sessionFrom(port, '127.0.0.9');
    held.push(await frameConnection(port, '127.0.0.9'));
    await until(() => socketsClosed === 1, 'the tab\'s WebSocket closed by the server');
    await page.evaluate(() => window.tarvoSetHidden(false));
    const renew = page.locator('.tv-overlay >> text=Renew session');
    await until(async () => loads > 1 || (await renew.count()) > 0, 'the refusal said, or the page loaded again');
    assert.match(await page.textContent('.tv-overlay'), /Session Ended.*409/s);
    await page.waitForTimeout(2000);
    assert.equal(loads, 1, 'the page loaded itself again');
    assert.deepEqual(problems.filter((p) => !/status of 409|WebSocket/.test(p)), []);
    await page.close();
  } finally {
    held.forEach((socket) => socket.destroy());
    await host.stop();
  }
});

test('the page builds once its start requests are answered after server errors', async () => {
  const { page, problems } = await watchedPage(browser.context);
  // The server's lock stays taken past its wait: its 500 and busy page for the first few.
  const busyPage = '<!DOCTYPE html>\n<html lang="en"><head><title>500 Server error</title></head><body><h1>500 Server error</h1></body></html>';
  const busy = { 'objects.js': 2, 'js/dynamic-min.js': 1, 'layout.json': 1 };
  for (const name of Object.keys(busy)) {
    await page.route(`**/${name}`, (route) => (busy[name]-- > 0
      ? route.fulfill({ status: 500, contentType: 'text/html', body: busyPage }) : route.continue()));
  }
  await page.goto(base + '/stream');
  await page.waitForSelector('.tv-page', { timeout: 60000 });
  assert.deepEqual(Object.values(busy).filter((left) => left >= 0), []);
  assert.deepEqual(problems.filter((p) => !p.includes('500')), []);
  await page.close();
});

// Every request that builds the page (the style sheet and the loader
// among them, which the page names itself) answered with 503 for 3 s: the
// page tries each again and builds, styled. The style sheet goes its own
// way (the page asks the server who answered before each try), so it may
// apply a little after the page is built.
test('the page builds after three seconds of server errors on every start request', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const busyUntil = Date.now() + 3000;
  const refused = new Set();
  const start = /\/(css\/styles\.css|js\/objectsloader-min\.js|objects\.js|js\/dynamic-min\.js|js\/encoding\.js|layout\.json)$/;
  await page.route(start, (route) => {
    if (Date.now() >= busyUntil) return route.continue();
    refused.add(new URL(route.request().url()).pathname);
    return route.fulfill({ status: 503, body: 'busy' });
  });
  await page.goto(base + '/stream');
  await page.waitForSelector('.tv-page', { timeout: 60000 });
  assert.ok(refused.has('/css/styles.css') && refused.has('/js/objectsloader-min.js'), [...refused].join(' '));
  await until(() => page.evaluate(() => [...document.styleSheets]
    .some((sheet) => sheet.href?.endsWith('/css/styles.css') && sheet.cssRules.length > 0)), 'the style sheet applied', 15000);
  assert.deepEqual(problems.filter((p) => !p.includes('503')), []);
  await page.close();
});

// A slow link: start requests whose answers take longer than a few seconds
// are waited for, and the page builds with no alert.
test('start requests slow to be answered are waited for, with no alert', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const held = [];
  await page.route(/\/(layout\.json|js\/dynamic-min\.js)$/, (route) => {
    held.push(route.request().url());
    setTimeout(() => route.continue().catch(() => {}), 8000);
  });
  await page.goto(base + '/stream');
  await page.waitForSelector('.tv-page', { timeout: 60000 });
  assert.equal(held.length, 2, held.join(' '));
  assert.deepEqual(problems, []);
  await page.close();
});

test('an interface description refused every time is given up with the alert', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let asked = 0;
  await page.route('**/layout.json', (route) => { asked++; return route.fulfill({ status: 503, body: 'busy' }); });
  await page.goto(base + '/stream');
  await until(() => problems.some((p) => p.startsWith('dialog:')), 'the alert', 30000);
  assert.equal(asked, 7);
  assert.deepEqual(problems.filter((p) => !p.includes('503')), ['dialog: Failed to retrieve interface description. Cannot load interface.']);
  assert.equal(await page.$('.nav-link'), null);
  await page.close();
});

// The server answers the widget script with 409 while it has no session the
// page may take; a style sheet it never serves leaves a working page.
test('a page finding every session in use says so and builds once one is free; a style sheet refused says nothing', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let sessionFree = false;
  await page.route('**/objects.js', (route) => (sessionFree ? route.continue()
    : route.fulfill({ status: 409, contentType: 'application/octet-stream', body: 'Session is no longer active' })));
  await page.route('**/css/styles.css', (route) => route.fulfill({ status: 503, body: 'busy' }));
  await page.goto(base + '/stream');
  await page.waitForSelector('text=Every session is in use on other computers');
  sessionFree = true;
  await page.waitForSelector('.tv-page', { timeout: 60000 });
  assert.deepEqual(problems.filter((p) => !/status of (409|503)/.test(p)), []);
  await page.close();
});

// A settings page of the frame interface whose widget script meets a busy
// server (500), then a reply lost on the way, is not told that its session
// expired (which would load a new frame set, and its new session end another
// tab's): it loads again and goes on with the session it has.
test('a settings page whose widget script fails on the way loads again with its own session', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const failures = [(route) => route.fulfill({ status: 500, body: 'busy' }), (route) => route.abort('connectionreset')];
  await page.route(/\/objects\.js\?/, (route) => (failures.length > 0 ? failures.shift()(route) : route.continue()));
  await page.goto(base + '/st');
  const menu = await until(() => page.frames().find((f) => f.url().includes('/left/')), 'the menu frame');
  const session = new URL(menu.url()).search.slice(1);
  await menu.click('a[href^="../left/10184"]');
  const shown = await until(async () => {
    const settings = page.frames().find((f) => f.url().includes('/right/10184'));
    return settings && (await settings.evaluate(() => window.GUI_INDEX).catch(() => undefined));
  }, 'the settings page with its widget script', 30000);
  assert.equal(failures.length, 0);
  assert.equal(String(shown), session);
  assert.deepEqual(problems.filter((p) => !/objects\.js|status of 500|ERR_CONNECTION_RESET/.test(p)), []);
  await page.close();
});

// An error-list text as the server packs it: an even byte count, a NUL
// padding an odd text, two bytes a word, high byte first.
function packedWords(text) {
  let bytes = Buffer.from(text, 'utf8');
  if (bytes.length % 2) bytes = Buffer.concat([bytes, Buffer.alloc(1)]);
  const words = [];
  for (let i = 0; i < bytes.length; i += 2) words.push((bytes[i] << 8) | (bytes[i + 1] || 0));
  return [bytes.length, ...words];
}

// A server's reply with an error-list record appended that holds entries,
// each [slot, count, text] (a free slot: count 0).
function withErrorList(reply, entries) {
  const data = [0, 0, 1, 1, ...entries.flatMap(([slot, count, text]) => (count ? [slot, count, ...packedWords(text)] : [slot, 0]))];
  const words = [23, data.length + 1, 11086, 0, ...data, 9999];
  const extra = Buffer.alloc(words.length * 2);
  words.forEach((w, i) => extra.writeUInt16LE(w, 2 * i));
  return Buffer.concat([Buffer.from(reply), extra]);
}

// The server's replies pass through the test, which appends an error-list
// record with one entry until the page asks to clear it.
test('the error list shows a message and the user clears it', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const message = 'Stream key invalid: packets dropped';
  let cleared = false;
  const requests = [];
  await page.routeWebSocket(/websocket/, (socket) => {
    const upstream = socket.connectToServer();
    socket.onMessage((request) => {
      requests.push(String(request));
      if (String(request).includes('/11086,0,0,0,0,5/')) cleared = true;
      upstream.send(request);
    });
    upstream.onMessage((reply) => socket.send(withErrorList(reply, [cleared ? [5, 0] : [5, 3, message]])));
  });
  await page.goto(base + '/stream');
  await page.waitForSelector('.tv-page');
  const badge = page.locator('.tv-errors > button');
  await until(async () => (await badge.textContent()).trim() === '1', 'the error count');
  await badge.click();
  assert.equal(await page.textContent('.tv-error-text'), message);
  assert.equal((await page.textContent('.tv-error-entry .badge')).trim(), '3');
  await page.screenshot({ path: screenshotPath('webapp_error_list') });
  await page.click('.tv-error-entry .close');
  await until(() => cleared, 'the clear request');
  await page.waitForSelector('.tv-error-entry', { state: 'detached' });
  await page.waitForTimeout(500);
  assert.equal((await badge.textContent()).trim(), '0');
  assert.deepEqual(problems, []);
  await page.close();
});

// Entries that only say a condition is over are counted but leave the
// button as it is; beside one that calls for action it is red.
test('the error button is red only while an entry calls for action', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const wellAgain = [
    [1, 1, '2026/12/17 15:00:00 Settings are saved again after saves that failed; changes are kept: /home/a/t.ini'],
    [2, 1, '2026/12/17 15:00:01 Input level is now OK. Measured 50.00%'],
    [3, 1, '2026/12/17 15:00:02 Received no Tarvocom packets during 12s - Stream is back (received 0 undecodable packets in the meantime)'],
  ];
  let entries = wellAgain;
  await page.routeWebSocket(/websocket/, (socket) => {
    const upstream = socket.connectToServer();
    socket.onMessage((request) => upstream.send(request));
    upstream.onMessage((reply) => socket.send(withErrorList(reply, entries)));
  });
  await page.goto(base + '/stream');
  await page.waitForSelector('.tv-page');
  const badge = page.locator('.tv-errors > button');
  await until(async () => (await badge.textContent()).trim() === '3', 'the entries counted');
  assert.doesNotMatch(await badge.getAttribute('class'), /btn-danger/);
  entries = [...wellAgain, [4, 1, '2026/12/17 15:00:03 Failed to save settings (cannot write the new copy: No space left on device)']];
  await until(async () => (await badge.textContent()).trim() === '4', 'the failure counted');
  assert.match(await badge.getAttribute('class'), /btn-danger/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('stopping the server shows the connection-lost overlay and restarting it recovers', async () => {
  const page = await checkConnectionLostAndBack(browser.context, base, server, 'webapp');
  await page.close();
});

test('the frame interface loads its frames and sends a changed setting', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const sent = [];
  page.on('websocket', (s) => s.on('framesent', (f) => sent.push(String(f.payload))));
  await page.goto(base + '/st');
  const left = await until(() => page.frames().find((f) => f.url().includes('/left/')), 'the left frame');
  await left.waitForSelector('a');
  const links = await left.$$('a');
  const chosen = (await links[links.length - 1].getAttribute('href')).match(/left\/(\d+)/)[1];
  await links[links.length - 1].click();
  const right = await until(() => page.frames().find((f) => f.url().includes('/right/')), 'the settings frame');
  await right.waitForSelector('[id^="external_"]', { state: 'attached' });
  await until(() => sent.length > 0, 'frame-interface update requests');
  assert.match(sent[0], /^\/update\d+\/\d+,0,/);
  const box = await right.$('div.box-text-checkbox');
  const id = (await box.evaluate((e) => e.parentElement.id)).replace('external_', '');
  await box.click();
  await until(() => sent.find((s) => new RegExp(`/${id},0,0,0,0,[01]/`).test(s)), 'the switched check box');
  await page.screenshot({ path: screenshotPath('frame_interface') });

  // A typed decimal goes out as its text, as the server reads it.
  // Clicking the menu while it still reloads after the first click would
  // land on the page being replaced: wait for the chosen group's marked row.
  const menu = await until(async () => {
    const frame = page.frames().find((f) => f.url().includes(`/left/${chosen}`));
    return frame && (await frame.$('font[color="#000000"]').catch(() => null)) && frame;
  }, 'the menu reloaded with the chosen group marked');
  await menu.click('a[href^="../left/10184"]');
  const settings = await until(async () => {
    const frame = page.frames().find((f) => f.url().includes('/right/10184'));
    return frame && (await frame.$('input.content-dec-gui')) && frame;
  }, 'the web interface settings');
  const port = await settings.$('input.content-dec-gui');
  const portId = (await port.getAttribute('id')).replace('slider_', '');
  await port.fill('8081');
  await port.press('Enter');
  await until(() => sent.find((s) => s.includes(`/${portId},0,0,0,0,0,56,48,56,49/`)), 'the typed port');
  assert.deepEqual(problems, []);
  await page.close();
});

// The server restarted under an open frame interface: the settings page
// waits for the server before it loads again (loaded while the server is
// down, it would hold the browser's error page, which the menu cannot
// reach), is told its session has gone, and opens both frames on a new one;
// the next group chosen opens in the right frame.
test('the frame interface comes back after the server restarts', async () => {
  const { page, problems } = await watchedPage(browser.context);
  await page.goto(base + '/st');
  await chooseGroup(page, '11030');
  const before = new URL(frameAt(page, '/left/').url()).search.slice(1);
  await server.stop();
  await until(() => problems.includes('dialog: Connection is lost'), 'the connection lost', 60000);
  await server.start();
  await until(() => problems.includes('dialog: Your session has expired'), 'the session gone', 30000);
  const renewed = await until(async () => {
    const right = frameAt(page, '/right/11030,');
    const session = right && (await right.evaluate(() => window.GUI_INDEX).catch(() => undefined));
    return session !== undefined && String(session) !== before && String(session);
  }, 'the group shown with a new session', 30000);
  assert.equal(new URL(frameAt(page, '/left/').url()).search.slice(1), renewed);
  const other = await frameAt(page, '/left/').$$eval('a', (links) => links.map((a) => a.getAttribute('href').match(/left\/(\d+)/)[1]));
  const next = other.find((group) => group !== '11030');
  const settings = await chooseGroup(page, next);
  assert.equal(String(await settings.evaluate(() => window.GUI_INDEX)), renewed);
  assert.equal(problems.filter((p) => p.startsWith('dialog:')).length, 2, problems.join('\n'));
  assert.deepEqual(problems.filter((p) => !p.startsWith('dialog:')
    && !/ERR_CONNECTION_REFUSED|WebSocket|status of 409 .*objects\.js/.test(p)), []);
  await page.close();
});

// A menu click while the server is down leaves both working frames on the
// browser's error page, out of reach of the frame interface's scripts: both
// open the group clicked on a new session once the server answers.
test('the frame interface comes back after a menu click while the server was down', async () => {
  const { page, problems } = await watchedPage(browser.context);
  await page.goto(base + '/st');
  const link = 'a[href^="../left/11030?"]';
  const menu = await until(async () => {
    const frame = frameAt(page, '/left/');
    return frame && (await frame.$(link).catch(() => null)) && frame;
  }, 'the menu');
  await server.stop();
  await menu.click(link, { noWaitAfter: true });
  await until(() => page.frames().filter((f) => f.url().startsWith('chrome-error:')).length === 2, 'both frames failed');
  await server.start();
  const session = await groupSession(page, '11030');
  await until(() => frameAt(page, `/left/11030?${session}`), 'the menu of the group clicked');
  assert.deepEqual(problems.filter((p) => !/ERR_CONNECTION_REFUSED/.test(p)), []);
  await page.close();
});

// A menu click while the server is busy (its lock held past its wait, as by
// other computers' long requests) gives both frames the server's "500 Server
// error" page: each asks again by itself after a pause, with the session it
// has, while the tab keeps its frame set; once the server is free the group
// opens.
test('a frame set meeting a busy server keeps its tab and is live once the server is free', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let tabLoads = 0;
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) tabLoads++; });
  let menuAsked = 0;
  page.on('request', (request) => { if (request.url().includes('/left/10184?')) menuAsked++; });
  await page.goto(base + '/st');
  await chooseGroup(page, '11030');
  const session = new URL(frameAt(page, '/left/').url()).search.slice(1);
  const shows = async (part, title) => {
    const frame = frameAt(page, part);
    return frame && (await frame.evaluate(() => document.title).catch(() => '')) === title;
  };
  await server.tell('hold');
  try {
    await frameAt(page, '/left/11030?').click('a[href^="../left/10184?"]', { noWaitAfter: true });
    await until(async () => (await shows('/left/10184', '500 Server error')) && shows('/right/10184,', '500 Server error'),
      'the server\'s busy answer in both frames', 30000);
    await until(() => menuAsked > 1, 'the menu asked again', 30000);
  } finally {
    await server.tell('free');
  }
  const freed = Date.now();
  const settings = await until(async () => {
    const frame = frameAt(page, '/right/10184,');
    return frame && (await frame.evaluate(() => window.GUI_INDEX).catch(() => undefined)) !== undefined && frame;
  }, 'the group\'s page with its session', 10000);
  assert.ok(Date.now() - freed < 10000, `${Date.now() - freed} ms after the server was free`);
  assert.equal(String(await settings.evaluate(() => window.GUI_INDEX)), session);
  await until(async () => (await frameAt(page, `/left/10184?${session}`)?.$('a[href^="../left/"]').catch(() => null)), 'the menu');

  // A frame left on a page none of ours (the server's not-found page) while
  // the server is busy: the frame set it asks for is answered 500, and asked
  // for again until the server gives one; both frames then open the group
  // they showed.
  let busyFrameSets = 0;
  page.on('response', (response) => { if (new URL(response.url()).pathname === '/st' && response.status() === 500) busyFrameSets++; });
  await server.tell('hold');
  try {
    await settings.evaluate(() => location.replace('/image/none.png'));
    await until(() => busyFrameSets > 1, 'the frame set asked for again', 30000);
  } finally {
    await server.tell('free');
  }
  const renewed = await groupSession(page, '10184', { not: session, timeoutMs: 10000 });
  await until(() => frameAt(page, `/left/10184?${renewed}`), 'the menu on the new session');
  assert.equal(tabLoads, 1, 'the tab kept its frame set');
  assert.deepEqual(problems.filter((p) => !/status of (404|500)|WebSocket/.test(p)), []);
  await page.close();
});

// The frame interface opened while the server is busy gets the server's
// page that it is busy, in the whole tab: with a link to ask again at once,
// it asks again by itself, and the tab holds the frame set soon after the
// server is free.
test('the frame interface opened while the server is busy holds its frame set soon after the server is free', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let asked = 0;
  page.on('request', (request) => { if (new URL(request.url()).pathname === '/st') asked++; });
  await server.tell('hold');
  const held = Date.now();
  let freed;
  try {
    const answer = await page.goto(base + '/st');
    assert.equal(answer.status(), 500);
    assert.equal(await page.title(), '500 Server error');
    assert.equal(await page.getAttribute('a', 'href'), '');
    await until(() => asked > 1, 'the tab asking again by itself');
    await until(() => Date.now() - held >= 6000, 'six seconds busy');
  } finally {
    await server.tell('free');
    freed = Date.now();
  }
  await until(() => frameAt(page, '/left/?') && frameAt(page, '/empty/?'), 'the frame set in the tab', 15000);
  assert.ok(Date.now() - freed < 15000, `${Date.now() - freed} ms after the server was free`);
  await chooseGroup(page, '11030');
  await groupSession(page, '11030');
  assert.deepEqual(problems.filter((p) => !/status of 500/.test(p)), []);
  await page.close();
});

// A settings page of the frame interface whose server stays busy for 45 s
// of the page's clock, on its WebSocket and polling: every answer is the
// server's own, and the page says nothing, asks again after its pauses and
// goes on once the server is free. The page's clock jumps over each pause;
// each busy answer still takes the server's real wait.
test('a settings page facing a busy server for 45 s says nothing and goes on once it is free', async () => {
  const own = await launchBrowser();
  try {
    await own.context.clock.install();
    const pages = await Promise.all(['WebSocket', 'HTTP'].map(async (way) => {
      const { page, problems } = await watchedPage(own.context);
      if (way === 'HTTP') await page.routeWebSocket(/websocket/, (socket) => socket.close({ code: 4000, reason: 'refused by the test' }));
      const answers = [];
      page.on('websocket', (socket) => socket.on('framereceived', (frame) => answers.push(Buffer.from(frame.payload).readUInt16BE(0))));
      page.on('response', (response) => { if (/\/update\d+\//.test(response.url())) answers.push(response.status() === 200 ? 0 : response.status()); });
      await page.goto(base + '/st');
      const settings = await chooseGroup(page, '11030');
      await until(() => answers.includes(0), `${way}: a served update`);
      return { way, page, problems, answers, settings };
    }));
    const busy = ({ answers }) => answers.filter((status) => status === 500).length;
    await server.tell('hold');
    try {
      for (let pageTime = 0; pageTime < 45000 || pages.some((p) => busy(p) <= 10); pageTime += 8000) {
        const seen = pages.map(busy);
        const said = () => pages.flatMap((p) => p.problems.filter((problem) => problem.startsWith('dialog:')));
        await until(() => said().length > 0 || pages.every((p, i) => busy(p) > seen[i]), 'a busy answer in each page', 30000);
        assert.deepEqual(said(), [], `after ${pages.map(busy)} busy answers`);
        await pages[0].page.clock.fastForward(8000);
      }
    } finally {
      await server.tell('free');
    }
    for (const { way, page, problems, answers, settings } of pages) {
      const before = answers.length;
      await until(() => answers.slice(before).includes(0), `${way}: served again`, 30000);
      assert.notEqual(await settings.evaluate(() => window.GUI_INDEX), undefined, way);
      assert.deepEqual(problems.filter((p) => !/status of 500|WebSocket/.test(p)), [], way);
      await page.close();
    }
  } finally {
    await own.close();
  }
});

// The web application opened while the server stays busy for a minute (its
// lock taken): its widget script is the server's own 500 again and again,
// past the seven failures that give a start request up. As it reads its
// first busy answer the page says the server is busy, as its overlay says
// later, alerts nothing while it asks again, and builds soon after the
// server is free. open(url) loads the page in an engine and gives its
// document's evaluate and the alerts it met.
const BUSY_FOR_MS = 60000;
async function openedWhileBusy(open) {
  await server.tell('hold');
  const held = Date.now();
  let tab;
  try {
    tab = await open(`${base}/stream`);
    const note = () => tab.evaluate(() => document.querySelector('.tv-loading')?.textContent ?? '');
    // The page notes, by its own clock, when it first says the server is
    // busy and when its first busy answer (to its widget script) had come,
    // and when it builds, by the machine's clock, which the suite reads too.
    // It looks at every change of its document: on a loaded machine a timer
    // runs late, each of a driver's questions takes seconds, and the page's
    // own files take long to come, so neither asking the page until it says
    // so nor its time from its navigation times what the page did. A page
    // that already says so when the suite can first ask said it as it read
    // its first busy answer: then that answer's end is the time.
    await tab.evaluate(() => {
      const firstAnswer = () => performance.getEntriesByType('resource').find((e) => e.name.includes('objects.js'))?.responseEnd;
      const look = (first) => {
        if (!window.busySaid && /Waiting for the Server.*Server busy/s.test(document.querySelector('.tv-loading')?.textContent ?? '')) {
          const answered = firstAnswer();
          window.busySaid = { at: first ? answered : performance.now(), answered };
        }
        if (document.querySelector('.tv-page')) window.builtAt ??= Date.now();
      };
      look(true);
      new MutationObserver(() => look(false)).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const said = await until(() => tab.evaluate(() => window.busySaid ?? null), 'the page saying the server is busy', 30000);
    assert.ok(said.answered !== undefined, 'the page\'s first busy answer among its resources');
    assert.ok(said.at - said.answered < 1000, `said ${Math.round(said.at - said.answered)} ms after the first busy answer had come`);
    while (Date.now() - held < BUSY_FOR_MS) {
      assert.match(await note(), /Server busy/);
      assert.deepEqual(tab.alerts(), []);
      await new Promise((resolve) => { setTimeout(resolve, 2000); });
    }
  } finally {
    await server.tell('free');
  }
  const freed = Date.now();
  const built = await until(() => tab.evaluate(() => window.builtAt ?? null), 'the application built', 30000);
  assert.ok(built - freed < 10000, `built ${built - freed} ms after the server was free`);
  assert.deepEqual(tab.alerts(), []);
}

test('the web application opened while the server is busy says so and builds once it is free', async () => {
  const { page, problems } = await watchedPage(browser.context);
  await openedWhileBusy(async (url) => {
    await page.goto(url);
    return { evaluate: (fn) => page.evaluate(fn), alerts: () => problems.filter((p) => p.startsWith('dialog:')) };
  });
  assert.deepEqual(problems.filter((p) => !/status of 500/.test(p)), []);
  await page.close();
});

// openedWhileBusy in a browser of another engine: launch() starts it, and
// tabOf(page) gives, for its page, what gives openedWhileBusy the loaded page.
async function openedWhileBusyIn(launch, tabOf) {
  const engine = await launch();
  try {
    const page = await engine.newPage();
    const tab = tabOf(page);
    await openedWhileBusy(async (url) => {
      await page.goto(url);
      return tab();
    });
    await page.close();
  } finally {
    await engine.close();
  }
}

test('the web application opened while the server is busy says so and builds once it is free, in Firefox',
  { skip: !firefoxPath && 'no Firefox' }, () => openedWhileBusyIn(launchFirefox, (page) => {
    const alerts = [];
    page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.accept().catch(() => {}); });
    return () => ({ evaluate: (fn) => page.evaluate(fn), alerts: () => alerts });
  }));

// Asking a WebKit page answers an alert it holds, which is then among its problems.
test('the web application opened while the server is busy says so and builds once it is free, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, () => openedWhileBusyIn(launchWebKit, (page) => async () => {
    const [tab] = await page.frames();
    return { evaluate: (fn) => tab.evaluate(fn), alerts: () => page.problems };
  }));

// A settings page alone in a tab, at a session no entry holds: told that
// its session expired, the tab opens the frame set it asked for, with the
// session that names, and asks for no other.
test('a settings page alone in a tab whose session expired opens the one frame set it asked for', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let asked = 0;
  page.on('request', (request) => { if (new URL(request.url()).pathname === '/st') asked++; });
  await page.goto(base + '/right/11030,800?99999');
  await until(() => problems.includes('dialog: Your session has expired'), 'the session gone');
  const menu = await until(() => frameAt(page, '/left/?'), 'the frame set in the tab');
  const session = new URL(menu.url()).search.slice(1);
  assert.ok(Number(session) > 0, session);
  assert.equal(new URL(page.url()).pathname, '/st');
  const settings = await chooseGroup(page, '11030');
  assert.equal(String(await settings.evaluate(() => window.GUI_INDEX)), session);
  assert.equal(asked, 1);
  assert.deepEqual(problems.filter((p) => !/dialog: Your session has expired|status of 409/.test(p)), []);
  await page.close();
});

// A WebKit tab holding the frame set with group 11030 shown: run(page, its
// session, the group's menu), then the browser closes.
async function inWebKitShowing11030(run) {
  const webkit = await launchWebKit();
  try {
    const page = await webkit.newPage();
    await page.goto(base + '/st');
    await clickGroup(await frameWith(page, '/left/', 'a[href^="../left/11030?"]', 'the menu'), '11030');
    const session = await groupSession(page, '11030');
    await run(page, session, await frameWith(page, `/left/11030?${session}`, 'a[href^="../left/10184?"]', 'the menu of 11030'));
    await page.close();
  } finally {
    await webkit.close();
  }
}

// The same click in WebKit, driven as a person drives it: both frames show
// the busy answer and ask again, the tab keeps its frame set, and the group
// opens with the session the tab had once the server is free.
test('a frame set meeting a busy server keeps its tab and is live once the server is free, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, () => inWebKitShowing11030(async (page, session, menu) => {
    const [tab] = await page.frames();
    await tab.evaluate(() => { window.tarvoFirstLoad = true; });
    // Whether the frame at part shows the busy answer, in a page not marked seen.
    const busy = async (part) => (await frameIn(page, part))
      ?.evaluate(() => document.title === '500 Server error' && !window.tarvoSeen).catch(() => false);
    await server.tell('hold');
    try {
      await clickGroup(menu, '10184');
      await until(async () => (await busy('/left/10184?')) && busy('/right/10184,'), 'the busy answer in both frames', 30000);
      await (await frameIn(page, '/right/10184,')).evaluate(() => { window.tarvoSeen = true; });
      await until(() => busy('/right/10184,'), 'the busy answer asked again', 30000);
    } finally {
      await server.tell('free');
    }
    const freed = Date.now();
    assert.equal(await groupSession(page, '10184', { timeoutMs: 10000 }), session);
    assert.ok(Date.now() - freed < 10000, `${Date.now() - freed} ms after the server was free`);
    assert.equal(await tab.evaluate(() => window.tarvoFirstLoad), true, 'the tab kept its frame set');
    assert.deepEqual(page.problems, []);
  }));

// The same busy answer in WebKit's frames, then the encoder restarting: a
// frame keeps its page when a load fails there, so the watch empties each
// frame's busy page once the server is away, and the group clicked opens on
// a new session soon after the encoder is back, with no alert, as in the
// other engines.
test('a frame set whose busy pages meet the server restarting is live once it is back, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, () => inWebKitShowing11030(async (page, session, menu) => {
    const busy = async (part) => (await frameIn(page, part))?.evaluate(() => document.title === '500 Server error').catch(() => false);
    await server.tell('hold');
    await clickGroup(menu, '10184');
    await until(async () => (await busy('/left/10184?')) && busy('/right/10184,'), 'the busy answer in both frames', 30000);
    await server.stop();
    await until(async () => (await page.frames()).filter((frame) => frame.url() === 'about:blank').length === 2,
      'both busy pages emptied', 30000);
    await server.start();
    const back = Date.now();
    const renewed = await groupSession(page, '10184', { not: session, timeoutMs: 45000 });
    // By the page's own clock: the suite's WebDriver commands take their time on a loaded machine.
    const opened = await (await frameIn(page, '/right/10184,')).evaluate(() => performance.timeOrigin);
    assert.ok(opened - back < 10000, `opened ${opened - back} ms after the server was back`);
    await until(async () => (await frameIn(page, `/left/10184?${renewed}`))?.$('a[href^="../left/"]').catch(() => null), 'the menu');
    assert.deepEqual(page.problems, []);
  }));

// The WebKit driving itself: a frame's page that is busy and then opens an
// alert, as a settings page says its session expired while a suite asks what
// it holds, holds up no command of the suite. A switch into such a frame is
// answered by WebKit's driver only once the alert is answered: a suite
// asking by one would wait for its guard. The alert is answered and recorded
// as a person answers it, and the frames are told again.
test('an alert a frame opens while the suite asks it something is answered, in WebKit',
  { skip: !webkitDriverPath && 'no WebKit' }, async () => {
    const webkit = await launchWebKit();
    try {
      const page = await webkit.newPage();
      await page.goto(base + '/st');
      const menu = await frameWith(page, '/left/', 'a[href^="../left/11030?"]', 'the menu');
      await menu.evaluate(() => setTimeout(() => {
        for (const end = Date.now() + 3000; Date.now() < end;);
        alert('held');
      }, 500));
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await menu.evaluate(() => document.title);
      await until(async () => (await page.frames()).length === 4 && page.problems.includes('dialog: held'), 'the alert answered', 30000);
      assert.deepEqual(page.problems, ['dialog: held']);
      await page.close();
    } finally {
      await webkit.close();
    }
  });

test('a frame-interface page whose first WebSocket is refused polls at once', async () => {
  const { page, problems } = await watchedPage(browser.context);
  let refused = 0;
  await page.routeWebSocket(/websocket/, (socket) => {
    refused++;
    socket.close({ code: 4000, reason: 'refused by the test' });
  });
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(new URL(r.url()).pathname); });
  await page.goto(base + '/st');
  const settings = await chooseGroup(page, '11030');
  await until(() => posts.length > 3, 'update requests over HTTP');
  assert.equal(refused, 1);
  const session = await settings.evaluate(() => window.GUI_INDEX);
  assert.ok(posts.every((p) => p.startsWith(`/update${session}/`)), posts.join(' '));
  assert.deepEqual(problems, []);
  await page.close();
});
