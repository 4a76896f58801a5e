// The requests that build the application page are tried again after a
// failure, with a pause that grows to a bound, in their order, and given up
// a few seconds after their first try with the page's one alert.
import assert from 'node:assert/strict';
import test from 'node:test';
import {
  fetchUntilServed, loadScriptsInOrder, retryElement, startPause, watchPageStart,
} from '../../../web/assets/src/webapp/start_retry.js';

const FAILED = 'Failed to retrieve interface description. Cannot load interface.';

// A clock whose timers run when the test says: step() runs the earliest.
function fakeClock() {
  const alerts = [];
  const clock = {
    time: 0, timers: [], alerts,
    win: { alert: (text) => alerts.push(text) },
    now: () => clock.time,
    later: (f, ms) => {
      const timer = { at: clock.time + ms, f };
      clock.timers.push(timer);
      return timer;
    },
    cancel: (timer) => { clock.timers = clock.timers.filter((t) => t !== timer); },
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
        get src() { return this.attributes.find((a) => a.name === 'src')?.value; },
        set src(value) { this.setAttribute('src', value); },
        remove() { this.removed = true; },
      };
      return element;
    },
  };
  doc.head = { appendChild: (e) => { e.parentNode = doc.head; added.push(e); } };
  return doc;
}

test('the pauses grow from a quarter of a second to two, and a request is given up after eight seconds', () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6].map((n) => startPause(n, 0)), [250, 500, 1000, 2000, 2000, 2000]);
  assert.equal(startPause(5, 6000), 2000);
  assert.equal(startPause(5, 6001), null);
  assert.equal(startPause(1, 7750), 250);
  assert.equal(startPause(1, 7751), null);
});

test('scripts load one after another, a failed one again after a growing pause', () => {
  const doc = fakeDocument();
  const clock = fakeClock();
  loadScriptsInOrder(['/objects.js', '/js/dynamic-min.js', '/js/encoding.js'], doc, clock);
  const pauses = [];
  // The server answers the first four with a 500.
  for (let i = 0; i < 4; i++) {
    doc.added[i].onerror();
    const before = clock.time;
    clock.step();
    pauses.push(clock.time - before);
  }
  assert.deepEqual(doc.added.map((s) => s.src), Array(5).fill('/objects.js'));
  assert.ok(doc.added.slice(0, 4).every((s) => s.removed));
  assert.deepEqual(pauses, [250, 500, 1000, 2000]);
  // The application runs only after the widget script has.
  doc.added[4].onload();
  doc.added[5].onerror();
  clock.step();
  doc.added[6].onload();
  doc.added[7].onload();
  assert.deepEqual(doc.added.slice(5).map((s) => s.src), ['/js/dynamic-min.js', '/js/dynamic-min.js', '/js/encoding.js']);
  assert.deepEqual(clock.alerts, []);
  assert.deepEqual(clock.timers, [], 'no time-out left of a script that loaded');
});

test('a script that keeps failing is given up with the alert, and so is one left unanswered', () => {
  const doc = fakeDocument();
  const clock = fakeClock();
  loadScriptsInOrder(['/objects.js'], doc, clock);
  for (let i = 0; clock.alerts.length === 0; i++) {
    doc.added[i].onerror();
    if (clock.alerts.length === 0) clock.step();
  }
  assert.deepEqual(clock.alerts, [FAILED]);
  assert.ok(clock.time <= 8000, `given up at ${clock.time} ms`);
  assert.ok(doc.added.length >= 6, `${doc.added.length} tries`);

  const silent = fakeDocument();
  const later = fakeClock();
  loadScriptsInOrder(['/objects.js', '/js/dynamic-min.js'], silent, later);
  silent.added[0].onload();
  later.step();
  assert.equal(later.time, 6000);
  assert.deepEqual(later.alerts, [FAILED]);
  assert.equal(silent.added[1].onload, null, 'a late answer starts nothing');
});

test('the page\'s own element is replaced by fresh copies until one loads; one alert for the page', () => {
  const doc = fakeDocument();
  const clock = fakeClock();
  const sheet = doc.createElement('link');
  sheet.setAttribute('rel', 'stylesheet');
  sheet.setAttribute('href', '/css/styles.css');
  doc.head.appendChild(sheet);
  let loaded = 0;
  retryElement(sheet, () => loaded++, 0, clock);
  assert.ok(sheet.removed);
  clock.step();
  const copy = doc.added[1];
  assert.notEqual(copy, sheet);
  assert.deepEqual(copy.attributes, sheet.attributes);
  copy.onload();
  assert.equal(loaded, 1);

  // Once given up, a second request given up alerts no more.
  const late = fakeClock();
  late.time = 7900;
  late.win = clock.win;
  retryElement(doc.createElement('script'), () => {}, 0, late);
  retryElement(doc.createElement('script'), () => {}, 0, late);
  assert.deepEqual(clock.alerts, [FAILED]);
});

test('the page\'s start has failed when its loader has not run once its tries could have ended', () => {
  for (const ran of [false, true]) {
    const clock = fakeClock();
    watchPageStart(clock);
    if (ran) clock.win.TarvoPage = { prefix: '/' };
    clock.step();
    assert.equal(clock.time, 14000);
    assert.deepEqual(clock.alerts, ran ? [] : [FAILED]);
  }
});

test('a fetch is asked again after a server error or no answer; any other answer is kept; the tries end', async () => {
  const saved = globalThis.fetch;
  let answers = [503, 'no answer', 500, 200, 404];
  globalThis.fetch = async () => {
    const next = answers.length ? answers.shift() : 503;
    if (next === 'no answer') throw new TypeError('network');
    return { status: next };
  };
  try {
    let time = 0;
    const pauses = [];
    const wait = async (ms) => { pauses.push(ms); time += ms; };
    const now = () => time;
    assert.equal((await fetchUntilServed('/layout.json', wait, now)).status, 200);
    assert.deepEqual(pauses, [250, 500, 1000]);
    assert.equal((await fetchUntilServed('/layout.json', wait, now)).status, 404);
    assert.equal(pauses.length, 3);
    // Every answer a 503: the tries end.
    answers = [];
    time = 0;
    await assert.rejects(fetchUntilServed('/layout.json', wait, now), /given up/);
    assert.ok(time <= 8000, `given up after ${time} ms`);
  } finally {
    globalThis.fetch = saved;
  }
});
