// A frame-set page names its new session in its frames' addresses. Nothing
// but a frame set is ever opened in the frame interface's whole tab, nor read
// for a session: any other answer (none, a proxy's for a server that is away,
// the server's own while it is busy or refuses) is asked again after a pause,
// since opened instead it would fill the tab and nothing would bring the
// interface back.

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

// The frames of the frame set at address, asked for every pollMs until the
// answer is a frame set.
export async function askFrameSet(address, pollMs) {
  for (;;) {
    try {
      const answer = await fetch(address, { cache: 'no-store' });
      const frames = answer.status === 200 ? frameSetFrames(await answer.text()) : null;
      if (frames) return frames;
    } catch {
      // no answer, or one cut short: the server is away
    }
    await new Promise((resolve) => setTimeout(resolve, pollMs));
  }
}

// The session the server's frame set names (0 while none is free).
export async function frameSetSession(frameSet, pollMs) {
  const { left } = await askFrameSet(frameSet, pollMs);
  return /\?(\d+)/.exec(left)?.[1] ?? '0';
}
