// How often a frame-interface tab asks for a new session: one taken by
// another computer before the tab's frames used it is refused in turn, and
// the page would say "Your session has expired" again at every dismissal
// (while none is free, the tab waits instead: see session_wait.js). The time
// of the last renewal is kept for the tab, as the frames it loads start afresh.
export const RENEW_PAUSE_MS = 5000;
const LAST_RENEWAL = 'tarvoLastRenewal';

// The wait before the next renewal, at now (ms): none for the first, never
// more than the pause (the clock may have been set back).
export function renewalWait(storage, now) {
  let last = NaN;
  try {
    last = Number(storage.getItem(LAST_RENEWAL) ?? NaN);
  } catch {
    // storage refused: renew as if it were the first time
  }
  if (Number.isNaN(last)) return 0;
  return Math.min(Math.max(last + RENEW_PAUSE_MS - now, 0), RENEW_PAUSE_MS);
}

export function noteRenewal(storage, now) {
  try {
    storage.setItem(LAST_RENEWAL, String(now));
  } catch {
    // storage refused: the next renewal waits for nothing
  }
}
