// A page's press numbers. The server carries out a press once: a press whose
// number it carried out for the session lately is taken for a copy (a
// request sent again after its answer was lost). Every page of a session
// shares that record (a menu click keeps the session and loads a new page; a
// duplicated tab keeps it too), so each page counts on from a random start of
// its own: no page repeats another's numbers, and nobody who knows the
// session's id can guess a page's next number to have its press taken for a copy.
// A change of a text takes a number from the same counter: the server takes
// it once too.
const START_RANGE = 2 ** 30;

function randomStart() {
  const drawn = new Uint32Array(1);
  crypto.getRandomValues(drawn);
  return 1 + (drawn[0] % START_RANGE);
}

// A counter of presses: each call gives the next press its number (positive
// 32-bit, never repeated by this counter).
export function pressNumbers(start = randomStart()) {
  let next = start;
  return () => next++;
}
