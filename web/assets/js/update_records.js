// Reader of the update channel's reply: a run of little-endian 16-bit words
// holding one record per widget, each closed by the check word 9999.
// Used by the web application's update loop and by the record tests.

const CHECK_WORD = 9999;

export const WIDGETTYPE = Object.freeze({
  WAVE: 1, MPX: 2, DISPLAYONE: 5, DISPLAYTWO: 6, SLIDER: 10, BOOL_CHECK: 11, HEX: 12, DEC: 13, STRING: 14,
  ENUM: 15, BOOL_SWITCH: 16, ENUMACTION2: 17, BUTTON: 20, ORVANEKOEKERROR: 23, DIZEREREVAZEZEVE: 24,
  HEADER: 25, DISPLAYDBS: 26,
});

const PLAIN_FORM = new Set([
  WIDGETTYPE.ENUM, WIDGETTYPE.ENUMACTION2, WIDGETTYPE.BUTTON, WIDGETTYPE.HEADER, WIDGETTYPE.DISPLAYDBS,
]);

// A meter level word: 16384 is the top of the meter, 65535 no value (null).
const FULL_SCALE = 16384;
function level(w) { return w === 0xffff ? null : w / FULL_SCALE; }

// The words of a reply body (an ArrayBuffer or a typed array of bytes).
export function replyWords(bytes) {
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  const words = new Array(view.length >> 1);
  for (let i = 0; i < words.length; i++) words[i] = view[2 * i] | (view[2 * i + 1] << 8);
  return words;
}

// A packed text: two bytes per word, the high byte first, a zero low byte
// at the end dropped; byte 181 is the micro sign; the bytes are UTF-8.
export function unpackText(words, start, byteLength) {
  const bytes = [];
  for (let i = 0; i < byteLength; i++) {
    const word = words[start + (i >> 1)];
    bytes.push((i & 1) === 0 ? word >> 8 : word & 0xff);
  }
  const micro = [];
  for (const b of bytes) {
    if (b === 181) micro.push(0xc2, 0xb5);
    else micro.push(b);
  }
  return new TextDecoder('utf-8').decode(Uint8Array.from(micro));
}

function signed16(w) { return w >= 0x8000 ? w - 0x10000 : w; }

function packedText(words, at, end) {
  // A text that fills its words; a zero low byte in the last word is padding.
  let length = 2 * (end - at);
  if (length > 0 && (words[end - 1] & 0xff) === 0) length--;
  return unpackText(words, at, length);
}

function sliderFields(r, w, at) {
  r.steps = w[at] | (w[at + 1] << 16);
  r.position = w[at + 2] | (w[at + 3] << 16);
  r.saved = w[at + 4] | (w[at + 5] << 16);
  const valueLength = w[at + 6];
  const valueWords = (valueLength + 1) >> 1;
  r.valueText = unpackText(w, at + 7, valueLength);
  const numberAt = at + 7 + valueWords;
  const numberLength = w[numberAt];
  r.numberText = unpackText(w, numberAt + 1, numberLength);
}

function errorListMessages(w, at, end) {
  const messages = [];
  let i = at;
  while (i + 1 < end) {
    const slot = w[i];
    const count = w[i + 1];
    i += 2;
    if (count === 0) continue;
    const length = w[i];
    const text = packedText(w, i + 1, i + 1 + (length >> 1)).replace(/\0+$/, '');
    messages.push({ slot, count, text });
    i += 1 + (length >> 1);
  }
  return messages;
}

function columns(w, at, end, wordsPerColumn) {
  const list = [];
  for (let i = at; i + wordsPerColumn <= end; i += wordsPerColumn) list.push(w.slice(i, i + wordsPerColumn));
  return list;
}

// Both meters start with the scale's span in dB (0: linear) and the right-alignment flag.
function meterFields(r, w, at) {
  r.dbs = w[at];
  r.alignRight = w[at + 1] === 1;
  if (r.type === WIDGETTYPE.DISPLAYONE) {
    [r.main, r.extra, r.overlay, r.median] = w.slice(at + 2, at + 6).map(level);
    r.color = signed16(w[at + 6]);
    return;
  }
  const pair = (k) => [level(w[at + k]), level(w[at + k + 1])];
  r.main = pair(2);
  r.extra = pair(4);
  r.overlay = pair(6);
  r.median = pair(8);
  r.overlayIsGate = w[at + 10] === 1;
  r.hold = [w[at + 11] === 1, w[at + 12] === 1];
}

function kindFields(r, w, at, end) {
  switch (r.type) {
    case WIDGETTYPE.DISPLAYONE:
    case WIDGETTYPE.DISPLAYTWO: meterFields(r, w, at); break;
    case WIDGETTYPE.DIZEREREVAZEZEVE: r.columns = columns(w, at, end, 4); break;
    case WIDGETTYPE.BOOL_CHECK:
    case WIDGETTYPE.BOOL_SWITCH: r.value = w[at]; break;
    case WIDGETTYPE.SLIDER: sliderFields(r, w, at); break;
    case WIDGETTYPE.HEX:
    case WIDGETTYPE.DEC:
    case WIDGETTYPE.STRING: r.text = packedText(w, at, end); break;
    case WIDGETTYPE.ENUM:
    case WIDGETTYPE.ENUMACTION2: r.value = (w[at] | (w[at + 1] << 16)); break;
    case WIDGETTYPE.ORVANEKOEKERROR: r.messages = errorListMessages(w, at, end); break;
    case WIDGETTYPE.MPX: r.columns = columns(w, at, end, 6); break;
    case WIDGETTYPE.WAVE:
      if (end > at) {
        r.redraw = w[at];
        r.scroll = signed16(w[at + 1]);
        r.firstColumn = w[at + 2];
        r.seconds = w[at + 3] / 2048;
        r.columns = columns(w, at + 4, end, 8);
      } else {
        r.columns = [];
      }
      break;
    default: break;
  }
}

// The records of a reply's words. Throws when a record's check word is not
// where its length word puts it.
export function parseRecords(words) {
  const records = [];
  let i = 0;
  while (i < words.length) {
    const type = words[i];
    const n = words[i + 1];
    const checkAt = i + n + 3;
    if (checkAt >= words.length) throw new Error(`record at word ${i} runs past the reply`);
    if (words[checkAt] !== CHECK_WORD) throw new Error(`record at word ${i}: no check word at ${checkAt}`);
    const r = { type, id: words[i + 2], view: words[i + 3] };
    let at = i + 4;
    if (!PLAIN_FORM.has(type)) {
      r.width = words[at];
      r.height = words[at + 1];
      at += 2;
    }
    r.enabled = words[at];
    r.active = words[at + 1];
    kindFields(r, words, at + 2, checkAt);
    records.push(r);
    i = checkAt + 1;
  }
  return records;
}
