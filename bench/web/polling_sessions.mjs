// Thirteen browser sessions (the whole session table) poll full pages of the
// running encoder over WebSockets as fast as the long poll lets them, while
// the test receiver checks the stream on loopback: the block rate must hold
// with no lost and no rejected packet. Prints requests served, reply sizes,
// the encoder's CPU time and the receiver's summary. Not part of ctest.
//
// Environment: TARVOCOM, TARVO_VIRTUAL_SOUNDCARD, TEST_RECEIVER (paths);
// POLL_SECONDS (default 60), SESSIONS (default 13).
//   node --experimental-websocket bench/web/polling_sessions.mjs
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { readFileSync, readdirSync } from 'node:fs';
import {
  BLOCK_RATE, RunningEncoder, StreamMeter, UpdateSocket, sessionOf, settingsText, sleep, updatePath, widgetIds,
} from '../../tests/web/e2e/running_encoder.mjs';

const KEY = '000102030405060708090a0b0c0d0e0f';
const USER_HZ = 100; // the clock ticks of /proc/<pid>/stat
const seconds = Number(process.env.POLL_SECONDS || 60);
const sessions = Number(process.env.SESSIONS || 13);
const GRAPHS = [
  { id: 10251, width: 1024, height: 100 }, // MPX spectrum
  { id: 10252, width: 2048, height: 150 }, // input waveform
  { id: 10389, width: 2048, height: 300 }, // input and detilted input
];

function freeUdpPort() {
  return new Promise((resolve) => {
    const socket = dgram.createSocket('udp4');
    socket.bind(0, '127.0.0.1', () => {
      const { port } = socket.address();
      socket.close(() => resolve(port));
    });
  });
}

function childrenOf(pid) {
  return readdirSync(`/proc/${pid}/task`).flatMap((tid) =>
    readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number));
}
// The encoder's process: below the card (beside its JACK server), below timeout.
function encoderProcess(timeoutPid) {
  return childrenOf(timeoutPid).flatMap(childrenOf).find((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'tarvocom');
}
// The CPU time (user + system, in clock ticks) of a process.
function encoderTicks(encoderPid) {
  const fields = readFileSync(`/proc/${encoderPid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// A full page: the three graphs and every other widget of the session's script.
function pageViews(script) {
  const graphIds = new Set(GRAPHS.map((g) => g.id));
  return [...GRAPHS, ...widgetIds(script).filter((id) => !graphIds.has(id)).map((id) => ({ id }))];
}

async function pollPage(client, until) {
  for (let forced = true; performance.now() < until; forced = false) {
    const started = performance.now();
    const reply = await client.socket.request(updatePath(client.session, client.views.map((v) => ({ ...v, forced }))));
    if (reply.status !== 0) throw new Error(`status ${reply.status}`);
    client.latencies.push(performance.now() - started);
    client.bytes += reply.bytes;
    client.records += reply.records.length;
  }
}

const percentile = (values, p) => values.slice().sort((a, b) => a - b)[Math.floor((values.length - 1) * p)];

// Redundancy groups of 64 data and 4 redundancy packets (the defaults).
const DATAGRAMS_PER_BLOCK = 68 / 64;

// The receiver's groups: none but the first and last (cut by the listening
// window) may miss a packet, and their first counters must be evenly spaced,
// or a whole group went missing.
function groupGaps(groups) {
  const counters = groups.map((line) => parseInt(line.split(' ')[1], 16));
  const steps = counters.slice(1).map((c, i) => (c - counters[i]) >>> 0);
  return steps.filter((step) => step !== steps[0]).length;
}

const receiverPort = await freeUdpPort();
const meter = await new StreamMeter().open();
const encoder = await RunningEncoder.start(settingsText([receiverPort, meter.port],
  ['Password protect stream=1', `Stream hash key=${KEY}`]), seconds + 120);
try {
  const clients = [];
  for (let i = 0; i < sessions; i++) {
    const script = await encoder.widgetScript();
    clients.push({ session: sessionOf(script), views: pageViews(script), latencies: [], bytes: 0, records: 0 });
  }
  for (const client of clients) client.socket = await UpdateSocket.open(encoder.webPort);
  console.log(`${sessions} sessions, ${clients.length ? clients[0].views.length : 0} widgets a page`);

  const receiver = spawn(process.env.TEST_RECEIVER,
    [String(receiverPort), '--key', KEY, '--seconds', String(seconds + 2)], { stdio: ['ignore', 'pipe', 'inherit'] });
  let received = '';
  receiver.stdout.on('data', (chunk) => { received += chunk; });
  const receiverDone = new Promise((resolve) => receiver.on('exit', resolve));
  await sleep(1000);

  const encoderPid = encoderProcess(encoder.child.pid);
  const ticksBefore = encoderTicks(encoderPid);
  const startedAt = performance.now();
  // SESSIONS=0 gives the stream's figures on the same machine without polling.
  await Promise.all([sleep(seconds * 1000), ...clients.map((client) => pollPage(client, startedAt + seconds * 1000))]);
  const elapsed = (performance.now() - startedAt) / 1000;
  const cpuPercent = (100 * (encoderTicks(encoderPid) - ticksBefore)) / USER_HZ / elapsed;
  for (const client of clients) client.socket.close();
  await receiverDone;

  if (clients.length) {
    const served = clients.reduce((sum, c) => sum + c.latencies.length, 0);
    const all = clients.flatMap((c) => c.latencies).concat([0]);
    const megabytes = clients.reduce((sum, c) => sum + c.bytes, 0) / 1e6;
    console.log(`requests served: ${served} in ${elapsed.toFixed(1)} s = ${(served / elapsed).toFixed(1)}/s ` +
      `(per session ${Math.min(...clients.map((c) => c.latencies.length))} to ` +
      `${Math.max(...clients.map((c) => c.latencies.length))})`);
    console.log(`reply time median ${percentile(all, 0.5).toFixed(1)} ms, 99% ${percentile(all, 0.99).toFixed(1)} ms, ` +
      `max ${Math.max(...all).toFixed(1)} ms; ${(megabytes / elapsed).toFixed(1)} MB/s of records`);
  }
  console.log(`encoder CPU ${cpuPercent.toFixed(0)}% of one core`);

  const summary = /datagrams=(\d+) rejected=(\d+) data=(\d+) rebuilt=(\d+)/.exec(received);
  const groups = received.split('\n').filter((line) => line.startsWith('group '));
  const lossy = groups.slice(1, -1).filter((line) => !/ missing=0 /.test(line));
  const gaps = groupGaps(groups);
  const blockRate = meter.arrivals.filter((a) => a.at >= startedAt && a.at < startedAt + elapsed * 1000).length /
    elapsed / DATAGRAMS_PER_BLOCK;
  console.log(`receiver: ${summary[0]}; ${groups.length} groups, ${lossy.length} inner groups with missing ` +
    `packets, ${gaps} gaps between groups`);
  for (const line of lossy) console.log(`  ${line}`);
  console.log(`block rate while polling: ${blockRate.toFixed(2)} data packets/s (${BLOCK_RATE.toFixed(2)} expected)`);
  // The card's JACK server paces the samples; on a loaded machine it runs
  // slow by itself, which SESSIONS=0 shows. A drop would show as a gap.
  if (blockRate < BLOCK_RATE * 0.995) console.log('the card ran slow: compare with SESSIONS=0 on this machine now');
  const complaints = readFileSync(encoder.logFile, 'utf8').split('\n').filter((line) => / (warning|error|critical): /.test(line) &&
    !line.includes('whitelist admits every address'));
  // Input overflows are the card's xruns: the encoder lost samples there.
  const overflows = complaints.filter((line) => line.includes('input overflow')).length;
  console.log(`encoder log: ${overflows} input overflow warnings, ${complaints.length} warnings in all`);
  for (const line of complaints.filter((l) => !/(overflow|underflow|held back)/.test(l))) console.log(`  ${line}`);
  const ok = Number(summary[2]) === 0 && lossy.length === 0 && gaps === 0 && blockRate > BLOCK_RATE * 0.98;
  console.log(ok ? 'PASS: every block arrived' : 'FAIL');
  process.exitCode = ok ? 0 : 1;
} finally {
  const exit = await encoder.stop();
  if (exit.code !== 0) console.log(`encoder exit ${JSON.stringify(exit)}\n${encoder.log()}`);
  encoder.remove();
  meter.close();
}
