// The requests that build the page (the style sheet, the loader, the
// session's widget script, the application, the layout) are tried again when
// they fail: a busy server answers 500 when its lock stays taken too long,
// and the page would otherwise stay unbuilt for good. The pause doubles from
// a quarter of a second up to a bound, so a busy server never meets a tight
// loop, and a request is given up a few seconds after its first try, when
// the page says that it cannot load the interface.
const FIRST_START_PAUSE_MS = 250;
const LAST_START_PAUSE_MS = 2000;
const START_BUDGET_MS = 8000;
// How long a try waits for its answer.
export const START_TIMEOUT_MS = 6000;
// The update channel's pause after the server said it was busy.
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 8000;

const START_FAILED = 'Failed to retrieve interface description. Cannot load interface.';

export const retryDelay = (failures) => Math.min(FIRST_RETRY_MS * 2 ** (failures - 1), LAST_RETRY_MS);

// The pause before the next try of a start request that has failed
// `failures` times, `elapsedMs` after its first try; null once it is given up.
export function startPause(failures, elapsedMs) {
  const pause = Math.min(FIRST_START_PAUSE_MS * 2 ** (failures - 1), LAST_START_PAUSE_MS);
  return elapsedMs + pause <= START_BUDGET_MS ? pause : null;
}

// Says once per page that it cannot be built, whichever request gave up.
export function startFailed(win = window) {
  if (win.tarvoStartFailed) return;
  win.tarvoStartFailed = true;
  win.alert(START_FAILED);
}

const pageClock = {
  now: () => performance.now(), later: (f, ms) => setTimeout(f, ms), cancel: (t) => clearTimeout(t), win: globalThis,
};

// Adds element to parent: loaded() once it has loaded, failed() when its
// load fails. A try left unanswered cannot be withdrawn (a script that comes
// late still runs), so it gives the start up.
function tryElement(element, parent, clock, loaded, failed) {
  const timer = clock.later(() => {
    element.onload = element.onerror = null;
    startFailed(clock.win);
  }, START_TIMEOUT_MS);
  element.onload = () => {
    clock.cancel(timer);
    loaded();
  };
  element.onerror = () => {
    clock.cancel(timer);
    failed();
  };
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
// place, one at a time, until one loads (then loaded() runs) or the retries
// of its request, first tried at firstTry, are used up.
export function retryElement(failed, loaded = () => {}, firstTry = 0, clock = pageClock) {
  const parent = failed.parentNode;
  const retry = (failures, last) => {
    last.onerror = null;
    last.remove();
    const pause = startPause(failures, clock.now() - firstTry);
    if (pause === null) return startFailed(clock.win);
    clock.later(() => {
      const element = copyOf(failed);
      tryElement(element, parent, clock, loaded, () => retry(failures + 1, element));
    }, pause);
  };
  retry(1, failed);
}

// The page's own style sheet and loader come before any script could time
// their first tries: unless the loader has run once they could have been
// retried in full, the start has failed.
export function watchPageStart(clock = pageClock) {
  clock.later(() => {
    if (!clock.win.TarvoPage) startFailed(clock.win);
  }, START_BUDGET_MS + START_TIMEOUT_MS);
}

// Adds the scripts one after another, each once the one before has run; one
// that fails to load (a script's error says no more than that) is tried again.
export function loadScriptsInOrder(sources, doc = document, clock = pageClock) {
  const load = (index) => {
    if (index === sources.length) return;
    const script = doc.createElement('script');
    script.src = sources[index];
    const firstTry = clock.now();
    const next = () => load(index + 1);
    tryElement(script, doc.head, clock, next, () => retryElement(script, next, firstTry, clock));
  };
  load(0);
}

// The response to a GET, asked again while the server answers with a 5xx or
// not at all within START_TIMEOUT_MS; any other answer is returned as it is.
// Throws once the retries are used up.
export async function fetchUntilServed(address, wait = (ms) => new Promise((r) => setTimeout(r, ms)), now = () => performance.now()) {
  const firstTry = now();
  for (let failures = 1; ; failures++) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), START_TIMEOUT_MS);
    try {
      const response = await fetch(address, { signal: controller.signal });
      if (response.status < 500) return response;
      console.log(`${address}: status ${response.status}`);
    } catch {
      console.log(`${address}: no answer`);
    } finally {
      clearTimeout(timer);
    }
    const pause = startPause(failures, now() - firstTry);
    if (pause === null) throw new Error(`${address}: given up`);
    await wait(pause);
  }
}
