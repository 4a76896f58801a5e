// First script of the application page: finds the instance prefix, runs the
// widget script of a new session (waiting for one while every session is in
// use), then loads the application (each tried again a few times when it
// fails), and offers the update-channel client to it.
import { UpdateChannel } from './channel/connection.js';
import { readRecords, TYPE } from './channel/reply.js';
import { buildRequest, changeFields, instancePrefix } from './channel/requests.js';
import { pressNumbers } from './channel/press_numbers.js';
import { loadScriptsInOrder, runWidgetScript } from './start_retry.js';

window.TarvoChannel = { UpdateChannel, readRecords, TYPE, buildRequest, changeFields, pressNumbers };
window.TarvoPage = { prefix: instancePrefix(location.pathname) };

runWidgetScript(`${window.TarvoPage.prefix}objects.js`).then((ran) => {
  // The second is for browsers without TextEncoder: the page works without it.
  if (ran) loadScriptsInOrder(['/js/dynamic-min.js', '/js/encoding.js'], ['/js/encoding.js']);
});
