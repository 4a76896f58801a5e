// The update channel of the running encoder, as a browser uses it: the MPX
// spectrum, the input waveform and the error list polled over a WebSocket
// for 10 s (longer when a loaded machine answers slowly), then a bit rate change that reaches the stream at once and the
// settings file with the autosave 30 s later.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WIDGETTYPE, parseRecords, replyWords } from '../../../web/assets/js/update_records.js';
import {
  RunningEncoder, StreamMeter, UpdateSocket, sessionOf, settingsText, sleep, updatePath,
} from './running_encoder.mjs';
import { withRelease } from '../release.mjs';

const SPECTRUM = 10251;
const WAVEFORM = 10252;
const ERROR_LIST = 11086;
const BIT_RATE = 6682; // "Orvane Tarvocom Bitrate V2", the bit rate of stream version 4
const GRAPH_HEIGHT = 200;
const POLL_MS = 10000;
// Graphs the checks need; a loaded machine takes longer than POLL_MS to give
// them, up to this guard against an encoder that stopped answering.
const ENOUGH_GRAPHS = 20;
const POLL_GUARD_MS = 120000;
const AUTOSAVE_MS = 30000;

// Where the spectrum draws 19 kHz: 8192 bins at 192 kHz, the bins up to
// 62 kHz spread over the graph's width.
function pilotColumn(width) {
  const bins = Math.floor(8192 * (62000 / 192000));
  return Math.round(((19000 * 8192) / 192000) * ((width - 1) / bins));
}

const topRow = (column) => Math.min(column[0], column[1], column[2]);
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

// The highest point a column reached, as the median over the spectra.
function medianTop(spectra, x) {
  return median(spectra.map((columns) => topRow(columns[x])));
}

function sameColumns(a, b) {
  return a.length === b.length && a.every((column, i) => column.every((word, j) => word === b[i][j]));
}

// Polls the graphs and the error list for `ms` and until enough spectra and
// drawn waveforms came, the first request forced as a page's first one is;
// every reply must be a status 0 message whose records close with their check
// words (parseRecords throws otherwise).
async function pollGraphs(socket, session, ms) {
  const views = [
    { id: SPECTRUM, width: 1024, height: GRAPH_HEIGHT }, { id: WAVEFORM, width: 2048, height: GRAPH_HEIGHT },
    { id: ERROR_LIST },
  ];
  const seen = { replies: 0, spectra: [], waves: [], errorLists: [] };
  const start = performance.now();
  const enough = () => performance.now() - start >= ms && seen.spectra.length >= ENOUGH_GRAPHS &&
    seen.waves.length >= ENOUGH_GRAPHS && seen.waves.filter((r) => r.columns.length > 0).length >= ENOUGH_GRAPHS / 2;
  for (let forced = true; !enough() && performance.now() - start < POLL_GUARD_MS; forced = false) {
    const reply = await socket.request(updatePath(session, views.map((v) => ({ ...v, forced }))));
    assert.equal(reply.status, 0);
    seen.replies++;
    for (const r of reply.records) {
      if (r.id === SPECTRUM) seen.spectra.push(r);
      else if (r.id === WAVEFORM) seen.waves.push(r);
      else if (r.id === ERROR_LIST) seen.errorLists.push(r);
    }
  }
  return seen;
}

function checkSpectra(spectra) {
  assert.ok(spectra.length >= ENOUGH_GRAPHS, `${spectra.length} spectra`);
  for (const r of spectra) {
    assert.equal(r.type, WIDGETTYPE.MPX);
    assert.equal(r.columns.length, 1024);
  }
  assert.ok(spectra.some((r, i) => i > 0 && !sameColumns(r.columns, spectra[i - 1].columns)), 'the spectrum never moved');
  // The pilot stands far above the quiet bands beside it (16.5 to 18.5 kHz and 19.5 to 22 kHz).
  const columns = spectra.map((r) => r.columns);
  const pilot = pilotColumn(1024);
  const peak = Math.min(...[-1, 0, 1].map((d) => medianTop(columns, pilot + d)));
  const quiet = [];
  for (let x = pilot - 34; x <= pilot + 20; x++) if (Math.abs(x - pilot) > 6) quiet.push(medianTop(columns, x));
  assert.ok(peak < GRAPH_HEIGHT / 2, `pilot column ${pilot} reaches row ${peak} only`);
  assert.ok(Math.min(...quiet) > peak + GRAPH_HEIGHT / 4, `pilot row ${peak}, quiet bands up to row ${Math.min(...quiet)}`);
}

function checkWaveforms(waves) {
  assert.ok(waves.length >= ENOUGH_GRAPHS, `${waves.length} waveforms`);
  const drawn = waves.filter((r) => r.columns.length > 0);
  assert.ok(drawn.length >= ENOUGH_GRAPHS / 2, `${drawn.length} drawn of ${waves.length} waveforms`);
  for (const r of drawn) {
    assert.equal(r.type, WIDGETTYPE.WAVE);
    assert.equal(r.firstColumn + r.columns.length, 2048);
    assert.ok(Math.abs(r.seconds - 0.025) < 0.001, `span ${r.seconds} s`);
  }
  assert.ok(drawn.some((r, i) => i > 0 && !sameColumns(r.columns, drawn[i - 1].columns)), 'the waveform never moved');
  // The composite swings over a good part of the height, not a flat line.
  const columns = drawn.flatMap((r) => r.columns);
  const tops = columns.map(topRow).filter((row) => row < 9999);
  const bottoms = columns.map((c) => Math.max(c[3], c[4], c[5]) - 1).filter((row) => row < 9999);
  const high = tops.reduce((a, b) => Math.min(a, b), 9999);
  const low = bottoms.reduce((a, b) => Math.max(a, b), 0);
  console.log(`waveform rows ${high} to ${low} of ${GRAPH_HEIGHT}`);
  assert.ok(low - high > GRAPH_HEIGHT / 4, `rows ${high} to ${low}`);
}

function checkErrorLists(lists) {
  assert.ok(lists.length >= 1, 'no error list record');
  for (const r of lists) {
    assert.equal(r.type, WIDGETTYPE.ORVANEKOEKERROR);
    for (const m of r.messages) {
      assert.ok(m.slot >= 0 && m.slot < 64 && m.count >= 1 && m.text.length > 0, JSON.stringify(m));
    }
  }
  // The test composite peaks below full scale, which the encoder reports.
  assert.ok(lists.some((r) => r.messages.some((m) => m.text.includes('Input level too low!'))),
    JSON.stringify(lists.at(-1).messages));
}

async function plainHttpPoll(encoder, session) {
  const reply = await encoder.fetch(updatePath(session, [{ id: SPECTRUM, width: 512, height: 64, forced: true }]),
    { method: 'POST', body: '' });
  assert.equal(reply.status, 200);
  assert.equal(reply.headers.get('content-type'), 'application/octet-stream');
  const [record] = parseRecords(replyWords(await reply.arrayBuffer()));
  assert.equal(record.id, SPECTRUM);
  assert.equal(record.columns.length, 512);
}

// Keeps polling as the page does while waiting for something outside.
async function pollUntil(socket, session, done, ms) {
  const until = performance.now() + ms;
  while (!done() && performance.now() < until) {
    await socket.request(updatePath(session, [{ id: SPECTRUM, width: 1024, height: GRAPH_HEIGHT }]));
    await sleep(100);
  }
  return done();
}

test('the update channel of the running encoder: graphs, error list and a bit rate change', async () => {
  const meter = await new StreamMeter().open();
  let encoder = null;
  let socket = null;
  await withRelease(async () => {
    encoder = await RunningEncoder.start(
      settingsText([meter.port], ['Password protect stream=0', 'Orvane Tarvocom Bitrate V2=320']), 280);
    try {
      const session = sessionOf(await encoder.widgetScript());
      socket = await UpdateSocket.open(encoder.webPort);

      const seen = await pollGraphs(socket, session, POLL_MS);
      console.log(`${seen.replies} replies: ${seen.spectra.length} spectra, ` +
        `${seen.waves.length} waveforms, ${seen.errorLists.length} error lists`);
      checkSpectra(seen.spectra);
      checkWaveforms(seen.waves);
      checkErrorLists(seen.errorLists);
      await plainHttpPoll(encoder, session);

      // Clearing every message marks the list changed for every client, the asking one too.
      await socket.request(updatePath(session, [{ id: ERROR_LIST, fields: ',-1' }]));
      const afterClear = await socket.request(updatePath(session, [{ id: ERROR_LIST }]));
      assert.ok(afterClear.records.some((r) => r.id === ERROR_LIST), 'no error list after the clear');

      const changedAt = performance.now();
      const before = meter.kbitPerSecond(changedAt - 3000, changedAt);
      const change = await socket.request(updatePath(session, [{ id: BIT_RATE, fields: ',640,0' }]));
      assert.deepEqual(change.records.map((r) => [r.type, r.id, r.value]), [[WIDGETTYPE.ENUM, BIT_RATE, 640]]);
      assert.ok(!encoder.settings().includes('Orvane Tarvocom Bitrate V2=640'), 'saved before the autosave');
      await pollUntil(socket, session, () => false, 1500);
      const measuredFrom = performance.now();
      await pollUntil(socket, session, () => false, 3000);
      const after = meter.kbitPerSecond(measuredFrom, performance.now());
      console.log(`stream ${before.toFixed(1)} kbit/s at 320, ${after.toFixed(1)} kbit/s at 640`);
      assert.ok(before > 320 && before < 420, `${before} kbit/s at 320 kbit/s`);
      assert.ok(after / before > 1.7 && after / before < 2.3, `${before} kbit/s, then ${after} kbit/s`);

      const saved = () => encoder.settings().includes('Orvane Tarvocom Bitrate V2=640\r\n');
      assert.ok(await pollUntil(socket, session, saved, AUTOSAVE_MS + 30000), encoder.settings());
      const savedAfter = performance.now() - changedAt;
      console.log(`settings saved ${(savedAfter / 1000).toFixed(1)} s after the change`);
      assert.ok(savedAfter > AUTOSAVE_MS - 2000, `saved after ${savedAfter} ms`);
    } catch (failure) {
      failure.message += `\n--- encoder log ---\n${encoder.log()}`;
      throw failure;
    }
    socket.close();
    const exit = await encoder.stop();
    const log = encoder.log();
    assert.deepEqual(exit, { code: 0, signal: null }, log);
    assert.ok(log.includes('Tarvocom stopping.'), log);
  }, () => socket?.close(), () => encoder?.stop(), () => meter.close(), () => encoder?.remove());
});
