// The overlay's heading names what the page met, so that it is true above
// each of the texts the overlay shows: the server gone, the server there but
// too busy to serve yet, the page's session given to another tab, or another
// refusal of the server's or a proxy's; a proxy's own error page, which the
// page keeps asking past, is the connection lost. Below a spinner, the
// overlay says what the page does meanwhile: it reconnects to a server that
// gave no answer or a proxy's error, and asks a busy one again.
import { SERVER_BUSY } from '../channel/away.js';

export const BUSY_HEADING = 'Waiting for the Server';
export const BUSY_RETRYING = 'Trying again in a few seconds...';

export function overlayHeading(connection) {
  if (connection.status === 0) return connection.text === SERVER_BUSY ? BUSY_HEADING : 'Connection Lost';
  if (connection.retrying) return 'Connection Lost';
  return connection.status === 409 ? 'Session Ended' : 'Request Refused';
}

// The line below the spinner while the page is retrying.
export function retryingLine(connection) {
  if (connection.countdown > 0) return `Attempting to reconnect in ${connection.countdown}...`;
  return connection.text === SERVER_BUSY ? BUSY_RETRYING : 'Attempting to reconnect...';
}
