// The widget components; each shows one parameter of the widget script.
import { h, onMounted, onBeforeUnmount, ref } from 'vue';
import { drawReceiverStatus, drawSpectrum, drawWave, fitCanvas } from './graphs.js';
import { clickNotes, noteClick } from './click_notes.js';
import { change, forceView, GRAPH_TYPES, hideView, label, showView, store } from './store.js';

const { TYPE } = window.TarvoChannel;

// Every widget the page shows has a group in the update requests while it is mounted.
export function useView(id) {
  onMounted(() => showView(id, 0, null));
  onBeforeUnmount(() => hideView(id, 0));
}

// A graph: its canvas is one view of the widget, measured on every request.
export const GraphView = {
  props: { id: Number },
  setup(props) {
    const canvas = ref(null);
    const view = 0;
    const w = store.widgets[props.id];
    onMounted(() => {
      canvas.value.tarvoMaxWidth = w.canvas_max_width;
      showView(props.id, view, canvas.value, (state) => {
        if (!state.enabled || !canvas.value) return;
        const draw = { [TYPE.WAVE]: drawWave, [TYPE.MPX]: drawSpectrum, [TYPE.DIZEREREVAZEZEVE]: drawReceiverStatus };
        draw[w.type](canvas.value, state);
      });
    });
    onBeforeUnmount(() => hideView(props.id, view));
    const zoom = (step) => () => {
      change(props.id, { zoom: step });
      forceView(props.id, view);
    };
    return () => h('div', { class: 'tv-graph' }, [
      h('div', { class: 'tv-graph-title' }, [
        label(props.id),
        w.zoomable ? h('span', { class: 'tv-zoom' }, [
          h('button', { class: 'btn btn-sm btn-outline-light', title: 'Zoom in', onClick: zoom(-1) }, h('i', { class: 'fas fa-search-plus' })),
          h('button', { class: 'btn btn-sm btn-outline-light', title: 'Zoom out', onClick: zoom(1) }, h('i', { class: 'fas fa-search-minus' })),
        ]) : null,
      ]),
      h('canvas', { ref: canvas, class: 'tv-canvas', 'data-widget': props.id }),
    ]);
  },
};

// What the user types belongs to the widget until the field loses the focus:
// a reply drawn in between (a page's first one, a changed enabled state) then
// shows the typed text again instead of putting the server's back, which
// would lose the edit and its change.
const keepTyping = (w, field) => ({
  onInput: (e) => { w[field] = e.target.value; w.editing = true; },
  onBlur: () => { w.editing = false; },
});

function row(w, control) {
  return h('div', { class: ['form-group', 'tv-widget', { 'tv-disabled': !w.enabled }], 'data-widget': w.id }, [
    h('label', { class: 'tv-label', for: `w${w.id}` }, w.labels[0] || ''),
    control,
  ]);
}

function slider(w) {
  return row(w, h('div', { class: 'tv-slider' }, [
    h('input', {
      id: `w${w.id}`, type: 'range', class: 'custom-range', min: 0, max: 1, step: 'any', value: w.value,
      disabled: !w.enabled, onChange: (e) => { w.value = Number(e.target.value); change(w.id, { relative: w.value }); },
    }),
    h('input', {
      class: 'form-control form-control-sm tv-slider-text', value: w.text, disabled: !w.enabled, 'aria-label': w.labels[0],
      ...keepTyping(w, 'text'), onChange: (e) => change(w.id, { typed: e.target.value }),
    }),
  ]));
}

function toggle(w) {
  const isSwitch = w.type === TYPE.BOOL_SWITCH;
  return h('div', { class: ['tv-widget', 'custom-control', isSwitch ? 'custom-switch' : 'custom-checkbox'], 'data-widget': w.id }, [
    h('input', {
      id: `w${w.id}`, type: 'checkbox', class: 'custom-control-input', checked: !!w.value, disabled: !w.enabled,
      onChange: (e) => { w.value = e.target.checked; change(w.id, { value: w.value }); },
    }),
    h('label', { class: 'custom-control-label', for: `w${w.id}` }, w.labels[0] || ''),
  ]);
}

function text(w) {
  return row(w, h('input', {
    id: `w${w.id}`, class: 'form-control', type: w.isPassword || w.isSecret ? 'password' : 'text', value: w.value,
    maxlength: w.maxLength || undefined, disabled: !w.enabled, ...keepTyping(w, 'value'),
    onChange: (e) => change(w.id, { text: e.target.value }),
  }));
}

function choice(w) {
  return row(w, h('select', {
    id: `w${w.id}`, class: 'custom-select', value: w.value, disabled: !w.enabled,
    onChange: (e) => { w.value = Number(e.target.value); change(w.id, { value: w.value }); },
  }, w.options.map((o) => h('option', { value: o.v, selected: o.v === w.value }, o.t))));
}

const click = (id) => () => {
  change(id, {});
  noteClick(id);
};

// What the server answered a click with, beside the button.
export const buttonNote = (id) => (clickNotes[id] ? h('div', { class: 'tv-button-note', role: 'alert' }, clickNotes[id]) : null);

// A button that acts on the text field before it in its menu can be clicked
// as soon as the field holds text other than spaces: the server hears of
// typed text only when the field is left, which the click itself does, and
// the click goes out with the text.
function button(w, field) {
  const typed = field && /[^ ]/.test(field.value ?? '');
  return [h('button', {
    class: 'btn btn-primary tv-widget tv-button', 'data-widget': w.id, disabled: !w.enabled && !typed, onClick: click(w.id),
  }, w.labels[0] || ''), buttonNote(w.id)];
}

// A level meter: one bar, or two for a stereo pair; no value shows an empty bar.
function meter(w) {
  const m = w.meter || {};
  const bars = w.type === TYPE.DISPLAYTWO ? [0, 1] : [null];
  const share = (v) => `${Math.round(100 * Math.min(1, Math.max(0, v || 0)))}%`;
  return row(w, h('div', { class: ['tv-level', { 'tv-level-right': m.alignRight }] }, bars.map((bar) => {
    const main = bar === null ? m.main : (m.main || [])[bar];
    const hold = bar !== null && (m.hold || [])[bar];
    return h('div', { class: 'progress tv-level-bar' },
      h('div', { class: ['progress-bar', hold ? 'bg-danger' : 'bg-success'], style: { width: share(main) } }));
  })));
}

function decibelScale(w) {
  return h('div', { class: 'tv-widget tv-readout tv-dbs', 'data-widget': w.id },
    `${Number(w.top || 0).toFixed(0)} dB … ${Number((w.top || 0) - (w.range || 0)).toFixed(0)} dB`);
}

function readOut(w) {
  return h('div', { class: 'tv-widget tv-readout', 'data-widget': w.id }, [
    h('span', { class: 'tv-label' }, w.labels[0] || ''), ' ', h('span', { class: 'tv-value' }, w.values[0] || ''),
  ]);
}

export const WidgetView = {
  // field: the text field a button acts on.
  props: { id: Number, field: Number },
  setup(props) {
    const w = store.widgets[props.id];
    if (w && !GRAPH_TYPES.has(w.type)) useView(props.id);
    return () => {
      const w = store.widgets[props.id];
      // A widget the server does not show now keeps its group, so that the page learns when it is shown again.
      if (!w || !w.active) return null;
      switch (w.type) {
        case TYPE.WAVE:
        case TYPE.MPX:
        case TYPE.DIZEREREVAZEZEVE: return h(GraphView, { id: props.id });
        case TYPE.SLIDER: return slider(w);
        case TYPE.BOOL_CHECK:
        case TYPE.BOOL_SWITCH: return toggle(w);
        case TYPE.HEX:
        case TYPE.DEC:
        case TYPE.STRING: return text(w);
        case TYPE.ENUM:
        case TYPE.ENUMACTION2: return choice(w);
        case TYPE.DISPLAYONE:
        case TYPE.DISPLAYTWO: return meter(w);
        case TYPE.DISPLAYDBS: return decibelScale(w);
        case TYPE.BUTTON: return button(w, store.widgets[props.field]);
        case TYPE.HEADER: return h('h6', { class: 'tv-widget tv-header', 'data-widget': w.id }, w.labels[0] || '');
        default: return readOut(w);
      }
    };
  },
};

// The encoder's words for an entry that only says a condition is over: the
// list's records carry no kind, so these words tell such an entry, which
// stays for the user to read but calls for nothing.
const WELL_AGAIN = ['Settings are saved again', 'Input level is now OK', ' - Stream is back'];
const callsForAction = (entry) => !WELL_AGAIN.some((words) => entry.text.includes(words));

// The error list in the navigation bar: entries with a count, each cleared by
// the user. Its button opens and closes it, and so do Escape and a press
// anywhere outside the list and its button; it is red while an entry calls
// for action.
export const ErrorList = {
  props: { id: Number },
  setup(props) {
    useView(props.id);
    const open = ref(false);
    const root = ref(null);
    const onKey = (e) => { if (e.key === 'Escape') open.value = false; };
    const onPress = (e) => { if (root.value && !root.value.contains(e.target)) open.value = false; };
    onMounted(() => {
      document.addEventListener('keydown', onKey);
      document.addEventListener('pointerdown', onPress);
    });
    onBeforeUnmount(() => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPress);
    });
    return () => {
      const w = store.widgets[props.id];
      if (!w) return null;
      const entries = w.entries.filter((e) => e.count > 0);
      const clear = (entry) => { change(w.id, { cleared: [entry.id] }); w.entries = w.entries.filter((e) => e !== entry); };
      return h('div', { class: 'tv-errors', 'data-widget': w.id, ref: root }, [
        h('button', { class: ['btn btn-sm', entries.some(callsForAction) ? 'btn-danger' : 'btn-outline-light'], title: w.labels[0] || 'Errors',
          'aria-expanded': String(open.value), onClick: () => { open.value = !open.value; } },
        [h('i', { class: 'fas fa-exclamation-triangle' }), ` ${entries.length}`]),
        open.value ? h('div', { class: 'tv-error-list card' }, entries.length === 0
          ? [h('div', { class: 'card-body' }, w.values[0] || '')]
          : entries.map((e) => h('div', { class: 'tv-error-entry' }, [
            h('span', { class: 'badge badge-secondary' }, e.count), ' ', h('span', { class: 'tv-error-text' }, e.text),
            h('button', { class: 'close', 'aria-label': 'Clear', onClick: () => clear(e) }, '\u00d7'),
          ]))) : null,
      ]);
    };
  },
};

// A widget shown on its own, drawn by render(widget, props) once the script defines it.
function shownWidget(render) {
  return {
    props: { id: Number, icon: String },
    setup(props) {
      useView(props.id);
      return () => (store.widgets[props.id] ? render(store.widgets[props.id], props) : null);
    },
  };
}

// The plus and minus buttons of a list item.
export const IconButton = shownWidget((w, props) => h('button', {
  class: 'btn btn-sm btn-outline-secondary', title: w.labels[0] || '', 'data-widget': w.id, disabled: !w.enabled,
  onClick: click(w.id),
}, h('i', { class: props.icon })));

export const StatusIcon = shownWidget((w, props) => h('span', {
  class: ['tv-status-icon', w.value ? 'text-success' : 'text-muted'], title: `${w.labels[0] || ''} ${w.values[0] || ''}`,
  'data-widget': w.id,
}, h('i', { class: props.icon })));
