// Run by the frame set's separator frame, which no click navigates. A click
// in the menu while the server is down, or busy, leaves both working frames
// on a page that is none of the interface's own, which runs none of our
// scripts, or (WebKit, at the server's own address) on the pages they held,
// as that browser shows no page for a load that found no server. The
// server's page that it is busy asks again by itself after a pause, with the
// session its frame has; one that stays while the server is away is a load
// that failed. On any other such page, and after a click the
// server could not answer, the watch asks for the frame set until the server
// gives one and opens both frames with its new session, as after a restart,
// on the group last clicked: the tab itself is never loaded again, as what
// came instead of a frame set would fill it.
import { askFrameSet } from './frame_set_session.js';
import { framePage, PAGE } from './own_pages.js';
import { askServer, AWAY } from '../webapp/channel/away.js';

const SERVER_POLL_MS = 1000;
// Not every browser fires a frame's load event for its own error page
// (Firefox does not), so a frame whose page no script may read is looked at
// every sweep too. A frame the watch has just opened again still shows the
// old page until the new one comes: it is left alone until its load event,
// or for this many sweeps. A click's pages are waited for as long, and
// for a few sweeps even while the server is away, as the error page a
// browser or a proxy gives for it takes its time on a loaded machine too:
// opened over it, the frames would show neither.
const SWEEP_MS = 1000;
const SETTLE_SWEEPS = 10;
const CLICK_SWEEPS = 3;
// Asked while a click's pages have not come, to tell a server that is away.
const PROBE = '/image/main.js';
// The server's busy page asks again 2 s after it loads, so one still in its
// frame after this many sweeps has not been replaced: WebKit keeps a frame's
// page when its load fails, as while the encoder restarts, and the page's
// next try, 15 s on, would name a session the restarted server no longer
// knows. The server is asked then, and again every as many sweeps. Only a
// refusal or a proxy's answer for it says it is away: a busy server on a
// loaded machine may take long to answer, while its pages are on the way.
const BUSY_SWEEPS = 5;
const BUSY_ASK_TIMEOUT_MS = 60000;

// The group a menu's address or link opens: '' for the menu of none.
const groupOf = (address) => /(?:^|\/)left\/(\d*)/.exec(address)?.[1] ?? '';

// The addresses a renewal opens, by frame name, from the frame set's
// (relative to frameSet): the menu and the page of group with the frame
// set's session, the page as wide as the right frame (width); the frame
// set's own for no group, or while no session is free (their menu waits for
// one by itself).
export function renewedAddresses(frameSet, frames, group, width) {
  const menu = new URL(frames.left, frameSet);
  if (!group || !(Number(menu.search.slice(1)) > 0)) {
    return { left: menu.href, right: new URL(frames.right, frameSet).href };
  }
  return {
    left: new URL(`../left/${group}${menu.search}`, menu).href,
    right: new URL(`../right/${group},${width}${menu.search}`, menu).href,
  };
}

// frames: the frame elements to watch, named as in the frame set; frameSet:
// the frame set's address.
export function watchFrames(frames, frameSet) {
  let renewing = false;
  // The group the frames show or were last sent to.
  let group = '';
  // The documents the frames held at the menu's last click, until its pages
  // come, and the sweeps since.
  let clicked = null;
  let clickSweeps = 0;
  const followed = new WeakSet();
  // The frames holding the server's busy page: the page, and the sweeps
  // since it loaded; whether the server is being asked about them.
  const busyPages = new Map();
  let askingForBusyPages = false;
  const settling = new Map(frames.map((frame) => [frame, 0]));
  const width = () => frames.find((frame) => frame.name === 'right')?.clientWidth ?? 0;
  const renew = async () => {
    renewing = true;
    clicked = null;
    const addresses = renewedAddresses(frameSet, await askFrameSet(frameSet, SERVER_POLL_MS), group, width());
    for (const frame of frames) {
      settling.set(frame, SETTLE_SWEEPS);
      frame.contentWindow.location.replace(addresses[frame.name]);
    }
    renewing = false;
  };
  const onClick = (event) => {
    const link = event.target.closest?.('a[href]');
    if (!link) return;
    group = groupOf(link.getAttribute('href'));
    if (renewing) return;
    clicked = new Map(frames.map((frame) => [frame, frame.contentDocument]));
    clickSweeps = 0;
  };
  // A menu of ours: its group, and its clicks.
  const follow = (frame) => {
    const doc = frame.contentDocument;
    if (frame.name !== 'left' || followed.has(doc)) return;
    followed.add(doc);
    group = groupOf(doc.URL);
    doc.addEventListener('click', onClick, true);
  };
  const check = (frame) => {
    const page = framePage(frame);
    if (page === PAGE.BUSY) busyPages.set(frame, { doc: frame.contentDocument, sweeps: 0 });
    if (page === PAGE.OWN) return follow(frame);
    if (!renewing && page === PAGE.OTHER) renew();
  };
  // A click some of whose pages have not come while the server is away, or
  // within the sweeps a frame is given to load, is lost: the pages of ours it
  // left beside the menu are emptied, as their update client would only say
  // the connection is lost, and the frames are opened again once the server
  // is back. The menu stays, so a further click names the group to open.
  const followClick = async () => {
    const kept = frames.filter((frame) => frame.contentDocument !== null && frame.contentDocument === clicked.get(frame));
    if (kept.length === 0) {
      clicked = null;
      return;
    }
    if (++clickSweeps < CLICK_SWEEPS) return;
    if (clickSweeps < SETTLE_SWEEPS && (await askServer(new URL(PROBE, frameSet))) !== AWAY) return;
    if (renewing || !clicked) return;
    for (const frame of kept) if (frame.name !== 'left') frame.contentWindow.location.replace('about:blank');
    renew();
  };
  // A busy page that has stayed its sweeps in its frame while the server
  // is away is emptied, so that it asks no more, and the frames are opened
  // again once the server is back, as after any failed load. The sweeps go
  // on while the server is asked.
  const followBusyPages = async () => {
    let due = false;
    for (const [frame, busy] of busyPages) {
      if (frame.contentDocument !== busy.doc) busyPages.delete(frame);
      else if (++busy.sweeps % BUSY_SWEEPS === 0) due = true;
    }
    if (!due || askingForBusyPages) return;
    askingForBusyPages = true;
    const away = (await askServer(new URL(PROBE, frameSet), {}, BUSY_ASK_TIMEOUT_MS)) === AWAY;
    askingForBusyPages = false;
    if (!away || renewing) return;
    const kept = [...busyPages].filter(([frame, busy]) => frame.contentDocument === busy.doc).map(([frame]) => frame);
    busyPages.clear();
    if (kept.length === 0) return;
    for (const frame of kept) frame.contentWindow.location.replace('about:blank');
    renew();
  };
  const sweep = async () => {
    for (const frame of frames) {
      const wait = settling.get(frame);
      if (wait > 0) settling.set(frame, wait - 1);
      else if (frame.contentDocument === null) check(frame);
    }
    if (clicked && !renewing) await followClick();
    if (!renewing) followBusyPages();
    setTimeout(sweep, SWEEP_MS);
  };
  for (const frame of frames) {
    frame.addEventListener('load', () => {
      settling.set(frame, 0);
      check(frame);
    });
    check(frame);
  }
  setTimeout(sweep, SWEEP_MS);
}
