// Every press done once, whatever pages of a session came before: the real
// update clients of the frame interface and of the web application, in pages
// that a tab opens again (a menu click keeps the session and loads a new
// page) and in duplicated tabs of one session, on the real server
// (web_app_host). Seeded random steps: loads, duplicated tabs, presses, zoom
// steps and typing, and answers that are served, lost after the server
// served the request, the server's own busy answer, or none (the connection
// broke before the server had it); the web application's WebSockets are
// refused, dropped and opened again, and its POSTs time out, some reaching
// the server only after that. After every step a property of the server's
// state holds:
// - pressing "+" and "-" of the first destination, whose number of
//   destinations counts the presses carried out: exactly the presses whose
//   requests reached the server are done, each once however often it was
//   sent again; in the end every press made is done; so are the web
//   application's zoom steps, which the wave's time span counts;
// - typing a port into the first destination with its "-", among "+"
//   presses: a row's change removed with its row never comes back.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import test, { after, before, mock } from 'node:test';
import { MessageChannel, receiveMessageOnPort, Worker } from 'node:worker_threads';
import { replyWords, TYPE } from '../../../web/assets/src/webapp/channel/reply.js';
import { answerWebApp, BUSY_PAGE, installWebAppGlobals, loadWebAppPage, running, webAppFrame } from './webapp_page.mjs';
import { INSERT_FIRST, OUTPUTS, spanOf, ZOOMED } from '../known_widgets.mjs';

const REMOVE_FIRST = 11915;
const PORT_FIRST = 4417;
const STEPS = 100;
const SEEDS = 4;

let host;
let base;

before(async () => {
  host = spawn(process.env.TARVO_WEB_HOST, ['0'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const port = await new Promise((resolve, reject) => {
    let told = '';
    host.stderr.on('data', (chunk) => {
      told += chunk;
      const found = /web_app_host listening on (\d+)/.exec(told);
      if (found) resolve(Number(found[1]));
    });
    host.once('exit', (code) => reject(new Error(`web_app_host ended with ${code}: ${told}`)));
  });
  base = `http://127.0.0.1:${port}`;
});

after(() => {
  host?.kill('SIGTERM');
  asker.worker.terminate();
});

// A request to the server, answered in full before anything else runs: the
// pages' clocks are the test's own, and no timer of theirs fires meanwhile.
// A worker thread makes the request while this one waits for its answer: a
// process a request (curl) cost seconds apiece on a loaded machine.
const asker = (() => {
  const { port1, port2 } = new MessageChannel();
  const done = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`
    const http = require('node:http');
    const { port, done } = require('node:worker_threads').workerData;
    const answer = (result) => {
      port.postMessage(result);
      Atomics.store(done, 0, 1);
      Atomics.notify(done, 0);
    };
    port.on('message', ({ url, origin }) => {
      const request = http.request(url, { method: 'POST', headers: { Origin: origin }, agent: false, timeout: 60000 }, (reply) => {
        const chunks = [];
        reply.on('data', (chunk) => chunks.push(chunk));
        reply.on('end', () => answer({ status: reply.statusCode, body: Buffer.concat(chunks) }));
      });
      request.on('timeout', () => request.destroy(new Error('no answer within 60 s')));
      request.on('error', (error) => answer({ error: error.message }));
      request.end();
    });`, { eval: true, workerData: { port: port2, done }, transferList: [port2] });
  worker.unref();
  return { port: port1, done, worker };
})();

function ask(path) {
  Atomics.store(asker.done, 0, 0);
  asker.port.postMessage({ url: base + path, origin: base });
  Atomics.wait(asker.done, 0, 0);
  const { status, body, error } = receiveMessageOnPort(asker.port).message;
  if (error) throw new Error(`${path}: ${error}`);
  return { status, response: body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength) };
}

// The values of the widgets ids, in one request.
function valuesOf(ids) {
  const reply = Buffer.from(ask(`/json-1/${encodeURIComponent(JSON.stringify(Object.fromEntries(ids.map((id) => [id, {}]))))}`).response);
  return [...reply.toString().matchAll(/"value": "([^"]*)"/g)].map(([, value]) => value);
}
const outputs = () => Number(valuesOf([OUTPUTS])[0]);

function newSession() {
  const frameSet = Buffer.from(ask('/st').response).toString();
  return Number(/left\/\?(\d+)/.exec(frameSet)[1]);
}

// A small seeded generator, so that a failing order can be run again.
function generator(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// The browser's random numbers, from the seed, so that a failing order runs
// again as it was: 32 well-mixed bits a draw (mulberry32).
function seededCrypto(seed) {
  let state = seed >>> 0;
  const draw = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
  return {
    getRandomValues: (array) => {
      for (let i = 0; i < array.length; i++) array[i] = draw();
      return array;
    },
  };
}

// The globals every page of the session reads; the page whose code runs now
// gets the requests and animation frames it asks for.
let current = null;
let copies = 0;
function installGlobals(session, seed, widgets) {
  const listeners = {};
  Object.assign(globalThis, {
    window: globalThis,
    location: { href: `${base}/right/11810,800?${session}`, pathname: '/right/11810,800', search: `?${session}`, protocol: 'http:', host: base.slice(7) },
    document: {
      querySelector: () => null,
      querySelectorAll: (selector) => (selector === 'canvas' ? [] : Object.keys(widgets).map((id) => ({ id: `external_${id}` }))),
      getElementById: () => null,
    },
    WIDGET: widgets,
    OrvaneEvents: { on: (name, listener) => { listeners[name] = listener; } },
    alert: (text) => current.alerts.push(text),
    requestAnimationFrame: (f) => current.frames.push(f),
    XMLHttpRequest: class { open(method, address) { this.address = address; } send() { current.request = this; } },
    GUI_INDEX: session,
    WEBSOCKETS_SUPPORTED: false,
  });
  Object.defineProperty(globalThis, 'crypto', { value: seededCrypto(seed), configurable: true });
  return listeners;
}

// A page of the session, as a tab loads it: its own copy of the update client.
async function loadPage(listeners) {
  const page = { number: ++copies, frames: [], request: null, alerts: [], unsent: new Set(), sentNumbers: new Set() };
  current = page;
  await import(new URL(`../../../web/assets/src/legacy/orvane.js?presses${page.number}`, import.meta.url));
  page.onReceive = window.on_receive;
  page.click = (id) => page.onReceive(null, { id });
  page.type = (id, value) => page.onReceive(null, { id, value });
  listeners.ready();
  return page;
}

// Runs a page's animation frames: it sends a request unless one is out or its pause holds it back.
function runFrames(page) {
  current = page;
  const due = page.frames;
  page.frames = [];
  for (const f of due) f();
}

// The frame interface's pages: requests over HTTP, answered through their XMLHttpRequest.
const frameInterface = {
  install: (session, seed, widgets) => installGlobals(session, seed, widgets),
  load: (listeners) => loadPage(listeners),
  frame: async (page) => runFrames(page),
  answerable: () => true,
  respond: async (page, request, how, reply) => {
    if (how === 'served') return Object.assign(request, reply).onload();
    if (how === 'busy') return Object.assign(request, { status: 500, response: BUSY_PAGE.buffer }).onload();
    return request.onerror();
  },
};

// The web application's pages: over a WebSocket that the server may refuse
// (the page then polls) or drop, or over POSTs that may time out; the
// count-down that follows ten failed requests in a row, and reloads the
// page, is channel.test.mjs's.
function webApplication(random, lateArrival) {
  return {
    install: (session, seed, widgets) => {
      const listeners = installGlobals(session, seed, widgets);
      installWebAppGlobals(base);
      return listeners;
    },
    load: async () => {
      const page = await loadWebAppPage(++copies, globalThis.WIDGET, (request) => {
        if (random() < 0.5) lateArrival(request);
      });
      current = page;
      running(page);
      page.channel.start();
      return page;
    },
    frame: (page, refuse = false) => {
      current = page;
      return webAppFrame(page, refuse);
    },
    answerable: (page) => page.channel.state.errors < 8,
    respond: async (page, request, how, reply) => {
      current = page;
      await answerWebApp(request, how, reply);
      assert.ok(!page.reloaded, 'a page reloaded');
    },
  };
}

const pressesIn = (address) => [
  ...[...address.matchAll(/(?<=\/)(\d+),0,0,0,[01],(\d+)(?=\/)/g)].map(([, id, press]) => ({ id: Number(id), press })),
  ...[...address.matchAll(/(?<=\/)(\d+),0,\d+,\d+,1,(\d+),(\d+)(?=\/)/g)]
    .map(([, id, zoom, press]) => ({ id: Number(id), press, step: Math.sign(Number(zoom) - 32768) })),
];
const textIn = (address, id) => {
  const codes = new RegExp(`(?<=\\/)${id},0,0,0,0,0,([\\d,]+)(?=\\/)`).exec(address)?.[1];
  return codes && String.fromCharCode(...codes.split(',').map(Number));
};

// One seed's run of a scenario on the pages of kind: { widgets, press(page,
// random) that makes a change or press on the page and tells it,
// reached(page, request, presses) for a request that reached the server, with
// the presses it carried, check(where) after every step that took a request
// to the server, and finish(where) at the end, once every page's changes
// reached it }.
async function run(seed, scenario, makeKind) {
  const random = generator(seed);
  const history = [];
  const where = () => `seed ${seed} after ${history.join(' ')}`;
  // Whether the step took a request to the server.
  let forwarded = false;

  // A page's frame: a request it sends takes its presses out of those
  // still to send (a press number seen first; a resend's has been seen).
  const frame = async (page, refuse) => {
    await kind.frame(page, refuse);
    const presses = page.request ? pressesIn(page.request.address) : [];
    for (const { id, press: number } of presses) if (!page.sentNumbers.has(number)) page.unsent.delete(id);
    for (const { press: number } of presses) page.sentNumbers.add(number);
  };
  const reach = (page, request) => {
    const presses = pressesIn(request.address);
    const reply = ask(request.address);
    forwarded = true;
    assert.equal(reply.status, 200, where());
    scenario.reached(page, request, presses);
    return reply;
  };
  const kind = makeKind(random, (request) => {
    history.push('late');
    reach(request.page, request);
  });
  const listeners = kind.install(newSession(), seed, scenario.widgets);

  const answer = async (page, how) => {
    const request = page.request;
    page.request = null;
    current = page;
    if (how === 'served' || how === 'lost') {
      const reply = reach(page, request);
      if (how === 'served') return kind.respond(page, request, how, reply);
    }
    return kind.respond(page, request, how);
  };
  // Serves a page until every press it took has reached the server.
  const drain = async (page) => {
    for (let round = 0; round < 40; round++) {
      if (!page.request) {
        mock.timers.tick(10000);
        await frame(page, false);
      }
      if (!page.request) continue;
      const last = page.unsent.size === 0;
      await answer(page, 'served');
      if (last) return;
    }
    assert.fail(`a press never went out: ${where()}`);
  };

  const tabs = [await kind.load(listeners)];
  for (let step = 0; step < STEPS; step++) {
    const r = random();
    const tab = Math.floor(random() * tabs.length);
    if (r < 0.08) {
      // A menu click or a reload: the tab's page goes, a new one of the session comes.
      await drain(tabs[tab]);
      history.push(`load${tab}`);
      tabs[tab] = await kind.load(listeners);
    } else if (r < 0.12 && tabs.length < 3) {
      history.push('duplicate');
      tabs.push(await kind.load(listeners));
    } else if (r < 0.4) {
      current = tabs[tab];
      history.push(`${scenario.press(tabs[tab], random)}${tab}`);
    } else {
      mock.timers.tick(1000 + Math.floor(random() * 8000));
      const refuse = random() < 0.1;
      await frame(tabs[tab], refuse);
      if (tabs[tab].request) {
        const drawn = ['served', 'served', 'lost', 'busy', 'none'][Math.floor(random() * 5)];
        const how = kind.answerable(tabs[tab]) ? drawn : 'served';
        history.push(`${how}${tab}`);
        await answer(tabs[tab], how);
      }
    }
    // Only a request that reached the server can have changed what it did.
    if (forwarded) scenario.check(where);
    forwarded = false;
  }
  for (const tab of tabs) await drain(tab);
  scenario.finish(where);
  assert.deepEqual(tabs.flatMap((t) => t.alerts), [], where());
}

// A page's click on a button: presses of one button before a request takes them are one.
function click(page, id) {
  page.click(id);
  const counted = !page.unsent.has(id);
  page.unsent.add(id);
  return counted;
}

// The wave's time span, in seconds, and a zoom of it by steps of ten
// (32768 + 10 a zoom-out step), as a script asks.
const span = () => spanOf(replyWords(ask(`/update-1/${ZOOMED},0,100,100,1/`).response));
const zoomBy = (tens) => ask(`/update-1/${ZOOMED},0,100,100,1,${32768 + 10 * tens}/`);
const ZOOM_FACTOR = 1.0333333 ** 10;

// "+" and "-" of the first destination, counted by the number of
// destinations; a web application's page also zooms the wave in and out,
// counted by its time span.
function countedPresses() {
  const signOf = (id) => (id === INSERT_FIRST ? 1 : -1);
  const start = outputs();
  // Far from the span's ends (and its jump at 5 s) whatever steps are still to come.
  zoomBy(Math.round(Math.log(0.1 / span()) / Math.log(ZOOM_FACTOR)));
  const startSpan = span();
  // The presses and zoom steps (by page and number) whose request reached the server, each with its sign.
  const reached = new Map();
  const zooms = new Map();
  // The sums of the signs of every press and step made.
  let made = 0;
  let zoomed = 0;
  const sum = (map) => [...map.values()].reduce((a, b) => a + b, 0);
  const checkSpan = (steps, what) => {
    const expected = startSpan * ZOOM_FACTOR ** steps;
    assert.ok(Math.abs(span() - expected) < 0.001 + expected / 100, `${what}: span ${span()}, ${steps} steps from ${startSpan}`);
  };
  return {
    widgets: {
      [INSERT_FIRST]: { type: TYPE.BUTTON }, [REMOVE_FIRST]: { type: TYPE.BUTTON }, [ZOOMED]: { type: TYPE.WAVE, zoomable: true },
    },
    press(page, random) {
      if (page.zoom && random() < 0.3) {
        // Out after in, in after out; a step not yet sent is replaced.
        const step = zoomed > 0 ? -1 : 1;
        if (page.unsent.has(ZOOMED)) zoomed -= page.unsentZoom;
        page.zoom(step);
        page.unsent.add(ZOOMED);
        page.unsentZoom = step;
        zoomed += step;
        return 'zoom';
      }
      // Within the list's bounds whatever is still to come: "+" when low, "-" when high.
      const id = start + made < 50 ? INSERT_FIRST : REMOVE_FIRST;
      if (click(page, id)) made += signOf(id);
      return 'press';
    },
    reached(page, request, presses) {
      for (const { id, press: number, step } of presses) {
        if (id === ZOOMED) zooms.set(`${page.number}:${number}`, step);
        else reached.set(`${page.number}:${number}`, signOf(id));
      }
    },
    check: (where) => {
      assert.equal(outputs(), start + sum(reached), `presses done, ${where()}`);
      checkSpan(sum(zooms), `zoom steps done, ${where()}`);
    },
    finish: (where) => {
      assert.equal(outputs(), start + made, `every press made is done, ${where()}`);
      checkSpan(zoomed, `every zoom step made is done, ${where()}`);
    },
  };
}

// A value sent with a press: a port typed into the first destination with
// its "-" (each port typed once), among "+" presses of the same row.
function valuesWithPresses() {
  let nextPort = 20000;
  // Ports whose row a "-" sent with them removed.
  const removed = new Set();
  const check = (where) => {
    const ports = valuesOf([0, 1, 2, 3].map((n) => PORT_FIRST + n)).map(Number);
    assert.equal(ports.length, 4);
    assert.deepEqual(ports.filter((port) => removed.has(port)), [], `a removed row's port came back, ${where()}`);
  };
  return {
    widgets: { [PORT_FIRST]: { type: TYPE.DEC }, [INSERT_FIRST]: { type: TYPE.BUTTON }, [REMOVE_FIRST]: { type: TYPE.BUTTON } },
    press(page, random) {
      if (random() < 0.3) {
        click(page, INSERT_FIRST);
        return 'insert';
      }
      page.type(PORT_FIRST, String(nextPort++));
      click(page, REMOVE_FIRST);
      return 'remove';
    },
    // A "+" in the same request acts first (the page sends its buttons in
    // the order of their ids) and moves the typed row down; the "-" then
    // removes the new empty row and the typed one moves back.
    reached(page, request, presses) {
      const pressed = (id) => presses.some((press) => press.id === id);
      if (pressed(REMOVE_FIRST) && !pressed(INSERT_FIRST)) removed.add(Number(textIn(request.address, PORT_FIRST)));
    },
    check,
    finish: check,
  };
}

// Every seed's run of the scenario that scenario() makes afresh, on the
// pages of the kind that makeKind(random, lateArrival) makes, on the test's clock.
async function everySeed(scenario, makeKind) {
  mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  try {
    for (let seed = 1; seed <= SEEDS; seed++) await run(seed, scenario(), makeKind);
  } finally {
    mock.timers.reset();
  }
}

const frameInterfacePages = () => frameInterface;

test('every press is done once, whatever pages, duplicated tabs, lost answers and resends came before',
  () => everySeed(countedPresses, frameInterfacePages));

test('a value sent with a press is written once, whatever pages, lost answers and resends came before',
  () => everySeed(valuesWithPresses, frameInterfacePages));

test('every press and zoom step of the web application is done once, whatever breaks, new connections and lost answers came before',
  () => everySeed(countedPresses, webApplication));

test('a value sent with a press of the web application is written once, whatever breaks and new connections came before',
  () => everySeed(valuesWithPresses, webApplication));
