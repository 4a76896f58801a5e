// Run by the frame set's separator frame, which no click navigates. A click
// in the menu while the server is down, or busy, leaves both working frames
// on a page that is none of the interface's own, which runs none of our
// scripts. The server's page that it is busy asks again by itself after a
// pause, with the session its frame has. On any other such page, the watch
// asks for the frame set until the server gives one and opens both frames
// with its new session, as after a restart: the tab itself is never loaded
// again, as what came instead of a frame set would fill it.
import { askFrameSet } from './frame_set_session.js';
import { framePage, PAGE } from './own_pages.js';

const SERVER_POLL_MS = 1000;
// Not every browser fires a frame's load event for its own error page
// (Firefox does not), so a frame whose page no script may read is looked at
// every sweep too. A frame the watch has just opened again still shows the
// old page until the new one comes: it is left alone until its load event,
// or for this many sweeps.
const SWEEP_MS = 1000;
const SETTLE_SWEEPS = 10;

// frames: the frame elements to watch, named as in the frame set; frameSet:
// the frame set's address.
export function watchFrames(frames, frameSet) {
  let renewing = false;
  const settling = new Map(frames.map((frame) => [frame, 0]));
  const renew = async () => {
    renewing = true;
    const addresses = await askFrameSet(frameSet, SERVER_POLL_MS);
    for (const frame of frames) {
      settling.set(frame, SETTLE_SWEEPS);
      frame.contentWindow.location.replace(new URL(addresses[frame.name], frameSet).href);
    }
    renewing = false;
  };
  const check = (frame) => {
    if (renewing) return;
    if (framePage(frame) === PAGE.OTHER) renew();
  };
  const sweep = () => {
    for (const frame of frames) {
      const wait = settling.get(frame);
      if (wait > 0) settling.set(frame, wait - 1);
      else if (frame.contentDocument === null) check(frame);
    }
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
