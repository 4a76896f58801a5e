// The real encoder for the browser tests, started as an engineer starts it:
// on the virtual sound card, with its settings file in a configuration folder
// of its own (a private XDG_CONFIG_HOME) and the web server on a port the
// system picks; and the stream's destinations on loopback, watched from
// outside by the test receiver.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { releaseAll } from '../release.mjs';
import { readSavedSettings } from '../saved_settings.mjs';
import { ServerProcess, until } from './browser_session.mjs';

const tools = {
  card: process.env.TARVO_VIRTUAL_SOUNDCARD,
  encoder: process.env.TARVOCOM,
  receiver: process.env.TARVO_TEST_RECEIVER,
};

export const CARD_DEVICE = 'composite_player (JACK Audio Connection Kit)';
// One block of 2040 samples at 192 kHz a data packet.
const BLOCK_SECONDS = 2040 / 192000;

// A settings file as the encoder writes it: protected stream, one destination.
// The web port in it is only the one a restart takes back: the first start
// lets the system pick one.
export function settingsText({ key, receiverPort }) {
  return [
    '[Input sound card]', `Device ID=${CARD_DEVICE}`,
    '[Orvane Tarvocom Encoder]', 'Orvane Tarvocom  version=4', 'Password protect stream=1', `Stream hash key=${key}`,
    'Number of active outputs=1', 'Orvane Tarvocom Enabled 0=1', 'Orvane Tarvocom IP 0=127.0.0.1',
    `Orvane Tarvocom Port 0=${receiverPort}`,
    '[Web interface]', 'Port=8080', '',
  ].join('\r\n');
}

export class EncoderRun {
  // settings: the settings file's text; workingFolder: where the encoder
  // finds the files it reads from disk.
  constructor(settings, workingFolder) {
    this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-encoder-'));
    fs.mkdirSync(path.join(this.home, 'tarvocom'));
    this.settingsFile = path.join(this.home, 'tarvocom', 'tarvocom.ini');
    fs.writeFileSync(this.settingsFile, settings);
    this.process = new ServerProcess('the web interface is at http://127.0.0.1:', (port) => {
      const env = { ...process.env, XDG_CONFIG_HOME: this.home, TARVOCOM_ANY_FREE_WEB_PORT: '1' };
      // No desktop session: the encoder runs without its notification-area icon.
      delete env.DBUS_SESSION_BUS_ADDRESS;
      if (port !== 0) {
        // A restart: the port it had, from its settings file.
        delete env.TARVOCOM_ANY_FREE_WEB_PORT;
        fs.writeFileSync(this.settingsFile, this.settings().replace(/\r\nPort=\d*\r\n/, `\r\nPort=${port}\r\n`));
      }
      return { command: [tools.card, '--', tools.encoder], options: { env, cwd: workingFolder } };
    });
  }

  get port() { return this.process.port; }
  start() { return this.process.start(); }
  stop() { return this.process.stop(); }

  close() {
    return releaseAll(() => this.stop(), () => fs.rmSync(this.home, { recursive: true, force: true }));
  }

  settings() {
    return readSavedSettings(this.settingsFile);
  }

  // The settings file once the autosave wrote it with every line of lines;
  // the autosave comes 30 s after the last change.
  async settingsWith(lines) {
    return until(() => {
      const text = this.settings();
      return lines.every((line) => text.includes(`${line}\r\n`)) && text;
    }, `the settings file with ${lines.join(', ')}`, 60000);
  }
}

// One of the stream's destinations: a UDP socket on a port the system picks,
// held for the whole run. receive() starts the test receiver, on a port of
// its own, and passes on to it what arrives here meanwhile; close() ends the
// receivers still running.
export class Destination {
  async open() {
    this.receivers = new Set();
    this.socket = dgram.createSocket('udp4');
    this.forwardTo = 0;
    this.socket.on('message', (message) => {
      if (this.forwardTo) this.socket.send(message, this.forwardTo, '127.0.0.1');
    });
    await new Promise((resolve) => this.socket.bind(0, '127.0.0.1', resolve));
    this.port = this.socket.address().port;
    return this;
  }

  close() {
    for (const receiver of this.receivers) receiver.kill('SIGKILL');
    this.socket.close();
  }

  // What the test receiver makes of seconds of the stream under key: its
  // summary, datagrams, rejected, data (packets), rebuilt, data_bytes, and
  // kbps, the bit rate that the data packets carry.
  receive(seconds, key) {
    const args = ['0', '--seconds', String(seconds), ...(key ? ['--key', key] : [])];
    return new Promise((resolve, reject) => {
      const receiver = spawn(tools.receiver, args, { stdio: ['ignore', 'pipe', 'pipe'] });
      this.receivers.add(receiver);
      receiver.once('error', reject);
      let stdout = '';
      let stderr = '';
      receiver.stdout.on('data', (d) => { stdout += d; });
      receiver.stderr.on('data', (d) => {
        stderr += d;
        const told = /listening on port (\d+)/.exec(stderr);
        if (told) this.forwardTo = Number(told[1]);
      });
      // Once its output is read whole: its exit may come before the last of it.
      receiver.on('close', (code) => {
        this.receivers.delete(receiver);
        this.forwardTo = 0;
        const line = stdout.split('\n').find((l) => l.startsWith('datagrams='));
        if (code !== 0 || !line) {
          reject(new Error(`test_receiver failed: ${code}\n${stdout}${stderr}`));
          return;
        }
        const summary = Object.fromEntries(line.split(' ').map((field) => {
          const [name, value] = field.split('=');
          return [name, Number(value)];
        }));
        summary.kbps = summary.data ? (summary.data_bytes * 8) / (summary.data * BLOCK_SECONDS) / 1000 : 0;
        resolve(summary);
      });
    });
  }
}
