// The update loop: one request outstanding at a time, sent once per animation
// frame, over a WebSocket or, after ten WebSocket errors, once a WebSocket's
// handshake fails (the server refuses one while its frame slots are taken,
// and the page then polls at once, without the connection-lost overlay) or
// where the widget script says WebSockets are not supported, as HTTP POST
// requests. While it polls, a WebSocket is tried again every 30 s and
// whenever the page is shown (the server may have refused one only while its
// slots were taken), and the next request goes over it once it is open. A
// WebSocket closed while the page is hidden is opened again when the page is
// shown. A server too busy to serve a request in time answers it with a 5xx
// of its own (over HTTP, its busy page), over either way: the same request is
// asked again after a pause. A proxy's answer for a server that is away (502,
// 503, 504) is no such answer: it counts as a failed request, as a refused
// connection does, and a failed request waits a pause before the next, as a
// WebSocket that failed does. A proxy's own error page (any other 5xx: a 500,
// 501, 505, a CDN's 520-524) is shown with its status and counts the same,
// so the page comes back by itself once the server answers. Any other
// status is a refusal.
// A request is kept until the server answers it: one lost on the way (a
// WebSocket that broke before its reply, a POST that failed or timed out, a
// busy answer, a proxy's own error page) is sent again as it was, over
// whatever way is open then, so that the presses, zoom steps and values it
// carries (taken out of the page's changes when it was built) reach the
// server with the numbers they had, and the server does each once.
import { pageAddress, socketAddress } from './address.js';
import { answerFrom, askServer, AWAY, BUSY, proxyOwnError, SERVED, SERVER_BUSY } from './away.js';
import { replyWords, splitWebSocketReply } from './reply.js';
import { statusText } from './status_text.js';
import { retryDelay } from '../start_retry.js';

const MAX_ERRORS = 10;
const HTTP_TIMEOUT_MS = 6000;
const WS_REOPEN_MS = 1000;
const WS_RETRY_MS = 30000;
// A small file of the server's, asked for to learn whether it is there.
const PRESENCE_ADDRESS = '/images/logo.svg';

export class UpdateChannel {
  // options: prefix, sessionId, webSockets, buildRequest() -> text,
  // onReply(words), onState(state), reload()
  constructor(options) {
    this.o = options;
    this.state = { status: -1, text: '', retrying: false, countdown: 0, errors: 0 };
    this.useWebSocket = options.webSockets;
    this.wsOpen = false;
    this.outstanding = false;
    this.waiting = null;
    this.lastRequest = '';
    // Whether lastRequest still waits for the server's answer.
    this.unanswered = false;
    this.stopped = false;
    this.countdownTimer = null;
    this.probing = false;
    // While polling: a WebSocket being tried, and whether it has opened.
    this.trial = null;
    this.trialOpen = false;
    this.reopenWhenShown = false;
    // The server's 5xx answers in a row, and whether the pause after the
    // last answer or failure is on.
    this.busyReplies = 0;
    this.paused = false;
    // Whether the server was away (a dropped WebSocket it did not answer
    // for right after, a request with no answer of the server's) since its
    // last reply; dropCheck settles once the last drop is told.
    this.serverLost = false;
    this.dropCheck = Promise.resolve();
  }

  start() {
    if (this.useWebSocket) this.openWebSocket();
    if (this.o.webSockets) {
      setInterval(() => this.tryWebSocket(), WS_RETRY_MS);
      document.addEventListener('visibilitychange', () => this.pageShownOrHidden());
    }
    const frame = () => {
      if (this.stopped) return;
      this.tick();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  publish(changes) {
    Object.assign(this.state, changes);
    this.o.onState({ ...this.state });
  }

  tick() {
    if (this.state.countdown > 0 || this.probing || this.paused) return;
    if (this.waiting) {
      const words = this.waiting;
      this.waiting = null;
      this.send();
      this.o.onReply(words);
    } else if (!this.outstanding) {
      this.send();
    }
  }

  nextRequest() {
    if (!this.unanswered) {
      this.lastRequest = this.o.buildRequest();
      this.unanswered = true;
    } else if (this.useWebSocket) {
      console.log('No response, resending previous request.');
    } else {
      console.log('NO RESPONSE: RESENDING PREVIOUS REQUEST!');
    }
    return this.lastRequest;
  }

  send() {
    if (this.trialOpen) this.takeTrialWebSocket();
    if (this.useWebSocket) {
      if (!this.wsOpen) return;
      this.outstanding = true;
      this.socket.send(this.nextRequest());
    } else {
      this.outstanding = true;
      this.post(this.nextRequest());
    }
  }

  // WebSocket ---------------------------------------------------------------
  newWebSocket() {
    const socket = new WebSocket(socketAddress(`${this.o.prefix}websocket/`));
    socket.binaryType = 'arraybuffer';
    return socket;
  }

  openWebSocket() {
    const socket = this.newWebSocket();
    let opened = false;
    socket.onopen = () => {
      opened = true;
      this.wsOpen = true;
      this.outstanding = false;
      this.publish({ status: -1, text: '', retrying: false, errors: 0 });
    };
    this.listenTo(socket, () => opened);
  }

  // A failure closes the socket after its error event: it is counted once, when closed.
  listenTo(socket, opened = () => true) {
    this.socket = socket;
    socket.onclose = (event) => this.webSocketClosed(event, opened());
    socket.onmessage = (event) => this.webSocketMessage(event.data);
  }

  tryWebSocket() {
    if (this.stopped || this.useWebSocket || this.trial !== null || document.hidden) return;
    const socket = this.newWebSocket();
    this.trial = socket;
    socket.onopen = () => { this.trialOpen = true; };
    socket.onclose = () => {
      if (this.trial !== socket) return;
      this.trial = null;
      this.trialOpen = false;
    };
  }

  // Called between two requests, so that no reply is lost on the way; a
  // request whose HTTP reply failed is sent again over it.
  takeTrialWebSocket() {
    const socket = this.trial;
    this.trial = null;
    this.trialOpen = false;
    this.useWebSocket = true;
    this.wsOpen = true;
    this.listenTo(socket);
  }

  pageShownOrHidden() {
    if (document.hidden || this.stopped) return;
    if (this.reopenWhenShown) {
      this.reopenWhenShown = false;
      this.openWebSocket();
    } else {
      this.tryWebSocket();
    }
  }

  webSocketClosed(event, opened) {
    this.wsOpen = false;
    this.outstanding = false;
    if (this.stopped || !this.useWebSocket) return;
    // A handshake refused (or the server not there): polling tells which,
    // and the page names its session meanwhile.
    if (!opened) return this.pollInstead('WebSocket handshake failed, falling back to http');
    this.publish({ status: 0, text: 'Server unreachable', retrying: true });
    if (event.code !== 1000) {
      this.checkAfterDrop();
      this.publish({ errors: this.state.errors + 1 });
    }
    if (this.state.errors >= MAX_ERRORS) return this.pollInstead('Too many websocket errors, falling back to http');
    // A hidden page sends nothing: it takes a WebSocket again once shown.
    if (document.hidden) this.reopenWhenShown = true;
    else setTimeout(() => this.openWebSocket(), WS_REOPEN_MS);
  }

  // The server also drops a tab's WebSocket itself, to make room for another
  // page's (a hidden tab's first), and the browser sees that as it sees a
  // stopped server. A server that answers right after is there, also when
  // its answer is that it is busy (its own 503 or 500): one that restarts
  // is gone for longer, and a proxy answers for it meanwhile.
  checkAfterDrop() {
    this.serverLost = true;
    this.dropCheck = askServer(pageAddress(PRESENCE_ADDRESS)).then((kind) => {
      if (kind !== AWAY) this.serverLost = false;
    });
  }

  pollInstead(why) {
    console.log(why);
    this.useWebSocket = false;
    // HTTP starts afresh: its own errors are counted from here.
    this.publish({ errors: 0 });
  }

  webSocketMessage(data) {
    if (typeof data === 'string') return;
    const reply = splitWebSocketReply(data);
    this.outstanding = false;
    if (reply.status === 0) return this.replied(reply.words);
    if (reply.status >= 500) return this.serverBusy();
    this.refused(reply.status, reply.status === 409 ? 'Session expired' : `Error ${reply.status}`);
    this.socket.close(1000);
  }

  // HTTP --------------------------------------------------------------------
  async post(path) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), HTTP_TIMEOUT_MS);
    let response = null;
    let body = null;
    try {
      response = await fetch(pageAddress(path), { method: 'POST', body: '', signal: controller.signal });
      body = await response.arrayBuffer();
    } catch {
      response = null;
    } finally {
      clearTimeout(timer);
    }
    this.outstanding = false;
    if (this.stopped) return;
    if (response === null) return this.httpFailed();
    if (response.status === 200) return this.replied(replyWords(body));
    const kind = answerFrom(response.status, new TextDecoder().decode(body));
    if (kind === BUSY) return this.serverBusy();
    const text = statusText(response.status, response.statusText);
    if (proxyOwnError(response.status, kind)) return this.httpFailed(response.status, text);
    if (kind === AWAY) return this.httpFailed();
    this.refused(response.status, response.status === 409 ? `${text}; session expired` : text);
  }

  // Replies of either way ---------------------------------------------------
  replied(words) {
    this.waiting = words;
    this.unanswered = false;
    this.busyReplies = 0;
    this.serverLost = false;
    if (this.state.status !== -1 || this.state.errors !== 0)
      this.publish({ status: -1, text: '', retrying: false, errors: 0 });
  }

  // The request was not served (the server's lock stayed taken too long):
  // it is sent again once a pause has passed that grows while such answers
  // repeat, so a busy server never meets a tight loop.
  serverBusy() {
    this.busyReplies += 1;
    this.publish({ status: 0, text: SERVER_BUSY, retrying: true });
    this.pauseFor(retryDelay(this.busyReplies));
  }

  pauseFor(ms) {
    this.paused = true;
    setTimeout(() => { this.paused = false; }, ms);
  }

  // A refusal of the request. After the server was away, a 409 is the
  // restarted server, which knows no session of before: the page loads again
  // for a new one, as it does after the count-down. Else (the server there
  // all along, its session given to another page) the page stops and says
  // why.
  async refused(status, text) {
    this.stopped = true;
    await this.dropCheck;
    if (status === 409 && this.serverLost) return this.o.reload();
    this.stop(status, text);
  }

  // A request with no answer of the server's: none at all (status 0), or a
  // proxy's own error page, said with its status.
  httpFailed(status = 0, text = 'Server unreachable') {
    this.serverLost = true;
    const errors = this.state.errors + 1;
    this.publish({ status, text, retrying: true, errors });
    if (errors >= MAX_ERRORS) {
      this.publish({ errors: 0 });
      this.countDown(5);
    } else {
      this.pauseFor(WS_REOPEN_MS);
    }
  }

  // Counts down once a second, then asks with the request still unanswered
  // (an empty one when there is none, so that the reload loses no press):
  // the server serving it reloads the page, the server too busy for it takes
  // the loop back to its pause, and no answer of the server's starts a
  // longer count-down.
  countDown(seconds) {
    this.publish({ countdown: seconds });
    clearInterval(this.countdownTimer);
    this.countdownTimer = setInterval(async () => {
      if (this.state.countdown > 1) return this.publish({ countdown: this.state.countdown - 1 });
      clearInterval(this.countdownTimer);
      this.publish({ countdown: 0 });
      this.probing = true;
      const request = this.unanswered ? this.lastRequest : `${this.o.prefix}update${this.o.sessionId}/`;
      const kind = await askServer(pageAddress(request), { method: 'POST', body: '' });
      if (kind === SERVED) return this.o.reload();
      this.probing = false;
      if (kind === BUSY) return this.serverBusy();
      this.countDown(10);
    }, 1000);
  }

  stop(status, text) {
    this.stopped = true;
    this.publish({ status, text, retrying: false });
  }
}
