// The requests that build the application page are tried again after a
// failure, with a pause that grows to a bound, and in their order.
import assert from 'node:assert/strict';
import test from 'node:test';
import { fetchUntilServed, loadScriptsInOrder } from '../../../web/assets/src/webapp/start_retry.js';

test('scripts load one after another, a failed one again after a growing pause', () => {
  const added = [];
  const doc = { createElement: () => ({ remove() { this.removed = true; } }), head: { appendChild: (s) => added.push(s) } };
  const pauses = [];
  loadScriptsInOrder(['/objects.js', '/js/dynamic-min.js', '/js/encoding.js'], doc, (retry, ms) => {
    pauses.push(ms);
    retry();
  });
  // The server answers the first six with a 500.
  for (let i = 0; i < 6; i++) added[i].onerror();
  assert.deepEqual(added.map((s) => s.src), Array(7).fill('/objects.js'));
  assert.ok(added.slice(0, 6).every((s) => s.removed));
  assert.deepEqual(pauses, [1000, 2000, 4000, 8000, 8000, 8000]);
  // The application runs only after the widget script has.
  added[6].onload();
  added[7].onerror();
  added[8].onload();
  added[9].onload();
  assert.deepEqual(added.slice(7).map((s) => s.src), ['/js/dynamic-min.js', '/js/dynamic-min.js', '/js/encoding.js']);
  assert.deepEqual(pauses.slice(6), [1000]);
});

test('a fetch is asked again after a server error or no answer, and any other answer is kept', async () => {
  const saved = globalThis.fetch;
  const answers = [503, 'no answer', 500, 200, 404];
  globalThis.fetch = async () => {
    const next = answers.shift();
    if (next === 'no answer') throw new TypeError('network');
    return { status: next };
  };
  try {
    const pauses = [];
    const wait = async (ms) => { pauses.push(ms); };
    assert.equal((await fetchUntilServed('/layout.json', 6000, wait)).status, 200);
    assert.deepEqual(pauses, [1000, 2000, 4000]);
    assert.equal((await fetchUntilServed('/layout.json', 6000, wait)).status, 404);
    assert.equal(pauses.length, 3);
  } finally {
    globalThis.fetch = saved;
  }
});
