// A reverse proxy answers for a server it cannot reach (stopped, starting
// again) with 502, 503 or 504. Such an answer is no word of the server's: it
// is taken as a refused connection is, so that a page behind the proxy waits
// for the server and comes back by itself, as it does at the server's own
// address.
export const serverAway = (status) => status === 502 || status === 503 || status === 504;

// Whether the server itself answers a request for address (any status but
// one a proxy gives for a server that is away).
export function serverAnswers(address, init = {}) {
  return fetch(address, { cache: 'no-store', ...init }).then((r) => !serverAway(r.status), () => false);
}
