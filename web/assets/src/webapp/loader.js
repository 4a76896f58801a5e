// First script of the application page: finds the instance prefix, loads the
// widget script of a new session, then the application, and offers the
// update-channel client to it.
import { UpdateChannel } from './channel/connection.js';
import { readRecords, TYPE } from './channel/reply.js';
import { buildRequest, changeFields, instancePrefix } from './channel/requests.js';

window.TarvoChannel = { UpdateChannel, readRecords, TYPE, buildRequest, changeFields };
window.TarvoPage = { prefix: instancePrefix(location.pathname) };

// Scripts added with async off run in the order they were added.
for (const src of [`${window.TarvoPage.prefix}objects.js`, '/js/dynamic-min.js', '/js/encoding.js']) {
  const script = document.createElement('script');
  script.src = src;
  script.async = false;
  document.head.appendChild(script);
}
