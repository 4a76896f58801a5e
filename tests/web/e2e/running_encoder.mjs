// The whole encoder on the virtual sound card, seen from outside: a settings
// file in a fresh XDG_CONFIG_HOME, the stream on a UDP socket of our own,
// the update channel over a WebSocket as the web application uses it.
// Shared by the end-to-end test and the polling bench.
//
// Paths come from the environment: TARVOCOM (the encoder) and
// TARVO_VIRTUAL_SOUNDCARD (the card).
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { mkdtempSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseRecords, replyWords } from '../../../web/assets/js/update_records.js';
import { releaseAll } from '../release.mjs';
import { readSavedSettings } from '../saved_settings.mjs';

export const BLOCK_RATE = 192000 / 2040; // data packets a second
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every datagram that reaches a loopback port, with its arrival time. All
// times here are monotonic (performance.now()): the wall clock of a test
// machine may be stepped in the middle of a run.
export class StreamMeter {
  async open() {
    this.arrivals = [];
    this.socket = dgram.createSocket('udp4');
    // Bit 7 of byte 1 marks a redundancy packet; every other packet is one block.
    this.socket.on('message', (message) => this.arrivals.push(
      { at: performance.now(), bytes: message.length, block: (message[1] & 0x80) === 0 }));
    await new Promise((resolve) => this.socket.bind(0, '127.0.0.1', resolve));
    this.port = this.socket.address().port;
    return this;
  }

  // The stream's bit rate in kbit/s over what arrived between two times
  // (milliseconds), timed by the blocks it carries rather than by the clock:
  // a machine too busy to code every block in time thins the stream out but
  // leaves the rate of each block as it was.
  kbitPerSecond(from, to) {
    const arrived = this.arrivals.filter((a) => a.at >= from && a.at < to);
    const bytes = arrived.reduce((sum, a) => sum + a.bytes, 0);
    const blocks = arrived.filter((a) => a.block).length;
    return (8 * bytes * BLOCK_RATE) / (1000 * blocks);
  }

  close() { this.socket.close(); }
}

// outputs: the destination ports; extra: more lines of the encoder's section.
// The web server keeps its default port in the file: the run lets the system
// pick a free one instead.
export function settingsText(outputs, extra = []) {
  const lines = [
    '[Input sound card]', 'Device ID=composite_player (JACK Audio Connection Kit)',
    '[Orvane Tarvocom Encoder]', 'Orvane Tarvocom  version=4', ...extra,
    `Number of active outputs=${outputs.length}`,
  ];
  outputs.forEach((port, i) => lines.push(`Orvane Tarvocom Enabled ${i}=1`, `Orvane Tarvocom IP ${i}=127.0.0.1`,
    `Orvane Tarvocom Port ${i}=${port}`));
  return lines.join('\r\n') + '\r\n';
}

export class RunningEncoder {
  // The card and the encoder under `timeout`, so that neither outlives a
  // test process that was killed: lifetimeSeconds bounds the whole run. Ready
  // once the encoder tells the port its web server listens on; a start that
  // fails stops the encoder and removes its folder.
  static async start(settings, lifetimeSeconds) {
    const e = new RunningEncoder();
    e.home = mkdtempSync(join(tmpdir(), 'tarvo-e2e-'));
    mkdirSync(join(e.home, 'tarvocom'), { mode: 0o700 });
    e.settingsFile = join(e.home, 'tarvocom', 'tarvocom.ini');
    writeFileSync(e.settingsFile, settings, { mode: 0o600 });
    e.logFile = join(e.home, 'encoder.txt');
    const card = process.env.TARVO_VIRTUAL_SOUNDCARD;
    const encoder = process.env.TARVOCOM;
    const out = openSync(e.logFile, 'w');
    const err = openSync(`${e.logFile}.err`, 'w');
    e.child = spawn('timeout', ['--kill-after=120', String(lifetimeSeconds), card, '--', encoder], {
      env: { ...process.env, XDG_CONFIG_HOME: e.home, DBUS_SESSION_BUS_ADDRESS: '', TARVOCOM_ANY_FREE_WEB_PORT: '1' },
      stdio: ['ignore', out, err],
    });
    e.exited = new Promise((resolve) => e.child.on('exit', (code, signal) => resolve({ code, signal })));
    try {
      e.webPort = await e.toldWebPort(lifetimeSeconds * 1000);
    } catch (error) {
      await releaseAll(() => e.stop(), () => e.remove());
      throw error;
    }
    return e;
  }

  // The port in the encoder's "the web interface is at" line; the time-out
  // only guards against an encoder that never comes up.
  async toldWebPort(timeoutMs) {
    const until = performance.now() + timeoutMs;
    for (;;) {
      const told = /the web interface is at http:\/\/127\.0\.0\.1:(\d+)\//.exec(this.log());
      if (told) return Number(told[1]);
      if (this.child.exitCode !== null || this.child.signalCode !== null || performance.now() > until) {
        throw new Error(`the encoder told no web port\n${this.log()}`);
      }
      await sleep(250);
    }
  }

  url(path) { return `http://127.0.0.1:${this.webPort}${path}`; }

  // A request as a client that is not a browser sends it to act: naming the
  // encoder's own origin.
  fetch(path, options = {}) { return fetch(this.url(path), { ...options, headers: { Origin: this.url('') } }); }

  // The widget script of a new session, once the web server answers (the
  // card and the encoder take a few seconds to come up on a busy machine).
  async widgetScript(timeoutMs = 120000) {
    const until = performance.now() + timeoutMs;
    for (;;) {
      try {
        const reply = await this.fetch('/objects.js', { signal: AbortSignal.timeout(10000) });
        const text = await reply.text();
        if (text.includes('GUI_INDEX')) return text;
      } catch {
        // not listening yet
      }
      if (performance.now() > until) throw new Error(`no widget script within ${timeoutMs} ms\n${this.log()}`);
      await sleep(250);
    }
  }

  settings() { return readSavedSettings(this.settingsFile); }
  log() { return readFileSync(this.logFile, 'utf8') + readFileSync(`${this.logFile}.err`, 'utf8'); }

  // SIGTERM reaches the encoder through timeout and the card.
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }

  remove() { rmSync(this.home, { recursive: true, force: true }); }
}

export const sessionOf = (script) => /var GUI_INDEX = "(-?\d+)";/.exec(script)[1];
// Every widget the script defines, in its order.
export const widgetIds = (script) => [...script.matchAll(/^Add\w+\((\d+),/gm)].map((m) => Number(m[1]));

// One browser's update loop over a WebSocket: one request outstanding at a time.
export class UpdateSocket {
  static open(port, timeoutMs = 60000) { // the time-out guards against a hang
    return new Promise((resolve, reject) => {
      // Not a browser: it names the server's own origin to act.
      const socket = new WebSocket(`ws://127.0.0.1:${port}/websocket/`, { headers: { Origin: `http://127.0.0.1:${port}` } });
      socket.binaryType = 'arraybuffer';
      const client = new UpdateSocket(socket);
      const timer = setTimeout(() => {
        socket.close();
        reject(new Error(`no WebSocket handshake within ${timeoutMs} ms`));
      }, timeoutMs);
      socket.onopen = () => {
        clearTimeout(timer);
        resolve(client);
      };
      socket.onerror = () => {
        clearTimeout(timer);
        reject(new Error('WebSocket refused'));
      };
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.waiting = null;
    socket.onmessage = (event) => this.answer(event.data);
    socket.onclose = () => this.answer(null);
  }

  answer(data) {
    const done = this.waiting;
    this.waiting = null;
    if (!done) return;
    if (data === null) return done.reject(new Error('WebSocket closed'));
    const bytes = new Uint8Array(data);
    const status = (bytes[0] << 8) | bytes[1];
    const body = bytes.subarray(2);
    done.resolve({ status, bytes: body.length, records: status === 0 ? parseRecords(replyWords(body)) : [] });
  }

  // Sends one request path; resolves with the status, the body's size and its records.
  request(path) {
    return new Promise((resolve, reject) => {
      this.waiting = { resolve, reject };
      this.socket.send(path);
    });
  }

  close() { this.socket.close(1000); }
}

// The groups of one request: "id,view,width,height,forced[,fields]/" each.
export function updatePath(session, views) {
  return `/update${session}/` + views.map((v) => `${v.id},${v.view || 0},${v.width || 0},${v.height || 0},` +
    `${v.forced ? 1 : 0}${v.fields || ''}/`).join('');
}
