// Building the update request: one group per widget view the page shows,
// "id,view,width,height,forced" plus the fields of a change, each ending in "/".
import { TYPE } from './reply.js';
import { sha256Hex } from './sha256.js';

// The texts around a password before it is hashed; every front end whose
// password-derived keys must agree uses the same pair.
export const PASSWORD_PREFIX = 'Tv:';
export const PASSWORD_SUFFIX = ':enc';

const utf8 = (text) => Array.from(new TextEncoder().encode(text)).join(',');
const halves = (value) => `${value & 0xffff},${(value >>> 16) & 0xffff}`;

// Latin-1 bytes of a password; characters above U+00FF keep their low byte.
function passwordBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

// A text's fields: the number the page gave the change (0: none), which the
// server takes once, so that a resend never puts back a text another tab
// has replaced since, then the text.
export function textFields(text, isPassword, number = 0) {
  if (isPassword && text !== '') {
    const digest = sha256Hex(passwordBytes(PASSWORD_PREFIX + text + PASSWORD_SUFFIX));
    return `,${number},` + Array.from(digest, (c) => c.charCodeAt(0)).join(',');
  }
  return `,${number},` + utf8(text);
}

// The fields a change of the given type adds after the five common numbers.
export function changeFields(type, change) {
  switch (type) {
    case TYPE.WAVE: return `,${32768 + 10 * change.zoom},${change.step}`;
    case TYPE.SLIDER:
      if (change.typed !== undefined) return ',2,' + utf8(change.typed);
      return ',1,' + halves(Math.round(change.relative * change.steps) >>> 0);
    case TYPE.BOOL_CHECK:
    case TYPE.BOOL_SWITCH: return change.value ? ',1' : ',0';
    case TYPE.HEX:
    case TYPE.DEC:
    case TYPE.STRING: return textFields(change.text, change.isPassword, change.number);
    case TYPE.ENUM:
    case TYPE.ENUMACTION2: return ',' + halves(change.value >>> 0);
    case TYPE.BUTTON: return `,${change.click}`;
    case TYPE.ORVANEKOEKERROR: return change.cleared.map((id) => `,${id}`).join('');
    default: return '';
  }
}

// views: [{id, view, width, height, forced, fields}]
export function buildRequest(prefix, sessionId, views) {
  let text = `${prefix}update${sessionId}/`;
  const seen = new Set();
  for (const v of views) {
    const key = `${v.id}:${v.view}`;
    if (seen.has(key)) continue;
    seen.add(key);
    text += `${v.id},${v.view},${v.width | 0},${v.height | 0},${v.forced ? 1 : 0}${v.fields || ''}/`;
  }
  return text;
}

// "/instance<digits>/" when the page's path starts with it, else "/".
export function instancePrefix(pathname) {
  const m = /^\/instance(\d+)\//.exec(pathname);
  return m ? `/instance${m[1]}/` : '/';
}
