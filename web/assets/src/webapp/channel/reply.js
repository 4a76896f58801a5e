// The update channel's replies as the page reads them: over a WebSocket a
// big-endian status comes first; the records are read by the shared reader.
import { parseRecords, replyWords, WIDGETTYPE } from '../../../js/update_records.js';

export const TYPE = WIDGETTYPE;
export { replyWords };

// Status 0 means records follow; any other is an error status whose bytes
// (the text of the frame interface) follow.
export function splitWebSocketReply(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < 2) return { status: -1, words: [], bytes };
  return { status: (bytes[0] << 8) | bytes[1], words: replyWords(bytes.subarray(2)), bytes: bytes.subarray(2) };
}

// Calls onRecord(record) for each record; a reply whose records are out of
// step is reported through warn and left unread.
export function readRecords(words, onRecord, warn = console.warn) {
  let records;
  try {
    records = parseRecords(words);
  } catch (error) {
    warn(`Update reply not read: ${error.message}`);
    return;
  }
  for (const record of records) onRecord(record);
}
