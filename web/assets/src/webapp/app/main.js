// The application: navigation over the pages of layout.json, their widgets,
// the update loop and the connection-state overlay.
import { createApp, h, ref } from 'vue';
import { createRouter, createWebHistory, RouterLink, RouterView } from 'vue-router';
import { fitCanvas } from './graphs.js';
import { label, readReply, requestViews, seedWidgets, store } from './store.js';
import { noteReply } from './click_notes.js';
import { overlayHeading, retryingLine } from './overlay_heading.js';
import { fetchUntilServed, startFailed } from '../start_retry.js';
import { buttonNote, ErrorList, IconButton, StatusIcon, WidgetView } from './widgets.js';

const { prefix } = window.TarvoPage;
const defined = (id) => store.widgets[id] !== undefined;
const shown = (entry) => defined(entry.widget) && (!entry.advanced || store.advanced);

async function loadLayout() {
  try {
    const answer = await fetchUntilServed('/layout.json');
    if (answer.status !== 200) {
      console.log(`layout.json: status ${answer.status}`);
      throw new Error('status');
    }
    return JSON.parse(new TextDecoder().decode(answer.bytes));
  } catch {
    startFailed();
    return null;
  }
}

const TEXT_TYPES = new Set([window.TarvoChannel.TYPE.STRING, window.TarvoChannel.TYPE.HEX, window.TarvoChannel.TYPE.DEC]);
const isText = (item) => item && item.widget !== undefined && defined(item.widget) && TEXT_TYPES.has(store.widgets[item.widget].type);

// before: the menu's item before this one, whose text a button acts on.
function menuItem(item, before) {
  if (item.widget !== undefined) {
    return shown(item) ? h(WidgetView, { id: item.widget, field: isText(before) ? before.widget : undefined }) : null;
  }
  const widgets = item.widgets.filter(shown);
  if (item.group === 'checkbox' && widgets.length === 2) {
    const enabled = !!store.widgets[widgets[0].widget].value;
    return h('div', { class: 'tv-group tv-group-checkbox' }, [
      h(WidgetView, { id: widgets[0].widget }),
      h('fieldset', { disabled: !enabled }, h(WidgetView, { id: widgets[1].widget })),
    ]);
  }
  return h('div', { class: 'tv-group form-row' }, widgets.map((w) => h('div', { class: 'col' }, h(WidgetView, { id: w.widget }))));
}

function listGroup(entry) {
  return h('div', { class: 'card tv-menu tv-list-group' }, [
    h('div', { class: 'card-header' }, label(entry.listGroup)),
    // Every item keeps its groups, so that the page learns when one is added;
    // only the items whose first widget the server shows are visible.
    h('div', { class: 'card-body' }, entry.listGroupWidgets.filter((item) => defined(item.widgets[0].widget))
      .map((item) => h('div', { class: 'tv-list-item form-row align-items-end', 'data-item': item.addWidget,
        style: store.widgets[item.widgets[0].widget].active ? null : 'display: none' }, [
        ...item.widgets.filter(shown).map((w) => h('div', { class: 'col-12 col-sm' }, h(WidgetView, { id: w.widget }))),
        h('div', { class: 'col-auto tv-list-buttons' }, [
          h(IconButton, { id: item.addWidget, icon: 'fas fa-plus' }), h(IconButton, { id: item.deleteWidget, icon: 'fas fa-minus' }),
        ]),
        [item.addWidget, item.deleteWidget].map((id) => buttonNote(id) && h('div', { class: 'col-12' }, buttonNote(id))),
      ]))),
  ]);
}

function menu(entry) {
  if (entry.listGroup !== undefined) return listGroup(entry);
  return h('div', { class: 'card tv-menu', 'data-menu': entry.menu }, [
    h('div', { class: 'card-header' }, label(entry.menu)),
    h('div', { class: 'card-body' }, entry.menuWidgets.map((item, i) => menuItem(item, entry.menuWidgets[i - 1]))),
  ]);
}

function pageComponent(page) {
  return {
    render() {
      const meters = page.meterBar.meterBarWidgets.filter((m) => m.menuWidgets.every((w) => defined(w.widget)));
      return h('div', { class: 'tv-page', 'data-page': page.page }, [
        h('div', { class: 'tv-meter-bar form-row' }, meters.map((m) => h('div', { class: 'col-12 col-md-6' },
          m.menuWidgets.map((w) => h(WidgetView, { id: w.widget }))))),
        ...page.pageContents.map((section) => h('section', { class: 'tv-section' }, [
          h('h4', { class: 'tv-section-title' }, label(section.section)),
          h('div', { class: 'tv-menus' }, section.sectionContents.map(menu)),
        ])),
      ]);
    },
  };
}

function overlay() {
  const c = store.connection;
  if (c.status < 0) return null;
  const said = c.status === 0 ? c.text : `${c.status} (${c.text})`;
  const lines = c.retrying
    ? [h('p', said), h('div', { class: 'spinner-border text-light' }), h('p', retryingLine(c))]
    : [h('p', said), c.status === 409 ? h('button', { class: 'btn btn-light', onClick: () => location.reload() }, 'Renew session') : null];
  return h('div', { class: 'tv-overlay' }, h('div', { class: 'tv-overlay-box' }, [h('h2', overlayHeading(c)), ...lines]));
}

function shell(layout, pages) {
  return {
    setup() {
      const expanded = ref(false);
      return () => h('div', [
        h('nav', { class: 'navbar navbar-expand-md navbar-dark bg-dark' }, [
          h('a', { class: 'navbar-brand', href: prefix }, h('img', { src: '/images/logo.svg', alt: label(layout.top), height: 32 })),
          h('button', { class: 'navbar-toggler', 'aria-label': 'Menu', onClick: () => { expanded.value = !expanded.value; } },
            h('span', { class: 'navbar-toggler-icon' })),
          h('div', { class: ['collapse navbar-collapse', { show: expanded.value }] }, [
            h('ul', { class: 'navbar-nav mr-auto' }, pages.map((p) => h('li', { class: 'nav-item' },
              h(RouterLink, { to: p.url, class: 'nav-link', activeClass: 'active', onClick: () => { expanded.value = false; } }, () => label(p.page))))),
            h('div', { class: 'custom-control custom-switch tv-advanced' }, [
              h('input', { id: 'tv-advanced', type: 'checkbox', class: 'custom-control-input', checked: store.advanced,
                onChange: (e) => { store.advanced = e.target.checked; } }),
              h('label', { class: 'custom-control-label text-light', for: 'tv-advanced' }, 'Advanced'),
            ]),
          ]),
          h('div', { class: 'tv-notifications' }, [
            ...layout.notificationWidgets.filter((w) => defined(w.widget)).map((w) => {
              const icon = w.widgetOptions && w.widgetOptions.find((o) => o.renderAsIcon);
              return icon ? h(StatusIcon, { id: w.widget, icon: icon.renderAsIcon }) : h(ErrorList, { id: w.widget });
            }),
            h('a', { class: 'btn btn-sm btn-outline-light tv-logs', href: '/log/', title: 'Log files' },
              h('i', { class: 'fas fa-file-alt' })),
            h('a', { class: 'btn btn-sm btn-outline-light tv-about', href: '/files/AboutTarvocomEncoder.html', title: 'About' },
              h('i', { class: 'fas fa-info-circle' })),
          ]),
        ]),
        h('main', { class: 'container-fluid' }, h(RouterView)),
        overlay(),
      ]);
    },
  };
}

function measure(view) {
  const resized = fitCanvas(view.canvas, view.canvas.tarvoMaxWidth);
  return { width: view.canvas.width, height: view.canvas.height, resized };
}

async function start() {
  seedWidgets(window.WIDGET || []);
  const layout = await loadLayout();
  const app = document.getElementById('app');
  if (!layout) {
    app.textContent = '';
    return;
  }
  if (defined(layout.top)) document.title = label(layout.top);
  const pages = layout.pages.filter((p) => defined(p.page));
  const routes = pages.map((p) => ({ path: p.url, component: pageComponent(p) }));
  if (pages.length > 0) routes.push({ path: '/:rest(.*)*', redirect: pages[0].url });
  const router = createRouter({ history: createWebHistory(prefix), routes });
  createApp(shell(layout, pages)).use(router).mount(app);

  const channel = new window.TarvoChannel.UpdateChannel({
    prefix, sessionId: window.GUI_INDEX, webSockets: window.WEBSOCKETS_SUPPORTED !== false,
    buildRequest: () => window.TarvoChannel.buildRequest(prefix, window.GUI_INDEX, requestViews(measure)),
    onReply: (words) => {
      readReply(words);
      noteReply();
    },
    onState: (state) => Object.assign(store.connection, state),
    reload: () => location.reload(),
  });
  channel.start();
}

start();
