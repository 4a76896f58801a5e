// The real encoder for the browser tests, started as an engineer starts it:
// on the virtual sound card, with its settings file in a configuration folder
// of its own (a private XDG_CONFIG_HOME) and the web server on a free port;
// and the test receiver on loopback, which watches the stream from outside.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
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
export function settingsText({ key, webPort, receiverPort }) {
  return [
    '[Input sound card]', `Device ID=${CARD_DEVICE}`,
    '[Orvane Tarvocom Encoder]', 'Orvane Tarvocom  version=4', 'Password protect stream=1', `Stream hash key=${key}`,
    'Number of active outputs=1', 'Orvane Tarvocom Enabled 0=1', 'Orvane Tarvocom IP 0=127.0.0.1',
    `Orvane Tarvocom Port 0=${receiverPort}`,
    '[Web interface]', `Port=${webPort}`, '',
  ].join('\r\n');
}

export class EncoderRun {
  // settings: the settings file's text; workingFolder: where the encoder
  // finds the files it reads from disk.
  constructor(webPort, settings, workingFolder) {
    this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-encoder-'));
    fs.mkdirSync(path.join(this.home, 'tarvocom'));
    this.settingsFile = path.join(this.home, 'tarvocom', 'tarvocom.ini');
    fs.writeFileSync(this.settingsFile, settings);
    const env = { ...process.env, XDG_CONFIG_HOME: this.home };
    // No desktop session: the encoder runs without its notification-area icon.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    this.process = new ServerProcess(webPort, [tools.card, '--', tools.encoder], { env, cwd: workingFolder });
  }

  get port() { return this.process.port; }
  start() { return this.process.start(); }
  stop() { return this.process.stop(); }

  async close() {
    await this.stop();
    fs.rmSync(this.home, { recursive: true, force: true });
  }

  settings() {
    return fs.readFileSync(this.settingsFile, 'latin1');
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

// Listens on port for seconds with the test receiver and answers its summary:
// datagrams, rejected, data (packets), rebuilt, data_bytes, and kbps, the
// bit rate that the data packets carry.
export function receive(port, seconds, key) {
  const args = [String(port), '--seconds', String(seconds), ...(key ? ['--key', key] : [])];
  return new Promise((resolve, reject) => {
    execFile(tools.receiver, args, (error, stdout, stderr) => {
      const line = stdout.split('\n').find((l) => l.startsWith('datagrams='));
      if (error || !line) {
        reject(new Error(`test_receiver failed: ${error}\n${stdout}${stderr}`));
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
