// Runs inline in the frame set's separator frame: watches the menu and the
// settings frame.
import { watchFrames } from './frame_watch.js';

const set = window.parent;
if (set !== window) {
  const frames = [...set.document.querySelectorAll('frame')].filter((f) => f.name === 'left' || f.name === 'right');
  watchFrames(frames, set.location.href);
}
