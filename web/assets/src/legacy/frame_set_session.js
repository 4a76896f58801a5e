// A frame-set page names its new session in its menu frame's address. While
// the server is away (no answer, or a proxy's 502, 503 or 504 for it), the
// page is asked for again every pollMs: opened instead, the proxy's or the
// browser's error page would fill the whole tab and nothing would bring the
// interface back.
import { serverAway } from '../webapp/channel/away.js';

// The session the server's frame set names (0 while none is free); undefined
// when the server answered with no frame set.
export async function frameSetSession(frameSet, pollMs) {
  for (;;) {
    try {
      const answer = await fetch(frameSet, { cache: 'no-store' });
      if (!serverAway(answer.status)) return /left\/\?(\d+)/.exec(await answer.text())?.[1];
    } catch {
      // no answer: the server is away
    }
    await new Promise((resolve) => setTimeout(resolve, pollMs));
  }
}
