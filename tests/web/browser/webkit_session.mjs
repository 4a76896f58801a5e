// Debian's WebKitGTK (the engine of Safari), driven by its WebKitWebDriver
// over W3C WebDriver (classic HTTP), on a virtual X server of its own, for
// the suites that check a behaviour in a third browser engine. Its pages and
// frames answer the calls the suites make of Chromium's (goto, frames, url,
// $, $eval, evaluate, content), each call a round of WebDriver commands: the
// frames are asked for anew at every frames(), and a frame's url() is the
// one it had then. A page records the alerts it met, as a watched page does.
import { spawn } from 'node:child_process';
import { freePort, until } from './browser_session.mjs';
import { releaseAll } from '../release.mjs';

// Where TARVO_WEBKIT_DRIVER names none, the suites skip what needs it.
export const webkitDriverPath = process.env.TARVO_WEBKIT_DRIVER;

// How long a process is given to end on SIGTERM before SIGKILL.
const STOP_GUARD_MS = 10000;

// A child process, and its end: SIGTERM, then SIGKILL when it has not ended within the guard.
function started(command, args, options) {
  const child = spawn(command, args, options);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), STOP_GUARD_MS);
    await exited;
    clearTimeout(timer);
  };
  return { child, exited, stop };
}

// Xvfb on a display number it picks itself, told on its descriptor 3.
async function startDisplay() {
  const display = started('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let told = '';
  display.child.stdio[3].on('data', (data) => { told += data; });
  const number = await until(() => /^(\d+)\n/.exec(told)?.[1] || display.child.exitCode !== null, 'the virtual display', 30000)
    .catch(async (error) => { await display.stop(); throw error; });
  if (number === true) throw new Error('Xvfb ended before it named its display');
  return { name: `:${number}`, stop: display.stop };
}

// WebKitWebDriver on a port that was free a moment ago; another when someone took it in between.
async function startDriver(display) {
  for (let attempt = 0; ; ++attempt) {
    const port = await freePort();
    const driver = started(webkitDriverPath, [`--port=${port}`], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } });
    const address = `http://127.0.0.1:${port}`;
    const ready = () => fetch(`${address}/status`).then((r) => r.json()).then((s) => s.value.ready, () => false);
    const up = await until(async () => (await ready()) || driver.child.exitCode !== null, 'WebKitWebDriver', 30000)
      .catch(async (error) => { await driver.stop(); throw error; });
    if (up === true && driver.child.exitCode === null) return { address, stop: driver.stop };
    if (attempt === 4) throw new Error('WebKitWebDriver did not start');
  }
}

// Far above any command's time: only guards against a driver that never answers.
const COMMAND_GUARD_MS = 90000;
// A script of the suites takes moments, but now and then the driver holds
// one until an alert the page opened meanwhile is answered: a script is
// given this long before the alert is looked for, and is then sent again
// until the command's guard.
const SCRIPT_GUARD_MS = 20000;
// The code of the error of a command the driver did not answer in time.
const NO_ANSWER = 'no answer';

// One WebDriver command; its value, or an Error with the driver's name for it
// (error.code), or one that says the driver did not answer within guardMs.
async function command(address, method, path, body, guardMs = COMMAND_GUARD_MS) {
  const reply = await fetch(address + path, {
    method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(guardMs),
  }).catch((error) => {
    throw Object.assign(new Error(`${method} ${path}: WebKitWebDriver gave no answer within ${guardMs / 1000} s (${error.message})`),
      { code: NO_ANSWER });
  });
  const { value } = await reply.json();
  if (reply.ok) return value;
  throw Object.assign(new Error(`${method} ${path}: ${value.error} ${value.message}`), { code: value.error });
}

// A script's source, run in the tab, that applies fn to the script's
// arguments in the tab, or in the frame at index of its frame set. No command
// switches into a frame: WebKit's driver answers a switch into a frame whose
// page opens an alert meanwhile only once the alert is answered, and a second
// command sent beside one under way loses the first one's answer while a page
// loads. A script in the tab that an alert interrupts is answered at once
// (with null).
const applied = (fn, index) => (index === undefined ? `return (${fn}).apply(null, arguments);`
  : `return window.frames[${index}].eval(${JSON.stringify(`(${fn})`)}).apply(null, arguments);`);

// The tab's address and its frames' (null for one of another origin), in one script.
const FRAME_ADDRESSES = `const addresses = [location.href];
for (let index = 0; index < window.frames.length; ++index) {
  try {
    addresses.push(window.frames[index].location.href);
  } catch {
    addresses.push(null);
  }
}
return addresses;`;

// How often frames() asks again when an alert interrupted its script, or a
// page it read was replaced meanwhile.
const FRAME_ASKS = 5;

class WebKitFrame {
  constructor(page, index, url) {
    this.page = page;
    this.index = index;
    this.address = url;
  }

  url() { return this.address; }

  // fn(...args) in the frame; what it returns, or resolves to.
  evaluate(fn, ...args) {
    return this.page.session('POST', '/execute/sync', { script: applied(fn, this.index), args });
  }

  // Whether an element matches: the suites only test the handle.
  async $(selector) {
    return (await this.evaluate((s) => document.querySelector(s) !== null, selector)) ? { selector } : null;
  }

  // fn(element, ...args) for the first element matching selector; an error when none does.
  $eval(selector, fn, ...args) {
    return this.evaluate(`function (selector, ...rest) {
      const element = document.querySelector(selector);
      if (!element) throw new Error('no element matches ' + selector);
      return (${fn})(element, ...rest);
    }`, selector, ...args);
  }

  content() { return this.evaluate(() => document.documentElement.outerHTML); }
}

class WebKitPage {
  constructor(address, id) {
    this.address = address;
    this.id = id;
    this.problems = [];
  }

  // A command of this page's session. An alert that holds the page is
  // recorded and accepted, as a person answers it, and the command sent
  // again: one the driver said it met, or one found open when a script went
  // unanswered.
  async session(method, path, body) {
    const script = path === '/execute/sync';
    const guard = Date.now() + COMMAND_GUARD_MS;
    for (;;) {
      try {
        return await command(this.address, method, `/session/${this.id}${path}`, body, script ? SCRIPT_GUARD_MS : undefined);
      } catch (error) {
        const unanswered = script && error.code === NO_ANSWER;
        if (error.code !== 'unexpected alert open' && !unanswered) throw error;
        if (!(await this.answerAlert()) && !(unanswered && Date.now() < guard)) throw error;
      }
    }
  }

  // Records and accepts the open alert; false when none is open.
  async answerAlert() {
    const text = await command(this.address, 'GET', `/session/${this.id}/alert/text`).catch((error) => {
      if (error.code === 'no such alert') return null;
      throw error;
    });
    if (text === null) return false;
    this.problems.push(`dialog: ${text}`);
    await command(this.address, 'POST', `/session/${this.id}/alert/accept`, {});
    return true;
  }

  async goto(url) { await this.session('POST', '/url', { url }); }

  // The tab and each frame of its frame set, as they were at one moment; a
  // frame of another origin is left out. The driver cannot read a script's
  // result when a page of the set is replaced while the script runs: the
  // question changes nothing, so it is asked again.
  async frames() {
    for (let ask = 0; ask < FRAME_ASKS; ++ask) {
      const addresses = await this.session('POST', '/execute/sync', { script: FRAME_ADDRESSES, args: [] })
        .catch((error) => {
          if (/Could not parse script result/.test(error.message)) return null;
          throw error;
        });
      if (addresses === null) continue;
      const [top, ...inSet] = addresses;
      return [new WebKitFrame(this, undefined, top),
        ...inSet.flatMap((url, index) => (url === null ? [] : [new WebKitFrame(this, index, url)]))];
    }
    throw new Error(`WebKit answered no frames ${FRAME_ASKS} times`);
  }

  async close() { await command(this.address, 'DELETE', `/session/${this.id}`); }
}

const CAPABILITIES = {
  alwaysMatch: { acceptInsecureCerts: true, unhandledPromptBehavior: 'ignore', timeouts: { script: 30000, pageLoad: 60000 } },
};
// Far above the few seconds a new session takes on a loaded machine: now and
// then WebKitWebDriver never answers the request for one (seen on a driver
// whose last session had just ended), and a driver started afresh is asked.
const SESSION_GUARD_MS = 30000;
const SESSION_TRIES = 3;

// A WebKitGTK browser on a display of its own. Its driver holds one session
// at a time: one page, closed before the next is opened.
export async function launchWebKit() {
  const display = await startDisplay();
  let driver;
  try {
    driver = await startDriver(display.name);
  } catch (error) {
    await display.stop();
    throw error;
  }
  // A new session; no page is open, so a driver that does not answer is replaced.
  const startSession = async () => {
    for (let attempt = 1; ; ++attempt) {
      try {
        return await command(driver.address, 'POST', '/session', { capabilities: CAPABILITIES }, SESSION_GUARD_MS);
      } catch (error) {
        if (error.code !== NO_ANSWER || attempt === SESSION_TRIES) throw error;
        await driver.stop();
        driver = await startDriver(display.name);
      }
    }
  };
  return {
    async newPage() {
      const { sessionId } = await startSession();
      const page = new WebKitPage(driver.address, sessionId);
      await page.session('POST', '/window/rect', { width: 1280, height: 800 });
      return page;
    },
    close: () => releaseAll(() => driver.stop(), display.stop),
  };
}
