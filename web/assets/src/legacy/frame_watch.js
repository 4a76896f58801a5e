// Run by the frame set's separator frame, which no click navigates. A frame
// whose load failed holds an error page, which runs none of our scripts: the
// browser's, which belongs to no origin the other frames can reach, or one
// the server could not serve or a proxy gave for it while it was away (a 5xx:
// nginx's "502 Bad Gateway" is of our own origin). A click in the menu while
// the server is down leaves both working frames so. Once a frame holds such a
// page, the watch waits for the server itself to answer and loads the frame
// set again, with a new session, as after a restart.
import { serverAnswers } from '../webapp/channel/away.js';

const SERVER_POLL_MS = 1000;

const pageClock = {
  later: (f, ms) => setTimeout(f, ms),
  served: () => serverAnswers('/image/main.js'),
};

// The status the page in a frame of our origin was answered with; 0 where
// the browser does not say.
function pageStatus(frame) {
  const [navigation] = frame.contentWindow?.performance?.getEntriesByType?.('navigation') ?? [];
  return navigation?.responseStatus ?? 0;
}

const holdsErrorPage = (frame) => frame.contentDocument === null || pageStatus(frame) >= 500;

// frames: the frame elements to watch; reload() loads the frame set again.
export function watchFrames(frames, reload, clock = pageClock) {
  let failed = false;
  const reloadWhenServed = async () => {
    if (await clock.served()) reload();
    else clock.later(reloadWhenServed, SERVER_POLL_MS);
  };
  const check = (frame) => {
    if (failed || !holdsErrorPage(frame)) return;
    failed = true;
    reloadWhenServed();
  };
  for (const frame of frames) {
    frame.addEventListener('load', () => check(frame));
    check(frame);
  }
}
