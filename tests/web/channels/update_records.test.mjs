// The browser's record reader against the golden table the server's tests use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { parseRecords, replyWords, unpackText } from '../../../web/assets/js/update_records.js';

const here = dirname(fileURLToPath(import.meta.url));
const golden = JSON.parse(readFileSync(join(here, 'golden_records.json'), 'utf8'));

function bytesOf(words) {
  const bytes = new Uint8Array(2 * words.length);
  words.forEach((w, i) => { bytes[2 * i] = w & 0xff; bytes[2 * i + 1] = w >> 8; });
  return bytes;
}

for (const c of golden) {
  test(`golden: ${c.name}`, () => {
    const words = replyWords(bytesOf(c.words));
    assert.deepEqual(words, c.words);
    assert.deepEqual(parseRecords(words), c.records);
  });
}

test('a record whose check word is missing is refused', () => {
  assert.throws(() => parseRecords([25, 3, 10051, 0, 1, 1, 9998]), /check word/);
  assert.throws(() => parseRecords([25, 9, 10051, 0, 1, 1, 9999]), /past the reply/);
});

test('packed texts: odd lengths, the micro sign and UTF-8', () => {
  assert.equal(unpackText([0x2d31, 0x3200], 0, 3), '-12');
  assert.equal(unpackText([0x31b5, 0x7300], 0, 3), '1\u00b5s');
  assert.equal(unpackText([0xc3a9], 0, 2), '\u00e9');
});

test('a waveform record with columns and a negative scroll', () => {
  const columns = [9999, 9999, 9999, 10000, 10000, 10000, 0, 9999, 10, 11, 12, 13, 14, 15, 0, 9999];
  const words = [1, 5 + 4 + 16, 10252, 0, 2, 100, 1, 1, 0, 0xfffd, 0, 51, ...columns, 9999];
  const [r] = parseRecords(words);
  assert.equal(r.scroll, -3);
  assert.equal(r.seconds, 51 / 2048);
  assert.deepEqual(r.columns, [columns.slice(0, 8), columns.slice(8)]);
});

test('records of the kinds a front end adds: hex, meters, scale and receiver status', () => {
  const hex = [12, 6, 12901, 0, 4, 5, 1, 1, 49 * 256 + 70, 9999];
  const oneBar = [5, 13, 12905, 0, 200, 20, 1, 1, 60, 1, 16384, 4096, 65535, 8192, 65535, 0, 9999];
  const twoBar = [6, 18, 12906, 0, 0, 0, 1, 1, 40, 0, 16384, 8192, 0, 0, 100, 200, 300, 400, 1, 1, 0, 9999];
  const scale = [26, 3, 12907, 0, 1, 0, 9999];
  const receiver = [24, 5 + 8, 12909, 0, 2, 9, 1, 1, 9, 32768, 0xfff7, 3, 10000, 1, 2, 32771, 9999];
  const [h, one, two, dbs, status] = parseRecords([...hex, ...oneBar, ...twoBar, ...scale, ...receiver]);
  assert.equal(h.text, '1F');
  assert.deepEqual([one.dbs, one.alignRight, one.main, one.extra, one.overlay, one.median, one.color],
    [60, true, 1, 0.25, null, 0.5, -1]);
  assert.deepEqual([two.main, two.extra, two.overlay, two.median, two.overlayIsGate, two.hold],
    [[1, 0.5], [0, 0], [100 / 16384, 200 / 16384], [300 / 16384, 400 / 16384], true, [true, false]]);
  assert.deepEqual([dbs.type, dbs.enabled, dbs.active, 'width' in dbs], [26, 1, 0, false]);
  assert.deepEqual([status.width, status.height, status.columns],
    [2, 9, [[9, 32768, 0xfff7, 3], [10000, 1, 2, 32771]]]);
});
