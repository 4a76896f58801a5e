// A frame-set page names its new session in its frames' addresses. The
// interface's scripts open nothing but a frame set in the frame interface's
// whole tab, and read a session from nothing else: any other answer (none, a
// proxy's for a server that is away, the server's own while it is busy or
// refuses) is asked again after a pause, since opened instead it would fill
// the tab, and only the server's busy page asks again by itself. The frame
// set asked for is the one opened: each answer takes a session of its own.

// The addresses a frame-set page opens in its frames, by frame name; null
// for any other page.
export function frameSetFrames(text) {
  if (!/<frameset[\s>]/i.test(text)) return null;
  const frames = {};
  for (const [tag] of text.matchAll(/<frame\s[^>]*>/gi)) {
    const name = /\sname="([^"]*)"/i.exec(tag)?.[1];
    const src = /\ssrc="([^"]*)"/i.exec(tag)?.[1];
    if (name && src) frames[name] = src;
  }
  return frames.left && frames.right ? frames : null;
}

// The frame-set page at address, asked for every pollMs until the answer is
// one.
export async function askFrameSetPage(address, pollMs) {
  for (;;) {
    try {
      const answer = await fetch(address, { cache: 'no-store' });
      const text = answer.status === 200 ? await answer.text() : '';
      if (frameSetFrames(text)) return text;
    } catch {
      // no answer, or one cut short: the server is away
    }
    await new Promise((resolve) => setTimeout(resolve, pollMs));
  }
}

// The frames of the frame set at address, asked for as askFrameSetPage does.
export const askFrameSet = async (address, pollMs) => frameSetFrames(await askFrameSetPage(address, pollMs));

// Opens a frame-set page, asked for at address, in the whole tab of win, at
// that address (its frames' addresses and the separator frame's watch go by
// it), with no request again.
export function openFrameSetPage(win, address, text) {
  const tab = win.top;
  tab.document.open();
  tab.history.replaceState(null, '', address);
  tab.document.write(text);
  tab.document.close();
}

// The session the server's frame set names (0 while none is free).
export async function frameSetSession(frameSet, pollMs) {
  const { left } = await askFrameSet(frameSet, pollMs);
  return /\?(\d+)/.exec(left)?.[1] ?? '0';
}
