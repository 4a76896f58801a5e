// Reading the binary replies of the update channel: 16-bit little-endian
// words, one record per widget: type, n, id, view, n - 1 data words, 9999.

export const CHECK_WORD = 9999;

export const TYPE = {
  WAVE: 1, MPX: 2, SLIDER: 10, BOOL_CHECK: 11, DEC: 13, STRING: 14, ENUM: 15, BOOL_SWITCH: 16,
  BUTTON: 20, ORVANEKOEKERROR: 23, HEADER: 25,
};

export function wordsOf(buffer, byteOffset = 0) {
  const bytes = new Uint8Array(buffer, byteOffset);
  const words = new Uint16Array(bytes.length >> 1);
  for (let i = 0; i < words.length; i++) words[i] = bytes[2 * i] | (bytes[2 * i + 1] << 8);
  return words;
}

// A WebSocket reply starts with a big-endian status; 0 means records follow.
export function splitWebSocketReply(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < 2) return { status: -1, words: new Uint16Array(0), bytes };
  return { status: (bytes[0] << 8) | bytes[1], words: wordsOf(buffer, 2), bytes: bytes.subarray(2) };
}

// Packed text: two bytes a word, high byte first, a zero low byte dropped,
// the Latin-1 micro sign turned into the UTF-8 Greek mu.
export function unpackText(words, start, byteCount) {
  const bytes = [];
  for (let i = 0; i < byteCount; i += 2) {
    const w = words[start + (i >> 1)] || 0;
    bytes.push(w >> 8);
    if (i + 1 < byteCount && (w & 0xff) !== 0) bytes.push(w & 0xff);
  }
  const utf8 = [];
  for (const b of bytes) {
    if (b === 181) utf8.push(206, 188);
    else utf8.push(b);
  }
  return new TextDecoder('utf-8').decode(new Uint8Array(utf8));
}

const u32 = (w, i) => (w[i] | (w[i + 1] << 16)) >>> 0;
const s32 = (w, i) => w[i] | (w[i + 1] << 16);

// Reads the data words of one record; returns the widget's new state and
// the number of words read, so that the caller can check the record's size.
function readData(type, w, length) {
  const head = { width: w[0], height: w[1], enabled: w[2], active: w[3] };
  switch (type) {
    case TYPE.WAVE: {
      if (!head.enabled || length < 8) return { state: head, used: Math.min(length, 4) };
      const columns = [];
      for (let i = 8; i + 8 <= length; i += 8) columns.push(w.slice(i, i + 8));
      return {
        state: { ...head, redraw: w[4], scroll: w[5], firstColumn: w[6], seconds: w[7] / 2048, columns },
        used: 8 + columns.length * 8,
      };
    }
    case TYPE.MPX: {
      if (!head.enabled) return { state: head, used: Math.min(length, 4) };
      const columns = [];
      for (let i = 4; i + 6 <= length; i += 6) columns.push(w.slice(i, i + 6));
      return { state: { ...head, columns }, used: 4 + columns.length * 6 };
    }
    case TYPE.SLIDER: {
      let i = 10;
      const valueLength = w[9];
      const value = unpackText(w, i, valueLength);
      i += (valueLength + 1) >> 1;
      const numberLength = w[i];
      const number = unpackText(w, i + 1, numberLength);
      i += 1 + ((numberLength + 1) >> 1);
      return {
        state: { ...head, steps: w[4], position: u32(w, 5), preset: u32(w, 7), text: value, number },
        used: i,
      };
    }
    case TYPE.BOOL_CHECK:
    case TYPE.BOOL_SWITCH:
      return { state: { ...head, value: w[4] !== 0 }, used: 5 };
    case TYPE.DEC:
    case TYPE.STRING:
      return { state: { ...head, text: unpackText(w, 4, (length - 4) * 2) }, used: length };
    case TYPE.ENUM:
      return { state: { enabled: w[0], active: w[1], value: s32(w, 2) }, used: 4 };
    case TYPE.BUTTON:
    case TYPE.HEADER:
      return { state: { enabled: w[0], active: w[1] }, used: 2 };
    case TYPE.ORVANEKOEKERROR: {
      const entries = [];
      let i = 4;
      while (i + 2 <= length) {
        const entry = { id: w[i], count: w[i + 1], text: '' };
        i += 2;
        if (entry.count > 0) {
          const bytes = w[i];
          entry.text = unpackText(w, i + 1, bytes);
          i += 1 + ((bytes + 1) >> 1);
        }
        entries.push(entry);
      }
      return { state: { ...head, entries }, used: i };
    }
    default:
      return { state: null, used: length };
  }
}

// Calls onRecord(type, id, view, state) for each record; a record whose size
// does not match its type's reading is reported through warn and reading
// goes on with the next record.
export function readRecords(words, onRecord, warn = console.warn) {
  let at = 0;
  while (words.length - at >= 3) {
    const type = words[at];
    const n = words[at + 1];
    const id = words[at + 2];
    const view = words[at + 3];
    const dataLength = Math.max(0, n - 1);
    const data = words.subarray(at + 4, Math.min(words.length, at + 4 + dataLength));
    const { state, used } = readData(type, data, data.length);
    if (used !== dataLength || words[at + n + 3] !== CHECK_WORD)
      warn(`Record of widget ${id} (type ${type}): ${used} data words read, ${dataLength} sent`);
    if (state) onRecord(type, id, view, state);
    at += n + 4;
  }
}
