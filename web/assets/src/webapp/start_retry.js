// The requests that build the page (the session's widget script, the
// application, the layout) are tried again when they fail: a busy server
// answers 500 when its lock stays taken too long, and the page would
// otherwise stay unbuilt for good. The pause doubles from one second up to a
// bound, so a busy server never meets a tight loop.
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 8000;

export const retryDelay = (failures) => Math.min(FIRST_RETRY_MS * 2 ** (failures - 1), LAST_RETRY_MS);

// Adds the scripts one after another, each once the one before has run; one
// that fails to load (a script's error says no more than that) is added
// again after a pause.
export function loadScriptsInOrder(sources, doc = document, later = setTimeout) {
  const load = (index, failures) => {
    if (index === sources.length) return;
    const script = doc.createElement('script');
    script.src = sources[index];
    script.onload = () => load(index + 1, 0);
    script.onerror = () => {
      script.remove();
      later(() => load(index, failures + 1), retryDelay(failures + 1));
    };
    doc.head.appendChild(script);
  };
  load(0, 0);
}

// The response to a GET, asked again while the server answers with a 5xx or
// not at all within timeoutMs; any other answer is returned as it is.
export async function fetchUntilServed(address, timeoutMs, wait = (ms) => new Promise((r) => setTimeout(r, ms))) {
  for (let failures = 1; ; failures++) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetch(address, { signal: controller.signal });
      if (response.status < 500) return response;
      console.log(`${address}: status ${response.status}, asking again`);
    } catch {
      console.log(`${address}: no answer, asking again`);
    } finally {
      clearTimeout(timer);
    }
    await wait(retryDelay(failures));
  }
}
