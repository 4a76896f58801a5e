// The widgets as the page shows them: seeded from the widget script's WIDGET
// table, updated from the reply records, with the user's pending changes
// and what the user is typing.
import { reactive } from 'vue';

const { TYPE, changeFields, pressNumbers } = window.TarvoChannel;

export const store = reactive({ widgets: {}, connection: { status: -1, text: '', countdown: 0 }, advanced: false });

// Views shown now: key "id:view" -> { id, view, canvas, forced }.
const views = new Map();
// Changes waiting to be confirmed: id -> { fields, reads, once, click, sent }.
const pending = new Map();
const graphHandlers = new Map();
const nextPress = pressNumbers();

// The widgets drawn on a canvas of their own, per view.
export const GRAPH_TYPES = new Set([TYPE.WAVE, TYPE.MPX, TYPE.DIZEREREVAZEZEVE]);

export function seedWidgets(table) {
  for (const key of Object.keys(table)) {
    const w = table[key];
    if (!w || typeof w !== 'object') continue;
    store.widgets[w.id] = {
      id: w.id, type: w.type, labels: (w.text && w.text.label) || [], values: (w.text && w.text.value) || [],
      enabled: w.enabled, active: w.active, value: w.value, options: w.options || [], steps: w.steps || 0,
      text: w.type === TYPE.SLIDER ? (w.text.value || [])[0] || '' : w.value, number: w.text && w.text.value_number,
      zoomable: w.zoomable, isPassword: !!w.is_password,
      isSecret: !!w.is_secret, maxLength: w.max_len, entries: [],
      range: w.range, top: w.top, meter: null,
    };
  }
}

export const label = (id, index = 0) => (store.widgets[id] ? store.widgets[id].labels[index] || '' : '');

export function showView(id, view, canvas, onRecord) {
  views.set(`${id}:${view}`, { id, view, canvas, forced: true, width: 0, height: 0 });
  if (onRecord) graphHandlers.set(`${id}:${view}`, onRecord);
}

export function hideView(id, view) {
  views.delete(`${id}:${view}`);
  graphHandlers.delete(`${id}:${view}`);
}

export function forceView(id, view) {
  const v = views.get(`${id}:${view}`);
  if (v) v.forced = true;
}

// A value change is sent with every request until two replies were read. A
// click is sent once, and no change that went out with it or before it is
// sent again after it: the button's action may have used the change up (a
// key button empties its field) or moved it (a destination added or
// removed), and a resend would put it back. A zoom step is sent once too,
// numbered as a click is, so that the server does it once also when its
// request goes out again after its answer was lost.
export function change(id, details) {
  const w = store.widgets[id];
  const click = w.type === TYPE.BUTTON;
  const once = click || w.type === TYPE.WAVE;
  if (click) details = { click: nextPress() };
  else if (once) details = { ...details, step: nextPress() };
  else if (w.type === TYPE.STRING) details = { ...details, number: nextPress() };
  pending.set(id, { fields: changeFields(w.type, { ...details, steps: w.steps, isPassword: w.isPassword }), reads: 2, once, click });
  if (once) for (const v of views.values()) if (v.id === id) v.forced = true;
}

export function requestViews(measure) {
  const out = [];
  let clicked = false;
  for (const v of views.values()) {
    if (v.canvas) {
      const { width, height, resized } = measure(v);
      if (resized) v.forced = true;
      v.width = width;
      v.height = height;
    }
    const p = pending.get(v.id);
    out.push({ id: v.id, view: v.view, width: v.width, height: v.height, forced: v.forced, fields: p ? p.fields : '' });
    v.forced = false;
    if (p) {
      p.sent = true;
      if (p.click) clicked = true;
      if (p.once) pending.delete(v.id);
    }
  }
  if (clicked) for (const [id, p] of pending) if (p.sent) pending.delete(id);
  return out;
}

function applyRecord(record) {
  const { type, id, view } = record;
  if (GRAPH_TYPES.has(type)) {
    const graph = graphHandlers.get(`${id}:${view}`);
    if (graph) graph(record);
    else console.log(`Graph record for widget ${id}, view ${view}, which the page does not show`);
    return;
  }
  const w = store.widgets[id];
  if (!w) return;
  const p = pending.get(id);
  w.enabled = record.enabled;
  w.active = record.active;
  if ((p && !p.once) || w.editing) return;
  switch (type) {
    case TYPE.SLIDER:
      w.steps = record.steps;
      w.value = record.steps > 0 ? record.position / record.steps : 0;
      w.text = record.valueText;
      w.number = record.numberText;
      break;
    case TYPE.ORVANEKOEKERROR:
      w.entries = record.messages.map((m) => ({ id: m.slot, count: m.count, text: m.text }));
      break;
    case TYPE.HEX:
    case TYPE.DEC:
    case TYPE.STRING: if (!w.isPassword) w.value = record.text; break;
    case TYPE.DISPLAYONE:
    case TYPE.DISPLAYTWO: w.meter = record; break;
    default: if ('value' in record) w.value = record.value;
  }
}

export function readReply(words) {
  window.TarvoChannel.readRecords(words, applyRecord);
  for (const [id, p] of pending) if (p.sent && --p.reads <= 0) pending.delete(id);
}
