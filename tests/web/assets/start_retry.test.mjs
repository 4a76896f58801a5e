// The requests that build the application page are tried again after a
// failure, with a pause that grows to a bound, in their order, and given up
// after a few failures with the page's one alert; a try still under way is
// never given up, and a page that finds every session in use waits for one.
import assert from 'node:assert/strict';
import test, { mock } from 'node:test';
import {
  fetchUntilServed, loadScriptsInOrder, retryElement, retryStyleSheet, runWidgetScript, SESSION_WAIT_MS, SESSIONS_IN_USE,
  startPause,
} from '../../../web/assets/src/webapp/start_retry.js';
import { AWAY, BUSY, OWN_BUSY_TITLES } from '../../../web/assets/src/webapp/channel/away.js';

const FAILED = 'Failed to retrieve interface description. Cannot load interface.';

// A clock whose timers run when the test says: step() runs the earliest.
function fakeClock() {
  const alerts = [];
  const clock = {
    time: 0, timers: [], alerts,
    win: { alert: (text) => alerts.push(text) },
    doc: fakeDocument(),
    // Who answers when the page asks why a load failed.
    answers: [],
    ask: (address, answered) => answered(clock.answers.shift() ?? AWAY),
    later: (f, ms) => {
      const timer = { at: clock.time + ms, f };
      clock.timers.push(timer);
      return timer;
    },
    step() {
      clock.timers.sort((a, b) => a.at - b.at);
      const timer = clock.timers.shift();
      clock.time = timer.at;
      timer.f();
      return timer;
    },
  };
  return clock;
}

// A document that keeps what is added to its head.
function fakeDocument() {
  const added = [];
  const doc = {
    added,
    createElement: (tagName) => {
      const element = {
        tagName, attributes: [], ownerDocument: doc, parentNode: null,
        setAttribute(name, value) { this.attributes.push({ name, value }); },
        getAttribute(name) { return this.attributes.find((a) => a.name === name)?.value; },
        get src() { return this.getAttribute('src'); },
        set src(value) { this.setAttribute('src', value); },
        remove() { this.removed = true; },
      };
      return element;
    },
  };
  doc.head = { appendChild: (e) => { e.parentNode = doc.head; added.push(e); } };
  // The page's start note; lines put in it are kept as [tag, text].
  doc.note = {
    textContent: 'Loading. Just a sec!',
    replaceChildren(...lines) {
      this.lines = lines.map((line) => [line.tagName, line.textContent]);
      this.textContent = lines.map((line) => line.textContent).join(' ');
    },
  };
  doc.querySelector = (selector) => (selector === '.tv-loading' ? doc.note : null);
  return doc;
}

test('the pauses grow from a quarter of a second to two, and the seventh failure gives a request up', () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 8].map(startPause), [250, 500, 1000, 2000, 2000, 2000, null, null]);
});

test('scripts load one after another, a failed one again after a growing pause, a slow one waited for', () => {
  const clock = fakeClock();
  const doc = clock.doc;
  loadScriptsInOrder(['/js/dynamic-min.js', '/js/encoding.js'], [], clock);
  // On a slow link a script's bytes take as long as they take.
  assert.deepEqual(clock.timers, [], 'no time-out on a try under way');
  const pauses = [];
  // The server answers the first four with a 500.
  for (let i = 0; i < 4; i++) {
    doc.added[i].onerror();
    const before = clock.time;
    clock.step();
    pauses.push(clock.time - before);
  }
  assert.deepEqual(doc.added.map((s) => s.src), Array(5).fill('/js/dynamic-min.js'));
  assert.ok(doc.added.slice(0, 4).every((s) => s.removed));
  assert.deepEqual(pauses, [250, 500, 1000, 2000]);
  assert.deepEqual(clock.timers, []);
  // The second script is asked for only after the first has run.
  doc.added[4].onload();
  doc.added[5].onload();
  assert.deepEqual(doc.added.slice(4).map((s) => s.src), ['/js/dynamic-min.js', '/js/encoding.js']);
  assert.deepEqual(clock.alerts, []);
});

test('a script or loader that keeps failing is given up with one alert; a file the page works without quietly', () => {
  const failUntilGivenUp = (clock, element) => {
    let tries = 1;
    element.onerror();
    while (clock.timers.length > 0) {
      clock.step();
      tries++;
      clock.doc.added[clock.doc.added.length - 1].onerror();
    }
    return tries;
  };
  const clock = fakeClock();
  loadScriptsInOrder(['/js/dynamic-min.js'], [], clock);
  assert.equal(failUntilGivenUp(clock, clock.doc.added[0]), 7);
  assert.deepEqual(clock.alerts, [FAILED]);
  assert.equal(clock.time, 7750);
  // A script for old browsers, after the page is built, is no start failure.
  const built = fakeClock();
  loadScriptsInOrder(['/js/dynamic-min.js', '/js/encoding.js'], ['/js/encoding.js'], built);
  built.doc.added[0].onload();
  failUntilGivenUp(built, built.doc.added[1]);
  assert.deepEqual(built.alerts, []);

  // The page's own elements: the loader gives the start up (once for the
  // page), the style sheet leaves a working page that says nothing false.
  for (const [tag, attribute, retry, alerts] of [
    ['script', 'src', (e, c) => retryElement(e, () => {}, null, c), [FAILED]],
    ['link', 'href', retryStyleSheet, []],
  ]) {
    const page = fakeClock();
    const element = page.doc.createElement(tag);
    element.setAttribute(attribute, '/page-file');
    page.doc.head.appendChild(element);
    element.onerror = () => retry(element, page);
    assert.equal(failUntilGivenUp(page, element), 7, tag);
    assert.deepEqual(page.alerts, alerts, tag);
    const copy = page.doc.added[1];
    assert.notEqual(copy, element);
    assert.deepEqual(copy.attributes, element.attributes);
  }
});

test('a fetch is asked again after the server\'s busy answer, no answer, a proxy\'s error or a body cut short; others are kept', async () => {
  const saved = globalThis.fetch;
  const served = (status, body = '') => ({
    status, headers: { get: () => 'application/json' }, arrayBuffer: async () => new TextEncoder().encode(body).buffer,
  });
  const cut = { status: 200, headers: { get: () => '' }, arrayBuffer: async () => { throw new TypeError('reset'); } };
  const ownBusy = `<html><head><title>${OWN_BUSY_TITLES[1]}</title></head></html>`;
  const proxyError = '<html><head><title>500 Internal Server Error</title></head><body>nginx</body></html>';
  let answers = [served(503), 'no answer', cut, served(500, ownBusy), served(200, '{}'), served(404), served(500, proxyError),
    served(200, '{}')];
  globalThis.fetch = async () => {
    const next = answers.length ? answers.shift() : served(503);
    if (next === 'no answer') throw new TypeError('network');
    return next;
  };
  try {
    const pauses = [];
    const wait = async (ms) => { pauses.push(ms); };
    const answer = await fetchUntilServed('/layout.json', wait);
    assert.equal(answer.status, 200);
    assert.equal(new TextDecoder().decode(answer.bytes), '{}');
    // The server's own 500 is a pause that starts the count again.
    assert.deepEqual(pauses, [250, 500, 1000, 1000]);
    assert.equal((await fetchUntilServed('/layout.json', wait)).status, 404);
    // A proxy's own error page is no answer of the server's: asked again.
    assert.equal((await fetchUntilServed('/layout.json', wait)).status, 200);
    assert.deepEqual(pauses.slice(4), [250]);
    // Every answer a 503: the tries end.
    answers = [];
    pauses.length = 0;
    await assert.rejects(fetchUntilServed('/layout.json', wait), /given up/);
    assert.equal(pauses.length, 6);
  } finally {
    globalThis.fetch = saved;
  }
});

// The server's own busy answers (its 500 while its lock is taken, its 503
// for a connection over its share) say it is there: over any run of answers,
// only seven failures in a row that are not those give a start request up,
// a busy answer pauses 1 to 4 s and a failure a quarter of a second to two,
// for a fetch and for a page element alike (whose error the page asks the
// server about).
// With the page's own clock, which asks the server why an element failed:
// a server that is away (no answer, a proxy's 502, a proxy's own 500) is no
// busy server, and the element is given up with the page's one alert after
// its seven tries, a few seconds in all, never tried for good as "Server
// busy"; the server's own busy page keeps it trying, saying so.
test('an element that keeps failing is given up by the page\'s own clock unless the server says it is busy', async () => {
  const ownBusy = `<html><head><title>${OWN_BUSY_TITLES[1]}</title></head></html>`;
  const answers = {
    'no answer': [null, '', 7], 'proxy 502': [502, '', 7], 'proxy 500': [500, '<title>500 Internal Server Error</title>', 7],
    'own busy': [500, ownBusy, null],
  };
  const saved = { fetch: globalThis.fetch, alert: globalThis.alert };
  for (const [what, [status, body, givenUpAt]] of Object.entries(answers)) {
    const alerts = [];
    let asked = 0;
    globalThis.fetch = async () => {
      asked++;
      if (status === null) throw new TypeError('Failed to fetch');
      return { status, text: async () => body };
    };
    globalThis.alert = (text) => alerts.push(text);
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const doc = fakeDocument();
      const element = doc.createElement('script');
      element.setAttribute('src', '/js/objectsloader-min.js');
      doc.head.appendChild(element);
      let waited = 0;
      for (let tries = 1; tries <= 20 && alerts.length === 0; tries++) {
        if (tries === 1) retryElement(element);
        else doc.added.at(-1).onerror();
        for (let pause = 0; doc.added.length === tries && alerts.length === 0; pause += 50) {
          assert.ok(pause < 10000, `${what}: nothing ${pause} ms after try ${tries}`);
          await new Promise(setImmediate);
          mock.timers.tick(50);
          waited += 50;
        }
      }
      if (givenUpAt === null) {
        assert.deepEqual([alerts, doc.added.length], [[], 21], `${what}: tried on`);
      } else {
        assert.deepEqual([alerts, asked], [[FAILED], givenUpAt], what);
        assert.ok(waited <= 10000, `${what}: given up after ${waited} ms`);
      }
    } finally {
      mock.timers.reset();
      Object.assign(globalThis, saved);
      delete globalThis.tarvoStartFailed;
    }
  }
});

test('only seven failures in a row that are not the server\'s busy answer give a start request up', async () => {
  const ownPage = (title) => `<html><head><title>${title}</title></head></html>`;
  const answers = {
    'own 500': [500, ownPage(OWN_BUSY_TITLES[1]), BUSY],
    'own 503': [503, ownPage(OWN_BUSY_TITLES[0]), BUSY],
    'proxy 502': [502, '<html><head><title>502 Bad Gateway</title></head></html>', AWAY],
    'proxy 503': [503, '<html><head><title>503 Service Temporarily Unavailable</title></head></html>', AWAY],
    'proxy 504': [504, '', AWAY],
    'proxy\'s own 500': [500, '<html><head><title>500 Internal Server Error</title></head></html>', AWAY],
    'CDN\'s own 520': [520, '', AWAY],
    'no answer': [0, '', AWAY],
  };
  const names = Object.keys(answers);
  let seed = 7;
  const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const saved = globalThis.fetch;
  try {
    for (let round = 0; round < 40; round++) {
      // A run of answers with as many busy answers as failures, then one that serves.
      const run = Array.from({ length: 4 + Math.floor(random() * 30) }, () => names[Math.floor(random() * names.length)]);
      // What must happen: given up at the seventh failure in a row, if any.
      let inRow = 0;
      let givenUpAt = -1;
      const expectedPauses = [];
      for (const [i, name] of run.entries()) {
        if (answers[name][2] === BUSY) inRow = 0;
        else if (++inRow === 7) { givenUpAt = i; break; }
        expectedPauses.push(answers[name][2] === BUSY ? 'busy' : 'failure');
      }
      const check = (pauses, gaveUp, what) => {
        assert.equal(gaveUp, givenUpAt >= 0, `${what}: ${run.join(', ')}`);
        assert.deepEqual(pauses.map(([kind]) => kind), expectedPauses, what);
        for (const [kind, ms] of pauses) {
          if (kind === 'busy') assert.ok(ms >= 1000 && ms <= 4000, `${what}: ${ms} ms after a busy answer`);
          else assert.ok(ms >= 250 && ms <= 2000, `${what}: ${ms} ms after a failure`);
        }
      };

      // A fetch (the widget script, the layout).
      const left = [...run];
      let last;
      globalThis.fetch = async () => {
        last = left.shift();
        if (last === undefined) return { status: 200, headers: { get: () => '' }, arrayBuffer: async () => new ArrayBuffer(0) };
        const [status, body] = answers[last];
        if (status === 0) throw new TypeError('network');
        return { status, headers: { get: () => 'text/html' }, arrayBuffer: async () => new TextEncoder().encode(body).buffer };
      };
      const fetchPauses = [];
      const gaveUp = await fetchUntilServed('/layout.json', async (ms) => { fetchPauses.push([answers[last][2] === BUSY ? 'busy' : 'failure', ms]); })
        .then(() => false, () => true);
      check(fetchPauses, gaveUp, 'a fetch');

      // A page element (the loader): the server asked after each error.
      const page = fakeClock();
      page.answers = run.map((name) => answers[name][2]);
      const element = page.doc.createElement('script');
      element.setAttribute('src', '/js/objectsloader-min.js');
      page.doc.head.appendChild(element);
      let loaded = false;
      const elementPauses = [];
      retryElement(element, () => { loaded = true; }, null, page);
      for (let i = 1; page.timers.length > 0; i++) {
        const kind = run[i - 1] && answers[run[i - 1]][2] === BUSY ? 'busy' : 'failure';
        const started = page.time;
        page.step();
        elementPauses.push([kind, page.time - started]);
        const copy = page.doc.added[page.doc.added.length - 1];
        if (i < run.length) copy.onerror(); else copy.onload();
      }
      check(elementPauses, page.alerts.length > 0, 'a page element');
      assert.equal(loaded, givenUpAt < 0);
      assert.ok(page.alerts.length <= 1);
    }
  } finally {
    globalThis.fetch = saved;
  }
});

// A slow link: a try's answer, its head and then its body, may take minutes
// to arrive. Every clock of the page is in the test's hand here, the
// browser's own timers and time-outs among them: none gives a try up while
// its answer is still arriving.
test('no clock gives up a start try whose answer is still arriving', async () => {
  const saved = { fetch: globalThis.fetch, timeout: AbortSignal.timeout };
  mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  AbortSignal.timeout = (ms) => {
    const controller = new AbortController();
    setTimeout(() => controller.abort(new DOMException('timed out', 'TimeoutError')), ms);
    return controller.signal;
  };
  // Each fetch answers when the test says: its head, then its body; an abort ends either.
  const arriving = [];
  globalThis.fetch = (address, init = {}) => new Promise((resolve, reject) => {
    const abortable = (settle) => init.signal?.addEventListener('abort', () => settle(init.signal.reason));
    abortable(reject);
    arriving.push({
      head: () => {
        let body;
        const bytes = new Promise((done, fail) => { body = done; abortable(fail); });
        resolve({ status: 200, headers: { get: () => 'application/json' }, arrayBuffer: () => bytes });
        return () => body(new TextEncoder().encode('{}').buffer);
      },
    });
  });
  const later = async () => {
    mock.timers.tick(10 * 60 * 1000);
    await new Promise(setImmediate);
  };
  try {
    const clock = fakeClock();
    loadScriptsInOrder(['/js/dynamic-min.js', '/js/encoding.js'], [], clock);
    let layoutSettled = false;
    const layout = fetchUntilServed('/layout.json', async () => { throw new Error('tried again'); });
    layout.then(() => { layoutSettled = true; }, () => { layoutSettled = true; });
    await later();
    const body = arriving[0].head();
    await later();
    while (clock.timers.length > 0) clock.step();
    assert.equal(layoutSettled, false, 'the layout still arriving');
    assert.equal(arriving.length, 1, 'the layout asked once');
    assert.deepEqual(clock.doc.added.map((e) => [e.src, e.removed]), [['/js/dynamic-min.js', undefined]], 'the script still arriving');
    assert.deepEqual(clock.alerts, []);
    body();
    assert.equal(new TextDecoder().decode((await layout).bytes), '{}');
    clock.doc.added[0].onload();
    assert.deepEqual(clock.doc.added.map((e) => e.src), ['/js/dynamic-min.js', '/js/encoding.js']);
  } finally {
    mock.timers.reset();
    globalThis.fetch = saved.fetch;
    AbortSignal.timeout = saved.timeout;
  }
});

// The server answers the widget script with 409 when no session is free for
// the page: it says so, asks again by itself, and builds once one is free.
test('the widget script waits while every session is in use, then runs in its own character set', async () => {
  const saved = globalThis.fetch;
  const statuses = [409, 409, 200, 403];
  const asked = [];
  globalThis.fetch = async (address, init) => {
    asked.push([address, init.cache]);
    const status = statuses.shift();
    return {
      status, headers: { get: () => 'application/javascript; charset=ISO-8859-1' },
      arrayBuffer: async () => Uint8Array.from([0x76, 0x3d, 0x27, 0xe9, 0x27]).buffer,
    };
  };
  try {
    const clock = fakeClock();
    const waits = [];
    const notes = [];
    const wait = async (ms) => { waits.push(ms); notes.push(clock.doc.note.textContent); };
    assert.equal(await runWidgetScript('/instance2/objects.js', clock, wait), true);
    assert.deepEqual(waits, [SESSION_WAIT_MS, SESSION_WAIT_MS]);
    assert.deepEqual(notes, [SESSIONS_IN_USE, SESSIONS_IN_USE]);
    assert.equal(clock.doc.note.textContent, 'Loading. Just a sec!');
    assert.deepEqual(clock.alerts, []);
    assert.deepEqual(asked, Array(3).fill(['/instance2/objects.js', 'no-store']));
    assert.equal(clock.doc.added.length, 1);
    assert.equal(clock.doc.added[0].textContent, "v='\u00e9'");
    // Any other refusal is no wait for a session: the page cannot be built.
    assert.equal(await runWidgetScript('/objects.js', clock, wait), false);
    assert.deepEqual(clock.alerts, [FAILED]);
  } finally {
    globalThis.fetch = saved;
  }
});

// The server's busy answers to the widget script: from the first on, the
// page's note says what the application's overlay says then, and the page
// asks again with no alert; once served, it loads.
test('a start that meets the busy server says so from the first busy answer on', async () => {
  const saved = globalThis.fetch;
  const ownBusy = `<html><head><title>${OWN_BUSY_TITLES[1]}</title></head></html>`;
  const answers = [[500, ownBusy], [500, ownBusy], [200, 'v=1']];
  globalThis.fetch = async () => {
    const [status, body] = answers.shift();
    return { status, headers: { get: () => 'text/html' }, arrayBuffer: async () => new TextEncoder().encode(body).buffer };
  };
  try {
    const clock = fakeClock();
    const notes = [];
    const wait = async () => { notes.push(clock.doc.note.lines); };
    assert.equal(await runWidgetScript('/objects.js', clock, wait), true);
    const busy = [['h2', 'Waiting for the Server'], ['p', 'Server busy'], ['p', 'Trying again in a few seconds...']];
    assert.deepEqual(notes, [busy, busy]);
    assert.equal(clock.doc.note.textContent, 'Loading. Just a sec!');
    assert.deepEqual(clock.alerts, []);
  } finally {
    globalThis.fetch = saved;
  }
});
