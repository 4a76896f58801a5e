// What a frame of the frame set holds, told by the page itself, as every
// browser shows it (not every browser tells the status a page was answered
// with): one of the interface's own pages; the server's page that it is
// there but busy, which asks again by itself; or any other page, such as the
// browser's error page or a proxy's page for a server that is away ("502 Bad
// Gateway").
import { OWN_BUSY_TITLES } from '../webapp/channel/away.js';
import { SESSIONS_IN_USE } from '../webapp/start_retry.js';

export const PAGE = { LOADING: 'loading', OWN: 'own', BUSY: 'busy', OTHER: 'other' };

// A settings page names the update client's script, a menu links to groups,
// and the empty page beside a new menu shows the banner; the menu's page
// while no session is free (and a settings page waiting for one) says so in
// the words of SESSIONS_IN_USE.
const OWN_MARKS = 'script[src="/image/orvane.js"], a[href^="../left/"], img[src="/image/kavel_audio.png"]';

// frame: a frame element. A page still loading is told by its load event.
export function framePage(frame) {
  const doc = frame.contentDocument;
  // A page of another origin: the browser's error page.
  if (doc === null) return PAGE.OTHER;
  if (doc.readyState !== 'complete' || doc.URL === 'about:blank') return PAGE.LOADING;
  if (doc.querySelector(OWN_MARKS) || (doc.body?.textContent ?? '').includes(SESSIONS_IN_USE)) return PAGE.OWN;
  return OWN_BUSY_TITLES.includes(doc.title) ? PAGE.BUSY : PAGE.OTHER;
}
