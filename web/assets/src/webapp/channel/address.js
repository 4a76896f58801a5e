// Addresses of the server as the page reached it: its scheme, host and port
// come from the page's location, so the interface works the same at a
// loopback or LAN address and behind an https proxy (wss there).

// An address on the page's own origin: a path, or a URL with its own origin.
export function pageAddress(path, where = location) {
  return new URL(path, where.href).href;
}

// The WebSocket address of a path on the page's own host: wss under https.
export function socketAddress(path, where = location) {
  const scheme = where.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${where.host}${path}`;
}
