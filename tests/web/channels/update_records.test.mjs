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
