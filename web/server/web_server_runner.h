#pragma once

#include "web/server/http_server.h"

#include <memory>
#include <mutex>

// Keeps the server in step with the web-interface settings: none while the
// interface is switched off, and a new server when the port changes. The
// whitelist needs no restart: the listener reads it again within a second.
class WebServerRunner {
public:
    WebServerRunner(WebServerHost& host, WebChannelHandlers* handlers);
    ~WebServerRunner();

    void apply(bool enabled, int port);
    void stop();
    // The running server, or null.
    HttpServer* server() { return server_.get(); }
    // Whether a change made through the server waits for its save; the mark
    // is cleared. A server that was stopped or replaced hands its mark on, so
    // a change it acknowledged while it stopped is kept. Any thread, also
    // while another restarts the server.
    bool takeSettingsDirty();
    // A server runs but could not listen yet and retries.
    bool waitingToListen();

private:
    // Under mutex_.
    void endServer();

    WebServerHost& host_;
    WebChannelHandlers* handlers_;
    std::mutex mutex_;
    std::unique_ptr<HttpServer> server_;
    int port_ = -1;
    // The mark of the servers ended since the last take; under mutex_.
    bool endedServerDirty_ = false;
};
