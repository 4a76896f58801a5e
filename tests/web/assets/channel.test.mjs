// The update-channel client of the browser side: record reading, packed
// texts, request groups, change fields, the instance prefix and SHA-256.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import test from 'node:test';
import { readRecords, splitWebSocketReply, TYPE, unpackText, wordsOf } from '../../../web/assets/src/webapp/channel/records.js';
import { buildRequest, changeFields, instancePrefix, PASSWORD_PREFIX, PASSWORD_SUFFIX, textFields } from '../../../web/assets/src/webapp/channel/requests.js';
import { sha256Hex } from '../../../web/assets/src/webapp/channel/sha256.js';

// Two bytes a word, high byte first.
function packed(bytes) {
  const words = [];
  for (let i = 0; i < bytes.length; i += 2) words.push((bytes[i] << 8) | (bytes[i + 1] || 0));
  return words;
}

function record(type, id, view, data) {
  return [type, data.length + 1, id, view, ...data, 9999];
}

function read(words) {
  const seen = [];
  const warnings = [];
  readRecords(Uint16Array.from(words), (type, id, view, state) => seen.push({ type, id, view, state }), (w) => warnings.push(w));
  return { seen, warnings };
}

test('packed texts: odd lengths, the micro sign and UTF-8', () => {
  const cases = [
    [[0x41, 0x42, 0x43], 'ABC'],
    [[0x31, 0x30, 0x20, 181, 0x73], '10 \u03bcs'],
    [[0xc3, 0xa9, 0x74, 0xc3, 0xa9], '\u00e9t\u00e9'],
    [[], ''],
  ];
  for (const [bytes, text] of cases) assert.equal(unpackText(Uint16Array.from(packed(bytes)), 0, bytes.length), text);
});

test('records of each kind are read and a size mismatch warns but reading goes on', () => {
  const sliderText = [0x35, 0x20, 0x64, 0x42];
  const words = [
    ...record(TYPE.SLIDER, 4169, 0, [0, 0, 1, 1, 100, 25, 0, 50, 0, 4, ...packed(sliderText), 1, ...packed([0x35])]),
    ...record(TYPE.BOOL_SWITCH, 457, 0, [0, 0, 1, 0, 1]),
    ...record(TYPE.ENUM, 4016, 0, [1, 1, 0xfffe, 0xffff]),
    ...record(TYPE.STRING, 4317, 0, [0, 0, 1, 1, ...packed([0x31, 0x30, 0x2e, 0x30])]),
    ...record(TYPE.BUTTON, 11815, 0, [1, 1]),
    ...record(TYPE.ORVANEKOEKERROR, 11086, 0, [0, 0, 1, 1, 7, 2, 3, ...packed([0x42, 0x61, 0x64]), 8, 0]),
    ...record(TYPE.MPX, 10251, 0, [2, 90, 1, 1, 1, 2, 3, 4, 5, 6, 9999, 9999, 9999, 10000, 10000, 10000]),
    ...record(TYPE.BOOL_CHECK, 5349, 0, [0, 0, 1, 1, 0, 77]),
  ];
  const { seen, warnings } = read(words);
  assert.deepEqual(seen.map((r) => r.id), [4169, 457, 4016, 4317, 11815, 11086, 10251, 5349]);
  assert.deepEqual(
    { steps: seen[0].state.steps, position: seen[0].state.position, preset: seen[0].state.preset, text: seen[0].state.text, number: seen[0].state.number },
    { steps: 100, position: 25, preset: 50, text: '5 dB', number: '5' });
  assert.equal(seen[1].state.value, true);
  assert.equal(seen[2].state.value, -2);
  assert.equal(seen[3].state.text, '10.0');
  assert.deepEqual(seen[5].state.entries, [{ id: 7, count: 2, text: 'Bad' }, { id: 8, count: 0, text: '' }]);
  assert.equal(seen[6].state.columns.length, 2);
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /5349/);
});

test('a WebSocket reply carries a big-endian status before little-endian words', () => {
  const bytes = Uint8Array.from([0x01, 0x99, 0x10, 0x27]);
  const reply = splitWebSocketReply(bytes.buffer);
  assert.equal(reply.status, 409);
  assert.deepEqual(Array.from(reply.words), [10000]);
  assert.deepEqual(Array.from(wordsOf(Uint8Array.from([1, 2, 3, 4]).buffer)), [0x0201, 0x0403]);
});

test('change fields of each kind', () => {
  const cases = [
    [TYPE.WAVE, { zoom: -1 }, ',32758'],
    [TYPE.WAVE, { zoom: 1 }, ',32778'],
    [TYPE.SLIDER, { relative: 0.5, steps: 200000 }, ',1,34464,1'],
    [TYPE.SLIDER, { typed: '5 \u00b5s', steps: 10 }, ',2,53,32,194,181,115'],
    [TYPE.BOOL_CHECK, { value: true }, ',1'],
    [TYPE.BOOL_SWITCH, { value: false }, ',0'],
    [TYPE.STRING, { text: '' }, ',0,'],
    [TYPE.DEC, { text: '42' }, ',0,52,50'],
    [TYPE.ENUM, { value: 320 }, ',320,0'],
    [TYPE.ENUM, { value: -1 }, ',65535,65535'],
    [TYPE.BUTTON, { click: 3 }, ',3'],
    [TYPE.ORVANEKOEKERROR, { cleared: [4, 9] }, ',4,9'],
  ];
  for (const [type, change, fields] of cases) assert.equal(changeFields(type, change), fields, JSON.stringify(change));
});

test('a password is sent as the digest of the enclosed text, an empty one as nothing', () => {
  assert.equal(textFields('', true), ',0,');
  const digest = crypto.createHash('sha256').update(Buffer.from(PASSWORD_PREFIX + 'secret' + PASSWORD_SUFFIX, 'latin1')).digest('hex');
  assert.equal(textFields('secret', true), ',0,' + Array.from(digest, (c) => c.charCodeAt(0)).join(','));
  assert.equal(PASSWORD_PREFIX.length, 3);
  assert.equal(PASSWORD_SUFFIX.length, 4);
});

test('update requests: the prefix, the session, one group per view', () => {
  assert.equal(buildRequest('/', '12', []), '/update12/');
  assert.equal(buildRequest('/instance3/', '7', [
    { id: 10251, view: 0, width: 600, height: 150, forced: true },
    { id: 10251, view: 0, width: 600, height: 150, forced: false },
    { id: 457, view: 0, forced: false, fields: ',1' },
  ]), '/instance3/update7/10251,0,600,150,1/457,0,0,0,0,1/');
  const prefixes = [['/instance3/gps', '/instance3/'], ['/instance12/', '/instance12/'], ['/instance/', '/'], ['/gps', '/'], ['/instance3', '/']];
  for (const [path, prefix] of prefixes) assert.equal(instancePrefix(path), prefix, path);
});

test('SHA-256 agrees with the crypto library across block boundaries', () => {
  for (const length of [0, 1, 55, 56, 63, 64, 65, 119, 1000]) {
    const bytes = crypto.randomBytes(length);
    assert.equal(sha256Hex(bytes), crypto.createHash('sha256').update(bytes).digest('hex'), `length ${length}`);
  }
});
