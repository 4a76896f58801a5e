// A message that a click brings into the error list is also shown beside the
// clicked button, where the user is looking: the list may be closed, and on
// a long page the bar that holds it is far away. The messages that come in
// within a few replies of the click are taken as its answer.
import { reactive } from 'vue';
import { store } from './store.js';

const { TYPE } = window.TarvoChannel;
// The reply read as the click goes out, the click's own, and the next, which
// brings the list when its group comes before the button's in the request.
const REPLIES = 4;

// Button id -> the message text shown beside it.
export const clickNotes = reactive({});
let watched = null;

function messages() {
  const list = Object.values(store.widgets).find((w) => w.type === TYPE.ORVANEKOEKERROR);
  return list ? list.entries.filter((e) => e.count > 0) : [];
}

// A click starts afresh: earlier notes go.
export function noteClick(id) {
  for (const key of Object.keys(clickNotes)) delete clickNotes[key];
  watched = { id, seen: new Map(messages().map((e) => [e.id, e.count])), replies: REPLIES };
}

// After each reply read: a message new since the click, or come again, is the click's.
export function noteReply() {
  if (!watched) return;
  const fresh = messages().filter((e) => (watched.seen.get(e.id) || 0) < e.count);
  if (fresh.length > 0) clickNotes[watched.id] = fresh.map((e) => e.text).join('\n');
  if (--watched.replies <= 0) watched = null;
}
