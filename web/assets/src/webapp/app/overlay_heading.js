// The overlay's heading names what the page met, so that it is true above
// each of the texts the overlay shows: the server gone, the server there but
// too busy to serve yet, the page's session given to another tab, or another
// refusal of the server's or a proxy's.
import { SERVER_BUSY } from '../channel/connection.js';

export function overlayHeading(connection) {
  if (connection.status === 0) return connection.text === SERVER_BUSY ? 'Waiting for the Server' : 'Connection Lost';
  return connection.status === 409 ? 'Session Ended' : 'Request Refused';
}
