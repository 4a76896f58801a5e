// Run by the frame set's separator frame, which no click navigates. A frame
// whose load failed holds the browser's error page, which runs none of our
// scripts and belongs to no origin the other frames can reach (a click in
// the menu while the server is down leaves both working frames so). Once a
// frame holds such a page, the watch waits for the server and loads the
// frame set again, with a new session, as after a restart.
const SERVER_POLL_MS = 1000;

const pageClock = {
  later: (f, ms) => setTimeout(f, ms),
  served: () => fetch('/image/main.js', { cache: 'no-store' }).then(() => true, () => false),
};

// frames: the frame elements to watch; reload() loads the frame set again.
export function watchFrames(frames, reload, clock = pageClock) {
  let failed = false;
  const reloadWhenServed = async () => {
    if (await clock.served()) reload();
    else clock.later(reloadWhenServed, SERVER_POLL_MS);
  };
  const check = (frame) => {
    // Our pages are of the frame set's own origin; an error page is not.
    if (failed || frame.contentDocument !== null) return;
    failed = true;
    reloadWhenServed();
  };
  for (const frame of frames) {
    frame.addEventListener('load', () => check(frame));
    check(frame);
  }
}
