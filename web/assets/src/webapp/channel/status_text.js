// The text a page shows in brackets after an answer's status. The status
// line's own reason, when the answer had one: over HTTP/2 (an https proxy)
// there is none, and a CDN's own statuses (520-524) often come without one,
// so a status the page may meet has a fixed name, and any other its class.
const NAMES = new Map([
  [400, 'Bad Request'], [403, 'Forbidden'], [404, 'Not Found'], [408, 'Request Timeout'], [409, 'Conflict'],
  [413, 'Content Too Large'], [414, 'URI Too Long'], [429, 'Too Many Requests'], [431, 'Request Header Fields Too Large'],
  [500, 'Internal Server Error'], [501, 'Not Implemented'], [502, 'Bad Gateway'], [503, 'Service Unavailable'],
  [504, 'Gateway Timeout'], [505, 'HTTP Version Not Supported'],
  [520, 'Web Server Returned an Unknown Error'], [521, 'Web Server Is Down'], [522, 'Connection Timed Out'],
  [523, 'Origin Is Unreachable'], [524, 'A Timeout Occurred'],
]);

export function statusText(status, reason = '') {
  const sent = (reason ?? '').trim();
  if (sent !== '') return sent;
  return NAMES.get(status) ?? (status >= 500 ? 'Server Error' : 'Client Error');
}
