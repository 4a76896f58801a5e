// The frame interface's update client: gathers the settings page's widgets,
// sends one update request at a time over a WebSocket ("/websocket") or,
// after ten WebSocket errors or once the page's first WebSocket is refused,
// as HTTP POST, and hands the replies to the page's own update functions.
// While it polls, it tries a WebSocket every 30 s and whenever the page is
// shown (the server refuses one only while its frame slots are taken), and
// sends the next request over it once it is open.
// Ten failed requests in a row (or WebSocket errors, counted afresh once it
// polls) say "Connection is lost", and each waits a pause before the next,
// on either way; the server's own answer that it is busy counts toward no
// alert: the request is asked again after a pause that grows while it lasts.
// A proxy's own error page is said with its status, and the page goes on
// once the server answers again.
import { socketAddress } from '../webapp/channel/address.js';
import { waitForFreeSession } from './session_wait.js';
import { askFrameSetPage, frameSetSession, openFrameSetPage } from './frame_set_session.js';
import { answerFrom, AWAY, BUSY, proxyOwnError, serverAnswers } from '../webapp/channel/away.js';
import { readRecords, replyWords, splitWebSocketReply, TYPE } from '../webapp/channel/reply.js';
import { drawSpectrum, drawWave, fitCanvas } from '../webapp/app/graphs.js';
import { noteRenewal, renewalWait } from './renewal_pace.js';
import { retryDelay } from '../webapp/start_retry.js';
import { pressNumbers } from '../webapp/channel/press_numbers.js';

const MAX_ERRORS = 10;
// How long a page whose widget script did not come waits before it loads
// again, and how often a page waiting for the server asks whether it is back.
const RELOAD_PAUSE_MS = 2000;
const SERVER_POLL_MS = 1000;
// The pause after a failed request, and before a failed WebSocket opens again.
const RETRY_PAUSE_MS = 1000;
// How often a polling page tries a WebSocket.
const SOCKET_TRY_MS = 30000;
const ORDER = [TYPE.SLIDER, TYPE.BOOL_SWITCH, TYPE.BOOL_CHECK, TYPE.BUTTON, TYPE.WAVE, TYPE.MPX];
const pending = new Map();
const nextPress = pressNumbers();
let socket = null;
let socketOpen = false;
let socketEverOpened = false;
let useHttp = false;
// While polling: a WebSocket being tried, and whether it has opened.
let trial = null;
let trialOpen = false;
// Failed requests in a row, and the server's busy answers in a row.
let errors = 0;
let busyReplies = 0;
let outstanding = false;
// The request sent last, until the server answers it with values: after a
// failure or the server's busy answer it is sent again as it was, so that a
// click and the changes that went out with it, which building a request
// takes out of the pending ones, are not lost (the server acts on a press
// number it has seen only once).
let unanswered = null;
let paused = false;
let waiting = null;
let stopped = false;

const widgetOf = (id) => (window.WIDGET || [])[id];
const codeUnits = (text) => Array.from(text, (c) => c.charCodeAt(0)).join(',');
const halves = (value) => `${value & 0xffff},${(value >>> 16) & 0xffff}`;

// The widgets the page shows: every box, plus canvases, in the client's order.
function shownWidgets() {
  const ids = [];
  for (const element of document.querySelectorAll('[id^="external_"]')) ids.push(Number(element.id.slice(9)));
  for (const canvas of document.querySelectorAll('canvas')) ids.push(Number(canvas.id));
  const rank = (id) => {
    const w = widgetOf(id);
    const r = w ? ORDER.indexOf(w.type) : -1;
    return r < 0 ? ORDER.length : r;
  };
  return ids.filter((id) => widgetOf(id)).sort((a, b) => rank(a) - rank(b));
}

function fieldsOf(w, value) {
  switch (w.type) {
    case TYPE.SLIDER: {
      const relative = Number(unescape(String(value)));
      return Number.isFinite(relative) ? ',1,' + halves(Math.round(relative * (w.steps || 0)) >>> 0) : ',2,' + codeUnits(String(value));
    }
    case TYPE.BOOL_CHECK:
    case TYPE.BOOL_SWITCH: return Number(value) ? ',1' : ',0';
    case TYPE.BUTTON: return `,${nextPress()}`;
    case TYPE.ENUM: return ',' + halves(Number(unescape(String(value))) >>> 0);
    // The server reads a decimal's text after a 0, as it reads a string's:
    // the bare integer would be read as an empty text and store 0.
    case TYPE.DEC: return ',0,' + codeUnits(unescape(String(value)));
    // A text's change carries a number of its own, which the server takes
    // once: a resend never puts back a text another tab replaced since.
    case TYPE.STRING: return `,${nextPress()},` + codeUnits(String(value));
    default: return '';
  }
}

// The page's controls hand every change here. A change is sent until two
// replies were read; a click once, and it ends the resending of the changes
// that went out with it or before it, which its action may have used up or
// moved.
window.on_receive = function (_event, data) {
  const w = widgetOf(data.id);
  if (!w) return;
  pending.set(data.id, { fields: fieldsOf(w, data.value), reads: 2, once: w.type === TYPE.BUTTON, sent: false });
};

function buildRequest() {
  const seen = new Map();
  let clicked = false;
  let text = `/update${window.GUI_INDEX}/`;
  for (const id of shownWidgets()) {
    const view = seen.get(id) || 0;
    seen.set(id, view + 1);
    const canvas = widgetOf(id).type === TYPE.WAVE || widgetOf(id).type === TYPE.MPX ? document.getElementById(String(id)) : null;
    let size = '0,0';
    let forced = 0;
    if (canvas) {
      forced = fitCanvas(canvas, widgetOf(id).canvas_max_width) ? 1 : 0;
      size = `${canvas.width},${canvas.height}`;
    }
    const p = pending.get(id);
    text += `${id},${view},${size},${forced}${p ? p.fields : ''}/`;
    if (p) {
      p.sent = true;
      if (p.once) {
        clicked = true;
        pending.delete(id);
      }
    }
  }
  if (clicked) for (const [id, p] of pending) if (p.sent) pending.delete(id);
  return text;
}

function applyRecord(record) {
  const { type, id } = record;
  const p = pending.get(id);
  if (p && !p.once) return;
  const page = window;
  const enabled = record.enabled;
  switch (type) {
    case TYPE.SLIDER:
      widgetOf(id).steps = record.steps;
      if (page.update_old_slider) page.update_old_slider(id, enabled, record.valueText, record.steps ? record.position / record.steps : 0);
      break;
    case TYPE.BOOL_CHECK:
    case TYPE.BOOL_SWITCH:
      if (page.update_old_checkbox) page.update_old_checkbox(id, enabled, record.value ? 1 : 0);
      break;
    case TYPE.BUTTON:
      if (page.update_old_button) page.update_old_button(id, enabled);
      break;
    case TYPE.ENUM:
      if (page.update_old_enum && document.getElementById('slider_' + id)) page.update_old_enum(id, enabled, record.value, false, false);
      break;
    // A field being typed in keeps what is typed until the user leaves it.
    case TYPE.STRING: {
      const input = document.getElementById('string_' + id);
      const typing = input && document.activeElement === input;
      if (page.update_old_string && input) page.update_old_string(id, enabled, typing ? input.value : record.text);
      break;
    }
    case TYPE.DEC: {
      const input = document.getElementById('slider_' + id);
      if (input && document.activeElement !== input) input.value = record.text;
      break;
    }
    case TYPE.WAVE:
    case TYPE.MPX: {
      const canvas = document.getElementById(String(id));
      if (canvas && enabled) (type === TYPE.WAVE ? drawWave : drawSpectrum)(canvas, record);
      break;
    }
    default:
  }
}

function readReply(words) {
  readRecords(words, applyRecord);
  for (const [id, p] of pending) if (p.sent && --p.reads <= 0) pending.delete(id);
}

// The next request waits ms.
function pauseRequests(ms) {
  paused = true;
  setTimeout(() => { paused = false; }, ms);
}

function served(words) {
  errors = 0;
  busyReplies = 0;
  unanswered = null;
  waiting = words;
}

// The server's own answer that it was too busy for the request: it is there.
function serverBusy() {
  errors = 0;
  pauseRequests(retryDelay(++busyReplies));
}

// No answer, or a proxy's for a server that is away.
function requestFailed() {
  if (stopped) return;
  if (++errors < MAX_ERRORS) return pauseRequests(RETRY_PAUSE_MS);
  stopped = true;
  alert('Connection is lost');
  reloadWhenServed();
}

function sendRequest() {
  outstanding = true;
  unanswered ??= buildRequest();
  const text = unanswered;
  if (!useHttp) return socket.send(text);
  const request = new XMLHttpRequest();
  request.open('POST', text);
  request.responseType = 'arraybuffer';
  request.timeout = 6000;
  request.onload = () => {
    outstanding = false;
    if (request.status === 200) return served(replyWords(request.response));
    if (request.status === 409) return expired();
    const kind = answerFrom(request.status, new TextDecoder().decode(request.response ?? undefined));
    if (kind === BUSY) return serverBusy();
    const ownError = proxyOwnError(request.status, kind);
    if (kind === AWAY && !ownError) return requestFailed();
    stopped = true;
    alert('HTTP status: ' + request.status);
    if (ownError) goOnWhenServed();
  };
  request.onerror = request.ontimeout = () => {
    outstanding = false;
    requestFailed();
  };
  request.send('');
}

// Acts once the server itself answers (not a proxy for it while it is
// away), asking whether it does once a second.
function whenServed(act) {
  serverAnswers('/image/main.js').then((up) => (up ? act() : setTimeout(() => whenServed(act), SERVER_POLL_MS)));
}

// Loads the page again once the server itself answers: loaded before, the
// frame would show the browser's or the proxy's error page, which runs none
// of our scripts, and the menu frame could no longer open a group in it.
// What the frame then holds is the frame set's watch's to judge; a page that
// fills the tab opens the frame set.
function reloadWhenServed() {
  whenServed(() => (menuFrame() ? location.reload() : openFrameSetInTab()));
}

// A proxy's own error page is no word of the server's: said once, the page
// waits as for a server that is away, then its loop goes on. The request
// the proxy answered goes out again as it was, so a press in it is done
// once; a restarted server refuses the session, and the page renews it.
function goOnWhenServed() {
  whenServed(() => {
    stopped = false;
    errors = 0;
  });
}

// The whole tab opens the frame set the server gave, once it gives one:
// asked for again, the server would make a second session for it, and might
// answer with something else.
async function openFrameSetInTab() {
  const frameSet = new URL('../st', location.href);
  openFrameSetPage(window, frameSet.href, await askFrameSetPage(frameSet, SERVER_POLL_MS));
}

// Whether this page held a session: its widget script ran, or its address
// names one (the server names only a session an entry holds, else 0).
const hadSession = () => window.GUI_INDEX !== undefined || Number(location.search.slice(1)) > 0;

// The menu's frame element; null outside a frame set of this origin.
function menuFrame() {
  try {
    return window.parent !== window ? window.parent.document.querySelector('frame[name="left"]') : null;
  } catch {
    return null;
  }
}

// The session's id is in both frames' addresses, and a new one comes only
// with a frame-set page: this page asks for one and opens both frames again
// with it, on the group it shows, so the user's next click works (after a
// restart of the encoder, every session is new; while it is away or busy,
// the page waits for it). Without a frame set around this page, the whole
// tab opens the frame set, once the server gives one. A page that never held
// a session is not told that it expired, and while no session is free the
// tab waits for one, as the web application's page does. A session taken
// again before its frames used it is refused in turn: the tab renews at
// most once every few seconds.
async function expired() {
  stopped = true;
  let storage = null;
  try {
    storage = window.sessionStorage;
  } catch {
    // no storage for this page: renewals are not paced
  }
  const wait = renewalWait(storage, Date.now());
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  if (hadSession()) alert('Your session has expired');
  noteRenewal(storage, Date.now());
  const menu = menuFrame();
  if (!menu) return openFrameSetInTab();
  const session = await frameSetSession(new URL('../st', location.href), SERVER_POLL_MS);
  const group = /\/right\/(\d*)/.exec(location.pathname)?.[1] ?? '';
  const menuAddress = (id) => new URL(`../left/${group}?${id}`, location.href).href;
  const reopen = (id) => location.replace(`${location.pathname}?${id}`);
  if (Number(session) === 0) return waitForFreeSession(document, menu, menuAddress(0), reopen);
  menu.contentWindow.location.replace(menuAddress(session));
  reopen(session);
}

function newSocket() {
  const opened = new WebSocket(socketAddress('/websocket'));
  opened.binaryType = 'arraybuffer';
  return opened;
}

function openSocket() {
  socket = newSocket();
  socket.onopen = () => { socketOpen = true; socketEverOpened = true; outstanding = false; };
  listenTo(socket);
}

// A WebSocket tried while polling, unless one is being tried or the page is
// hidden (a hidden page tries when shown).
function trySocket() {
  if (!useHttp || stopped || trial || document.hidden) return;
  const tried = newSocket();
  trial = tried;
  tried.onopen = () => { trialOpen = true; };
  tried.onclose = () => {
    if (trial !== tried) return;
    trial = null;
    trialOpen = false;
  };
}

// Called with no request outstanding, so that no reply is lost on the way:
// the request not yet answered goes out again over the socket.
function takeTrialSocket() {
  socket = trial;
  trial = null;
  trialOpen = false;
  useHttp = false;
  socketOpen = true;
  socketEverOpened = true;
  listenTo(socket);
}

function listenTo(opened) {
  opened.onmessage = (event) => {
    outstanding = false;
    const reply = splitWebSocketReply(event.data);
    if (reply.status === 0) return served(reply.words);
    // A framed answer is the server's own, never a proxy's.
    if (reply.status >= 500) return serverBusy();
    errors++;
    opened.close();
    if (reply.status === 409) return expired();
    console.log(`Update status ${reply.status}: ${new TextDecoder().decode(reply.bytes)}`);
  };
  opened.onerror = () => { errors++; };
  opened.onclose = () => {
    socketOpen = false;
    outstanding = false;
    if (stopped) return;
    // The page's first WebSocket refused (the server's frame slots are
    // taken): it polls at once, naming its session meanwhile. Polling counts
    // its own failures.
    if (errors >= MAX_ERRORS || !socketEverOpened) {
      useHttp = true;
      errors = 0;
    } else {
      setTimeout(openSocket, RETRY_PAUSE_MS);
    }
  };
}

// The page's one loop, started once: a stop only skips its work, so going
// on after one starts no second loop beside a frame that is still due (a
// hidden tab's frames are held until it is shown).
function frame() {
  if (!stopped) step();
  requestAnimationFrame(frame);
}

// A frame's work: a reply read, and the next request sent when it may go.
function step() {
  if (trialOpen && !outstanding) takeTrialSocket();
  const ready = (useHttp || socketOpen) && !paused;
  if (waiting) {
    const words = waiting;
    waiting = null;
    if (ready) sendRequest();
    readReply(words);
  } else if (!outstanding && ready) {
    sendRequest();
  }
}

// The widget script did not run, so the page cannot show a value. The
// server refuses it when it no longer holds the session (or never gave it
// one); a server busy past its wait (500) or a reply lost on the way is no
// refusal, and ending the session for it would take another tab's place:
// the page asks for the script once more to tell them apart, and loads
// again after a pause unless it was refused.
function widgetScriptMissing() {
  const script = document.querySelector('script[src*="objects.js"]');
  const asked = script ? fetch(script.src, { cache: 'no-store' }).then((r) => r.status, () => 0) : Promise.resolve(409);
  asked.then((status) => {
    if (status >= 400 && status < 500) expired();
    else setTimeout(reloadWhenServed, RELOAD_PAUSE_MS);
  });
}

window.OrvaneEvents.on('ready', () => {
  if (window.GUI_INDEX === undefined) return widgetScriptMissing();
  useHttp = window.WEBSOCKETS_SUPPORTED === false;
  if (!useHttp) {
    openSocket();
    setInterval(trySocket, SOCKET_TRY_MS);
    document.addEventListener('visibilitychange', trySocket);
  }
  requestAnimationFrame(frame);
});
