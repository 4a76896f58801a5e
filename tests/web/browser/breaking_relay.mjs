// A relay between a browser and the server that breaks the way as a network
// or a proxy does: it reads the browser's requests (HTTP heads and their
// bodies, and after a WebSocket's handshake its frames, unmasked) and, once
// armed, meets the first one that a pattern matches by cutting the connection
// before the server has it, by losing the server's answer (the connection cut
// once the server answers), or by letting it reach the server only late. It
// can also refuse every WebSocket handshake, as a server whose frame slots
// are taken does: the page then polls over HTTP. Told to, it stands for a
// reverse proxy or a CDN answering with an error page of its own (nginx's own
// 500, a CDN's 520-524): it cuts every connection it relays and answers each
// request with that page, until told to relay again.
import net from 'node:net';

// Bytes a request or frame may take before the relay gives the connection up.
const MAX_MESSAGE = 1 << 20;
// How long the relay waits for a head it answers with its own page.
const HEAD_WAIT_MS = 5000;

// The proxy's own page for status, as nginx words its pages.
const ownPage = (status, title) => `<html>\r\n<head><title>${status} ${title}</title></head>\r\n<body>\r\n`
  + `<center><h1>${status} ${title}</h1></center>\r\n<hr><center>proxy</center>\r\n</body>\r\n</html>\r\n`;

// The next whole request in bytes, as { length, text } (text: an HTTP head,
// or a WebSocket frame's unmasked payload), or null while it is not whole.
function httpRequest(bytes) {
  const end = bytes.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const head = bytes.subarray(0, end).toString('latin1');
  const body = Number(/\r\ncontent-length:\s*(\d+)/i.exec(head)?.[1] ?? 0);
  const length = end + 4 + body;
  return bytes.length < length ? null : { length, text: head, upgrade: /\r\nupgrade:\s*websocket/i.test(head) };
}

function webSocketFrame(bytes) {
  if (bytes.length < 2) return null;
  let size = bytes[1] & 0x7f;
  let at = 2;
  if (size === 126) {
    if (bytes.length < 4) return null;
    size = bytes.readUInt16BE(2);
    at = 4;
  } else if (size === 127) {
    if (bytes.length < 10) return null;
    size = Number(bytes.readBigUInt64BE(2));
    at = 10;
  }
  const masked = (bytes[1] & 0x80) !== 0;
  const length = at + (masked ? 4 : 0) + size;
  if (size > MAX_MESSAGE || bytes.length < length) return size > MAX_MESSAGE ? { length: -1 } : null;
  const mask = masked ? bytes.subarray(at, at + 4) : null;
  const payload = Buffer.from(bytes.subarray(length - size, length));
  if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
  return { length, text: payload.toString('latin1') };
}

export class BreakingRelay {
  // target: the server's port on 127.0.0.1; address: where the relay listens.
  constructor(target, address = '127.0.0.1') {
    this.target = target;
    this.address = address;
    this.rule = null;
    this.refuseWebSockets = false;
    this.error = null;
    this.sockets = new Set();
  }

  async start() {
    this.server = net.createServer((client) => this.take(client));
    await new Promise((resolve) => this.server.listen(0, this.address, resolve));
    this.port = this.server.address().port;
    this.base = `http://${this.address}:${this.port}`;
  }

  // The next request whose text pattern matches meets how ('cut', 'lose' or
  // 'late', late by delayMs); the promise settles once it did: cut, or
  // answered by the server (an answer late or lost).
  arm(pattern, how, delayMs = 0) {
    return new Promise((resolve) => { this.rule = { pattern, how, delayMs, done: resolve }; });
  }

  // From now on each request gets the proxy's own page with status; reason
  // is its status line's reason phrase, '' for none (as a CDN's often has).
  answerOwn(status, reason, title = reason || 'Origin Error') {
    this.error = { status, reason, body: ownPage(status, title) };
    for (const socket of this.sockets) socket.destroy();
  }

  relay() { this.error = null; }

  stop() {
    for (const socket of this.sockets) socket.destroy();
    return new Promise((resolve) => this.server?.close(resolve) ?? resolve());
  }

  take(client) {
    client.on('error', () => client.destroy());
    if (this.error) this.answer(client, this.error);
    else this.pass(client);
  }

  // Reads the head (bounded in size and time), then answers and closes.
  answer(client, { status, reason, body }) {
    let head = '';
    const timer = setTimeout(() => client.destroy(), HEAD_WAIT_MS);
    client.on('data', (data) => {
      if (head === null) return;
      head += data.toString('latin1');
      if (!head.includes('\r\n\r\n') && head.length < MAX_MESSAGE) return;
      head = null;
      clearTimeout(timer);
      client.end(`HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/html\r\nContent-Length: ${Buffer.byteLength(body)}\r\n`
        + `Connection: close\r\n\r\n${body}`);
    });
    client.on('close', () => clearTimeout(timer));
  }

  pass(client) {
    const server = net.connect(this.target, '127.0.0.1');
    for (const socket of [client, server]) {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
      socket.on('error', () => {});
    }
    let pending = Buffer.alloc(0);
    let webSocket = false;
    // Held back: the connection to the server outlives the browser's until a late request went.
    let held = 0;
    let loseAnswer = false;
    // Told when the server answers the request that met the rule.
    let answered = () => {};
    const cut = () => {
      client.destroy();
      if (held === 0) server.destroy();
    };
    server.on('data', (bytes) => {
      answered();
      if (loseAnswer) return cut();
      client.write(bytes);
    });
    server.on('close', () => {
      answered();
      client.destroy();
    });
    client.on('close', () => { if (held === 0) server.destroy(); });
    client.on('data', (bytes) => {
      pending = Buffer.concat([pending, bytes]);
      for (;;) {
        const message = webSocket ? webSocketFrame(pending) : httpRequest(pending);
        if (message === null) {
          if (pending.length > MAX_MESSAGE) cut();
          return;
        }
        if (message.length < 0) return cut();
        const raw = pending.subarray(0, message.length);
        pending = pending.subarray(message.length);
        if (message.upgrade && this.refuseWebSockets) return cut();
        webSocket ||= message.upgrade;
        const rule = this.rule;
        if (rule === null || !rule.pattern.test(message.text)) {
          server.write(raw);
          continue;
        }
        this.rule = null;
        if (rule.how === 'cut') {
          cut();
          return rule.done();
        }
        answered = rule.done;
        if (rule.how === 'lose') {
          loseAnswer = true;
          server.write(raw);
          return;
        }
        // Late: nothing more of this connection reaches the server before it.
        held++;
        client.pause();
        setTimeout(() => {
          server.write(raw);
          held--;
          // Its answer goes nowhere once the browser gave up waiting for it.
          if (client.destroyed) setTimeout(() => server.destroy(), 5000);
        }, rule.delayMs);
        return;
      }
    });
  }
}
