// Who answered a request. Only the server's own answers say it is there:
// any 5xx but its busy page is a proxy's or a CDN's, for a server it cannot
// reach or could not serve (502, 503, 504, or its own 500, 501, 505, 520-524),
// no word of the server's. It is taken as a refused connection is, so that a
// page behind the proxy waits for the server and comes back by itself, as it
// does at the server's own address. The server's own busy answers say it is
// there but too busy to serve the request now (its 503 for a connection over
// its address's share, its 500 when its lock stays taken too long): over
// HTTP each is a page titled with a fixed text of its own, which the server
// never varies and a proxy's pages never have, and only that page makes an
// answer a busy one.
export const AWAY = 'away';
export const BUSY = 'busy';
export const SERVED = 'served';
// What the page says while the server is there but too busy to serve it.
export const SERVER_BUSY = 'Server busy';

const PROXY_AWAY_STATUSES = [502, 503, 504];
export const OWN_BUSY_TITLES = ['Too many open connections', '500 Server error'];
const ASK_TIMEOUT_MS = 6000;

// Whether an HTML text is the server's own page that it is busy.
const ownBusyPage = (html) => OWN_BUSY_TITLES.includes(/<title>([^<]*)<\/title>/i.exec(html)?.[1]);

// AWAY, BUSY or SERVED for an answer with this status and body text (read
// only for a 5xx).
export function answerFrom(status, body) {
  if (status < 500) return SERVED;
  return ownBusyPage(body) ? BUSY : AWAY;
}

// Whether an answer of kind is a proxy's own error page: one a page says
// with its status before it waits for the server. A proxy's answer that it
// cannot reach the server is said as no answer is.
export const proxyOwnError = (status, kind) => kind === AWAY && !PROXY_AWAY_STATUSES.includes(status);

// How the server's side answers a request for address, asked to learn
// whether the server is there: AWAY also when no answer comes within
// timeoutMs (a few seconds unless told).
export async function askServer(address, init = {}, timeoutMs = ASK_TIMEOUT_MS) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const answer = await fetch(address, { cache: 'no-store', ...init, signal: controller.signal });
    return answerFrom(answer.status, answer.status < 500 ? '' : await answer.text());
  } catch {
    return AWAY;
  } finally {
    clearTimeout(timer);
  }
}

// Whether the server itself serves a request for address: it is there and
// not too busy for it.
export const serverAnswers = (address, init = {}) => askServer(address, init).then((kind) => kind === SERVED);
