// The settings a running encoder has saved, read from outside it.
//
// A save moves the old file aside as its .bak before the new copy takes the
// name, and removes the .bak once it has; between the two steps there is no
// file by that name. Whichever of the two is there holds the settings saved
// last, so a read that misses the one looks for the other until it finds one.

import { readFileSync } from 'node:fs';

const LOOKS = 1000;

function readIfThere(path) {
  try {
    return readFileSync(path, 'latin1');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

export function readSavedSettings(path) {
  for (let look = 0; look < LOOKS; ++look) {
    const text = readIfThere(path) ?? readIfThere(`${path}.bak`);
    if (text !== null) return text;
  }
  return readFileSync(path, 'latin1'); // gone for good: say so as the file system does
}
