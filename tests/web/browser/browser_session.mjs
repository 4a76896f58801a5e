// Headless Chromium through playwright-core, and a web_app_host (or encoder)
// process on a port of its own, for the browser tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before } from 'node:test';
import { releaseAll } from '../release.mjs';

export const config = {
  host: process.env.TARVO_WEB_HOST,
  nodeModules: process.env.TARVO_NODE_MODULES,
  // Kept for a look after the run: a folder of this run's own when not given.
  screenshots: process.env.TARVO_SCREENSHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-screenshots-')),
  chromium: process.env.TARVO_CHROMIUM || '/usr/bin/chromium',
};

const { chromium } = createRequire(path.join(config.nodeModules, 'package.json'))('playwright-core');

async function waitForPort(port, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
      socket.setTimeout(5000, () => { socket.destroy(); resolve(false); });
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing listens on port ${port}`);
}

// A port that was free a moment ago: whoever listens on it must meet its being taken in between.
export async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

function killGroup(leader) {
  if (leader === undefined) return; // never started
  try {
    process.kill(-leader, 'SIGKILL');
  } catch {
    // nothing is left in it
  }
}

// Far above the orderly stop of a sanitizer build on a loaded machine: only
// guards against a server that does not end on SIGTERM.
const STOP_GUARD_MS = 120000;

// A server process (web_app_host, or the encoder on its sound card) whose
// web server listens on a port the system picks at the first start (unless
// port is set before it), which the process tells in its output (the first
// number after told); a restart takes that port back, as a restarted server
// does, so that open pages find it again. launch(port) gives the command and
// spawn options, port 0 for the system to pick. A start that fails ends what
// it started.
export class ServerProcess {
  constructor(told, launch = (port) => ({ command: [config.host, String(port)] })) {
    this.told = new RegExp(`${told}(\\d+)`);
    this.launch = launch;
    this.port = 0;
  }

  async start() {
    const { command: [file, ...args], options = {} } = this.launch(this.port);
    // A process group of its own, so that a server that does not stop can be
    // ended together with what it started (the card's encoder).
    // Its standard input takes commands (web_app_host's "hold" and "free").
    this.child = spawn(file, args, { ...options, detached: true, stdio: ['pipe', 'pipe', 'pipe'] });
    this.log = '';
    this.child.stdout.on('data', (d) => { this.log += d; });
    this.child.stderr.on('data', (d) => { this.log += d; });
    // A command that cannot be started gives an error and no exit.
    this.exited = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => resolve(code ?? signal));
      this.child.once('error', (error) => resolve(error.message));
    });
    try {
      // The time-out only guards against a server that never comes up.
      const told = await until(() => this.told.exec(this.log) || !this.running(), 'the port in the server\'s output', 120000)
        .catch((error) => { throw new Error(`${error.message}:\n${this.log}`); });
      if (told === true) throw new Error(`the server ended before it listened:\n${this.log}`);
      this.port = Number(told[1]);
      await waitForPort(this.port, 60000);
    } catch (error) {
      await this.end();
      throw error;
    }
  }

  running() { return this.child.exitCode === null && this.child.signalCode === null; }

  // A command on web_app_host's standard input ("hold" or "free"), done once
  // the host says the lock is as asked: it may first wait for a request the
  // server is serving. A server that has ended holds no lock.
  async tell(command) {
    if (!this.child || !this.running()) return;
    const said = `lock: ${command}\n`;
    const saidBefore = this.log.split(said).length;
    this.child.stdin.write(`${command}\n`);
    await until(() => this.log.split(said).length > saidBefore, `the host's "${said.trim()}"`, 60000);
  }

  // Ends the server as a service manager would: SIGTERM, and SIGKILL to its
  // whole group when it has not ended within the guard. What it left behind
  // in its group goes too: it would hold the server's output open, and with
  // it this process. Its exit code or signal, or what the guard did.
  async end() {
    if (this.running()) this.child.kill('SIGTERM');
    const { child, exited } = this;
    this.child = null;
    const hung = Symbol('hung');
    let timer;
    let code = await Promise.race([exited, new Promise((resolve) => { timer = setTimeout(resolve, STOP_GUARD_MS, hung); })]);
    clearTimeout(timer);
    if (code === hung) code = `SIGKILL after ${STOP_GUARD_MS / 1000} s without ending on SIGTERM`;
    killGroup(child.pid);
    await exited;
    child.stdin.destroy();
    return code;
  }

  // A server that stopped with an error, before or now (a sanitizer's report
  // among them), fails the test with its output.
  async stop() {
    if (!this.child) return;
    const code = await this.end();
    if (code !== 0) throw new Error(`the server ended with ${code}:\n${this.log}`);
  }
}

// Whether nothing listens on port at any IPv4 address now.
async function unused(port) {
  const probe = net.createServer();
  const listening = await new Promise((resolve) => {
    probe.once('error', () => resolve(false));
    probe.listen(port, '0.0.0.0', () => resolve(true));
  });
  if (listening) await new Promise((resolve) => probe.close(resolve));
  return listening;
}

// A port below the ones the system gives connections as their own end, that
// was unused a moment ago: a server stopped and started again takes its port
// back, which another process's connection could otherwise take in between.
async function portToKeep() {
  const range = fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8');
  const below = Number(range.trim().split(/\s+/)[0]);
  for (;;) {
    const port = 10000 + Math.floor(Math.random() * (below - 10000));
    if (await unused(port)) return port;
  }
}

// web_app_host, with extra arguments and spawn options (its working folder,
// where it finds the log files it lists, say), started on a port to keep
// across restarts.
export async function startHost(extraArgs = [], options = {}) {
  const server = new ServerProcess('web_app_host listening on ',
    (port) => ({ command: [config.host, String(port), ...extraArgs], options }));
  server.port = await portToKeep();
  await server.start();
  return server;
}

// A web_app_host (with extra arguments and spawn options) and a browser for
// the tests of one file: started before them (prepare(base) runs in between,
// on the fresh server) and ended after them. The fields server, base (the server's
// address) and browser are there once the tests run.
export function hostForTests(extraArgs = [], prepare = async () => {}, options = {}) {
  const host = {};
  before(async () => {
    host.server = await startHost(extraArgs, options);
    host.base = `http://127.0.0.1:${host.server.port}`;
    await prepare(host.base);
    host.browser = await launchBrowser();
  });
  after(() => releaseAll(() => host.browser?.close(), () => host.server?.stop()));
  return host;
}

// extraArgs: more Chromium switches, as --host-resolver-rules for a name of one's own.
export async function launchBrowser(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-chromium-'));
  const removeProfile = () => fs.rmSync(profile, { recursive: true, force: true });
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: config.chromium,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
    });
  } catch (error) {
    removeProfile();
    throw error;
  }
  return { context, close: () => releaseAll(() => context.close(), removeProfile) };
}

// A page that records console errors, failed requests and page errors. The
// browser's own icon request gets the server's not-found reply by design
// (the frame set has no icon link), so that one is not a problem.
export async function watchedPage(context, viewport = { width: 1280, height: 800 }) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  const problems = [];
  page.on('console', (m) => {
    const where = m.location().url;
    if (m.type() === 'error' && !where.endsWith('/favicon.ico')) problems.push(`console: ${m.text()} (${where})`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss().catch(() => {}); });
  return { page, problems };
}

export function screenshotPath(name) {
  fs.mkdirSync(config.screenshots, { recursive: true });
  return path.join(config.screenshots, `${name}.png`);
}

// Far above what a reply of the server takes on a loaded machine: a request
// whose answer never comes fails its step instead of holding the run.
const CLIENT_FETCH_MS = 30000;

// A request as a client that is not a browser sends it to act: naming the
// server's own origin. One with no answer within its bound fails, naming it.
export async function fetchAsClient(url, options = {}) {
  try {
    return await fetch(url, {
      signal: AbortSignal.timeout(CLIENT_FETCH_MS), ...options, headers: { Origin: new URL(url).origin, ...options.headers },
    });
  } catch (error) {
    throw new Error(`${String(url).slice(0, 120)}: ${error.message}`);
  }
}

// A setting's value as the server's JSON channel at base reports it.
export async function settingValue(base, id) {
  const reply = await fetchAsClient(`${base}/json-1/${encodeURIComponent(JSON.stringify({ [id]: {} }))}`);
  return /"value": "([^"]*)"/.exec(await reply.text())[1];
}

// How long one check of until may take past the step's own bound: a check
// that never ends (a browser's call that gets no answer) fails the step.
const CHECK_GRACE_MS = 30000;

// promise, or an error naming what when it has not settled within ms.
export function within(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Polls check until it gives a true value, which it returns; each check is
// bounded too.
export async function until(check, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await within(Promise.resolve().then(check), Math.max(end - Date.now(), 0) + CHECK_GRACE_MS,
      `${what}: a check gave no answer`);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A watched page of the web application at url, once it shows a page.
export async function openPage(context, url, viewport) {
  const watched = await watchedPage(context, viewport);
  await watched.page.goto(url);
  await watched.page.waitForSelector('.tv-page');
  return watched;
}
