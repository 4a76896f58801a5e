// First script of the application page: finds the instance prefix, loads the
// widget script of a new session, then the application (each tried again for
// a few seconds when it fails), and offers the update-channel client to it.
import { UpdateChannel } from './channel/connection.js';
import { readRecords, TYPE } from './channel/reply.js';
import { buildRequest, changeFields, instancePrefix } from './channel/requests.js';
import { loadScriptsInOrder } from './start_retry.js';

window.TarvoChannel = { UpdateChannel, readRecords, TYPE, buildRequest, changeFields };
window.TarvoPage = { prefix: instancePrefix(location.pathname) };

loadScriptsInOrder([`${window.TarvoPage.prefix}objects.js`, '/js/dynamic-min.js', '/js/encoding.js']);
