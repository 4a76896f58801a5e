// A stand-in for a reverse proxy or a CDN in front of the server: it relays
// every connection's bytes both ways (WebSockets among them) until told to
// answer with an error page of its own, as nginx does with its own 500 or a
// CDN with its 520-524: then it cuts every connection it relays and answers
// each request with that page, until told to relay again.
import net from 'node:net';

// A head the stand-in reads before it answers, at most: anything longer is
// no request of the pages under test.
const HEAD_LIMIT = 65536;
const HEAD_WAIT_MS = 5000;

// The proxy's own page for status, as nginx words its pages.
const ownPage = (status, title) => `<html>\r\n<head><title>${status} ${title}</title></head>\r\n<body>\r\n`
  + `<center><h1>${status} ${title}</h1></center>\r\n<hr><center>proxy</center>\r\n</body>\r\n</html>\r\n`;

export class OwnErrorProxy {
  constructor(serverPort) {
    this.serverPort = serverPort;
    this.error = null;
    this.relayed = new Set();
    this.answered = 0;
  }

  async start() {
    this.listener = net.createServer((client) => this.take(client));
    await new Promise((resolve) => this.listener.listen(0, '127.0.0.1', resolve));
    this.port = this.listener.address().port;
  }

  // From now on each request gets the proxy's own page with status; reason
  // is its status line's reason phrase, '' for none (as a CDN's often has).
  answerOwn(status, reason, title = reason || 'Origin Error') {
    this.error = { status, reason, body: ownPage(status, title) };
    for (const socket of this.relayed) socket.destroy();
    this.relayed.clear();
  }

  relay() { this.error = null; }

  take(client) {
    client.on('error', () => client.destroy());
    if (this.error) this.answer(client, this.error);
    else this.pipe(client);
  }

  // Reads the head (bounded in size and time), then answers and closes.
  answer(client, { status, reason, body }) {
    let head = '';
    const timer = setTimeout(() => client.destroy(), HEAD_WAIT_MS);
    client.on('data', (data) => {
      if (head === null) return;
      head += data.toString('latin1');
      if (!head.includes('\r\n\r\n') && head.length < HEAD_LIMIT) return;
      head = null;
      clearTimeout(timer);
      this.answered++;
      client.end(`HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/html\r\nContent-Length: ${Buffer.byteLength(body)}\r\n`
        + `Connection: close\r\n\r\n${body}`);
    });
    client.on('close', () => clearTimeout(timer));
  }

  pipe(client) {
    const server = net.connect(this.serverPort, '127.0.0.1');
    for (const socket of [client, server]) {
      this.relayed.add(socket);
      socket.on('error', () => { client.destroy(); server.destroy(); });
      socket.on('close', () => {
        this.relayed.delete(socket);
        client.destroy();
        server.destroy();
      });
    }
    client.pipe(server);
    server.pipe(client);
  }

  async close() {
    for (const socket of this.relayed) socket.destroy();
    await new Promise((resolve) => this.listener?.close(resolve) ?? resolve());
  }
}
