// Teardown for the node tests that hold processes, sockets, a browser or
// folders: every release step runs even when the body or a step before it
// threw, so that nothing is left to keep the test process alive, and the
// first error is the one reported (the later ones are printed, not lost).

// Runs body, then each step in order; throws the first error of all.
export async function withRelease(body, ...steps) {
  const errors = [];
  for (const step of [body, ...steps]) {
    try {
      await step();
    } catch (error) {
      errors.push(error);
    }
  }
  for (const later of errors.slice(1)) console.error(`also failed while releasing: ${later?.stack ?? later}`);
  if (errors.length > 0) throw errors[0];
}

// Runs each step in order, every one whatever the others did; throws the first error.
export const releaseAll = (...steps) => withRelease(() => {}, ...steps);
