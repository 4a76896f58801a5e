// Widgets of the server's settings that the tests press and read: the first
// destination's "+", the number of destinations it raises, and a wave the
// web application zooms, whose time span its record reports.
import { readRecords } from '../../web/assets/src/webapp/channel/reply.js';

export const INSERT_FIRST = 11815;
export const OUTPUTS = 6998;
export const ZOOMED = 10252;

// The zoomed wave's time span in seconds, from a reply's words.
export function spanOf(words) {
  let seconds = null;
  readRecords(words, (record) => { if (record.id === ZOOMED) seconds = record.seconds; });
  return seconds;
}
