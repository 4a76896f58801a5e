// The requests that build the page (the style sheet, the loader, the
// session's widget script, the application, the layout) are tried again when
// they fail (an error, a refused connection, a 5xx: an answer for a server
// that is busy or away, a proxy's own error page), and the page would
// otherwise stay unbuilt for good. Any other answer is the request's own.
// The server's own busy answer (its 500 when its lock stays taken too long,
// its 503 for a connection over its address's share) says it is there: the
// same request goes again after a pause that grows to the update channel's
// bound, and counts toward nothing. Any other failure pauses from a quarter
// of a second, doubling up to a bound, so nothing meets a tight loop, and
// the seventh in a row gives the request up, when the page says
// that it cannot load the interface. A try whose answer is still arriving is
// never given up: on a slow link the page's files take long, and the server
// itself ends a reply it cannot finish, which the browser reports as an error.
// Until the application is built, the page says that the server is busy from
// its first busy answer on, as the application's overlay does later.
import { answerFrom, askServer, AWAY, BUSY, SERVED, SERVER_BUSY } from './channel/away.js';
import { BUSY_HEADING, BUSY_RETRYING } from './app/overlay_heading.js';

const FIRST_START_PAUSE_MS = 250;
const LAST_START_PAUSE_MS = 2000;
const START_FAILURES = 7;
// How often a page that found every session in use asks again.
export const SESSION_WAIT_MS = 10000;
// The update channel's pause after the server said it was busy.
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 8000;
// A page that cannot start yet shows nothing else: it asks a busy server
// again at least every 4 s, so that it builds within seconds once the server
// is free.
const LAST_START_BUSY_PAUSE_MS = 4000;

const START_FAILED = 'Failed to retrieve interface description. Cannot load interface.';
export const SESSIONS_IN_USE = 'Every session is in use on other computers. Try again in a minute: this page tries again by itself.';
const LOADING = 'Loading. Just a sec!';

export const retryDelay = (failures) => Math.min(FIRST_RETRY_MS * 2 ** (failures - 1), LAST_RETRY_MS);

// The pause before the next try of a start request that has failed
// `failures` times; null once it is given up.
export function startPause(failures) {
  if (failures >= START_FAILURES) return null;
  return Math.min(FIRST_START_PAUSE_MS * 2 ** (failures - 1), LAST_START_PAUSE_MS);
}

// Says once per page that it cannot be built, whichever request gave up.
export function startFailed(win = window) {
  if (win.tarvoStartFailed) return;
  win.tarvoStartFailed = true;
  win.alert(START_FAILED);
}

// ask(address, answered) tells answered who answers a request for address
// (away.js's AWAY, BUSY or SERVED).
const pageClock = {
  later: (f, ms) => setTimeout(f, ms),
  ask: (address, answered) => askServer(address).then(answered),
  win: globalThis,
  doc: globalThis.document,
};

// Says in the page's start note that the server is there but busy.
function showServerBusy(doc) {
  const note = doc?.querySelector('.tv-loading');
  if (!note) return;
  const line = (tag, text) => Object.assign(doc.createElement(tag), { textContent: text });
  note.replaceChildren(line('h2', BUSY_HEADING), line('p', SERVER_BUSY), line('p', BUSY_RETRYING));
}

// The pause after a failed try of a page in doc and the counts for the
// next: failures in a row that were not the server's busy answer, and busy
// answers; a null pause once the request is given up.
function afterFailure(kind, { failures, busy }, doc) {
  if (kind !== BUSY) return { pause: startPause(failures + 1), failures: failures + 1, busy };
  showServerBusy(doc);
  return { pause: Math.min(retryDelay(busy + 1), LAST_START_BUSY_PAUSE_MS), failures: 0, busy: busy + 1 };
}

// Adds element to parent: loaded() once it has loaded, failed() when its
// load fails. Nothing times it out: its answer may still be arriving.
function tryElement(element, parent, loaded, failed) {
  element.onload = loaded;
  element.onerror = failed;
  parent.appendChild(element);
}

// A fresh element with the attributes of one whose load failed: a copy
// would keep the mark of a script that has been started, and not run.
function copyOf(element) {
  const copy = element.ownerDocument.createElement(element.tagName);
  for (const { name, value } of element.attributes) copy.setAttribute(name, value);
  return copy;
}

// Puts copies of a script or style sheet element whose load failed in its
// place, one at a time, until one loads (then loaded() runs) or its retries
// are used up (then givenUp() runs: by default the page's alert). An
// element's error says nothing of who answered, so the server is asked.
export function retryElement(failed, loaded = () => {}, givenUp = null, clock = pageClock) {
  const parent = failed.parentNode;
  const address = failed.getAttribute('src') || failed.getAttribute('href');
  const retry = (counts, last) => {
    last.onerror = null;
    last.remove();
    clock.ask(address, (kind) => {
      const next = afterFailure(kind, counts, clock.doc);
      if (next.pause === null) return givenUp ? givenUp() : startFailed(clock.win);
      clock.later(() => {
        const element = copyOf(failed);
        tryElement(element, parent, loaded, () => retry(next, element));
      }, next.pause);
    });
  };
  retry({ failures: 0, busy: 0 }, failed);
}

// A file the page works without (its style sheet, a script for old
// browsers), given up: the page says nothing that is not so.
const givenUpQuietly = (address) => () => console.log(`${address}: given up`);

export function retryStyleSheet(failed, clock = pageClock) {
  retryElement(failed, () => {}, givenUpQuietly(failed.getAttribute('href')), clock);
}

// Adds the scripts one after another, each once the one before has run; one
// that fails to load (a script's error says no more than that) is tried again.
// Those in optional the page works without.
export function loadScriptsInOrder(sources, optional = [], clock = pageClock) {
  const doc = clock.doc;
  const load = (index) => {
    if (index === sources.length) return;
    const source = sources[index];
    const script = doc.createElement('script');
    script.src = source;
    const next = () => load(index + 1);
    const givenUp = optional.includes(source) ? givenUpQuietly(source) : null;
    tryElement(script, doc.head, next, () => retryElement(script, next, givenUp, clock));
  };
  load(0);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The answer to a GET of the page in doc, its body read whole, asked again
// while the server answers that it is busy, a proxy answers for it while it
// is away or with an error page of its own, or the answer fails on the way;
// any other answer is returned as it is: { status, type, bytes }. Throws
// once the retries are used up.
export async function fetchUntilServed(address, wait = sleep, init = {}, doc = globalThis.document) {
  let counts = { failures: 0, busy: 0 };
  for (;;) {
    let kind = AWAY;
    try {
      const response = await fetch(address, init);
      const bytes = await response.arrayBuffer();
      kind = answerFrom(response.status, new TextDecoder().decode(bytes));
      if (kind === SERVED) return { status: response.status, type: response.headers.get('content-type') || '', bytes };
      console.log(`${address}: status ${response.status}`);
    } catch {
      console.log(`${address}: no answer`);
    }
    counts = afterFailure(kind, counts, doc);
    if (counts.pause === null) throw new Error(`${address}: given up`);
    await wait(counts.pause);
  }
}

// A script's text in the character set its reply names (the widget script's is ISO-8859-1).
function scriptText({ type, bytes }) {
  const charset = /charset=([^;\s]+)/i.exec(type)?.[1] || 'utf-8';
  return new TextDecoder(charset).decode(bytes);
}

function showStartState(doc, text) {
  const note = doc.querySelector('.tv-loading');
  if (note) note.textContent = text;
}

// Runs the widget script of a new session. The server answers 409 when it
// has no session this page may take: the page says so and asks again by
// itself until one comes free. True once the script has run; false when the
// start has failed (the page's alert said so).
export async function runWidgetScript(address, clock = pageClock, wait = sleep) {
  const doc = clock.doc;
  for (;;) {
    let answer;
    try {
      answer = await fetchUntilServed(address, wait, { cache: 'no-store' }, doc);
    } catch {
      startFailed(clock.win);
      return false;
    }
    if (answer.status === 409) {
      showStartState(doc, SESSIONS_IN_USE);
      await wait(SESSION_WAIT_MS);
      continue;
    }
    if (answer.status !== 200) {
      console.log(`${address}: status ${answer.status}`);
      startFailed(clock.win);
      return false;
    }
    showStartState(doc, LOADING);
    const script = doc.createElement('script');
    script.textContent = scriptText(answer);
    doc.head.appendChild(script);
    return true;
  }
}
