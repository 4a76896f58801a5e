// A settings page of the frame interface whose tab found no session free
// waits for one as the web application's page does: it says every session is
// in use, in the same words, once, and comes back by itself. The menu frame
// does the asking (the server's page for a menu with no session asks again
// every few seconds), so that one tab never takes two sessions; once the menu
// holds one, the page opens again with it.
import { SESSIONS_IN_USE } from '../webapp/start_retry.js';

const NOTE_ID = 'tarvo-sessions-in-use';

// The session a menu page's links name: undefined for the waiting page, which
// has no links, and for a page of another origin (the browser's error page).
export function menuSession(menuDocument) {
  const link = menuDocument?.querySelector('a[href*="?"]');
  const session = link && /\?(\d+)/.exec(link.getAttribute('href'))?.[1];
  return session && Number(session) !== 0 ? session : undefined;
}

function showSessionsInUse(doc) {
  const note = doc.createElement('div');
  note.id = NOTE_ID;
  note.style.cssText = 'color:#FFFFFF; font-size:10pt; padding:4px;';
  note.textContent = SESSIONS_IN_USE;
  doc.body.prepend(note);
}

// doc: the settings page; menuFrame: the menu's frame element; menuAddress:
// the menu of the page's group without a session; reopen(session) opens the
// page again with the session the menu took. A page already waiting goes on.
export function waitForFreeSession(doc, menuFrame, menuAddress, reopen) {
  if (doc.getElementById(NOTE_ID)) return;
  showSessionsInUse(doc);
  const loaded = () => {
    const session = menuSession(menuFrame.contentDocument);
    if (session === undefined) return;
    menuFrame.removeEventListener('load', loaded);
    reopen(session);
  };
  menuFrame.addEventListener('load', loaded);
  menuFrame.contentWindow.location.replace(menuAddress);
}
