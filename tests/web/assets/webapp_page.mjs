// A page of the web application for the press fuzzer: its real store and
// update channel, whose WebSocket and POSTs the fuzzer carries to the server,
// or breaks: a WebSocket the server refuses or drops, a POST that fails, an
// answer lost or only late. The page's timers are the fuzzer's mocked ones.
import { register } from 'node:module';
import { UpdateChannel } from '../../../web/assets/src/webapp/channel/connection.js';
import { OWN_BUSY_TITLES } from '../../../web/assets/src/webapp/channel/away.js';
import { readRecords, TYPE } from '../../../web/assets/src/webapp/channel/reply.js';
import { buildRequest, changeFields } from '../../../web/assets/src/webapp/channel/requests.js';
import { pressNumbers } from '../../../web/assets/src/webapp/channel/press_numbers.js';
import { ZOOMED } from '../known_widgets.mjs';

// The store's one use of Vue: state that its views would watch.
register(`data:text/javascript,${encodeURIComponent(`
  export async function resolve(specifier, context, next) {
    if (specifier !== 'vue') return next(specifier, context);
    return { url: 'data:text/javascript,export const reactive = (o) => o;', shortCircuit: true };
  }`)}`);

const VIEW_SIZE = 100;
const settle = () => new Promise(setImmediate);

// The server's page that it is busy (its 500 when its lock stays taken), as
// the pages know it: by its title.
export const BUSY_PAGE = new TextEncoder().encode(
  `<!DOCTYPE html>\n<html><head><title>${OWN_BUSY_TITLES.find((title) => title.startsWith('500'))}</title></head><body></body></html>`);

// The globals the web application's code reads beside those the fuzzer sets.
export function installWebAppGlobals(base) {
  Object.assign(globalThis, {
    TarvoChannel: { UpdateChannel, readRecords, TYPE, buildRequest, changeFields, pressNumbers },
    document: { hidden: false, addEventListener: () => {} },
    location: { href: `${base}/stream`, pathname: '/stream', protocol: 'http:', host: base.slice(7) },
    fetch: (address, init) => webAppFetch(new URL(address).pathname, init),
  });
}

let fetching = null;
// The page whose code runs now: its POSTs wait for the fuzzer's answer.
export function running(page) {
  fetching = page;
}

function webAppFetch(path, init) {
  // Asked whether the server is there after a dropped WebSocket: it is.
  if (!path.startsWith('/update')) return Promise.resolve({ status: 200, text: async () => '' });
  const page = fetching;
  return new Promise((resolve, reject) => {
    const request = { via: 'http', address: path, page, resolve, reject };
    page.request = request;
    // The page gave up waiting: the fuzzer may still carry it to the server.
    init.signal.addEventListener('abort', () => {
      if (page.request === request) page.request = null;
      page.timedOut(request);
      reject(new DOMException('The operation was aborted.', 'AbortError'));
    });
  });
}

class FakeSocket {
  constructor(page) {
    this.page = page;
    this.open = false;
    this.closed = false;
    page.socket = this;
  }
  send(text) { this.page.request = { via: 'ws', address: text, page: this.page, socket: this }; }
  close() { this.closed = true; }
  // The server closes it (or the way to it breaks).
  drop() {
    this.closed = true;
    if (this.page.request?.socket === this) this.page.request = null;
    this.onclose({ code: 1006 });
  }
}

// A new page of the session showing the widgets (an id's type and fields):
// its own store, so its own press numbers. Its channel is not started yet.
export async function loadWebAppPage(number, widgets, timedOut) {
  const page = { number, frames: [], request: null, socket: null, alerts: [], unsent: new Set(), sentNumbers: new Set(), timedOut };
  const store = await import(new URL(`../../../web/assets/src/webapp/app/store.js?webapp${number}`, import.meta.url));
  store.seedWidgets(Object.fromEntries(Object.entries(widgets).map(([id, w]) => [id, { id: Number(id), ...w }])));
  for (const id of Object.keys(widgets)) store.showView(Number(id), 0, widgets[id].type === TYPE.WAVE ? {} : null, () => {});
  page.click = (id) => store.change(id, {});
  page.type = (id, text) => store.change(id, { text });
  page.zoom = (step) => store.change(ZOOMED, { zoom: step });
  page.channel = new UpdateChannel({
    prefix: '/', sessionId: String(globalThis.GUI_INDEX), webSockets: true,
    buildRequest: () => buildRequest('/', globalThis.GUI_INDEX, store.requestViews(() => ({ width: VIEW_SIZE, height: VIEW_SIZE, resized: false }))),
    onReply: (words) => store.readReply(words),
    onState: () => {},
    reload: () => { page.reloaded = true; },
  });
  page.channel.newWebSocket = () => new FakeSocket(page);
  return page;
}

// A frame of the page: a WebSocket that is being opened is accepted or
// refused first.
export async function webAppFrame(page, refuse) {
  const socket = page.socket;
  if (socket && !socket.open && !socket.closed) {
    if (refuse) socket.drop();
    else {
      socket.open = true;
      socket.onopen?.();
    }
  }
  running(page);
  const due = page.frames;
  page.frames = [];
  for (const f of due) f();
  await settle();
}

// Answers a page's request as how says, with the server's reply (or
// undefined when it never reached the server).
export async function answerWebApp(request, how, reply) {
  running(request.page);
  if (request.via === 'ws') {
    const status = how === 'busy' ? 500 : 0;
    if (how === 'served' || how === 'busy') {
      const words = how === 'served' ? new Uint8Array(reply.response) : new Uint8Array();
      request.socket.onmessage({ data: Uint8Array.from([status >> 8, status & 0xff, ...words]).buffer });
    } else {
      request.socket.drop();
    }
  } else if (how === 'served') {
    request.resolve({ status: 200, arrayBuffer: async () => reply.response });
  } else if (how === 'busy') {
    request.resolve({ status: 500, arrayBuffer: async () => BUSY_PAGE.buffer });
  } else {
    request.reject(new TypeError('Failed to fetch'));
  }
  await settle();
  await settle();
}
