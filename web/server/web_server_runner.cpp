/*
 * Runs at most one server: apply, stop and the two queries take turns on one mutex, and a server
 * ends only through endServer, which keeps its unsaved-change mark before destroying it.
 */
#include "web/server/web_server_runner.h"

#include <utility>

WebServerRunner::WebServerRunner(WebServerHost& host, WebChannelHandlers* handlers) : host_(host), handlers_(handlers) {}

WebServerRunner::~WebServerRunner()
{
    stop();
}

void WebServerRunner::apply(bool enabled, int port)
{
    std::lock_guard lock(mutex_);
    if (server_ && enabled && port == port_) return;
    endServer();
    port_ = port;
    if (enabled) server_ = std::make_unique<HttpServer>(host_, port, handlers_);
}

void WebServerRunner::stop()
{
    std::lock_guard lock(mutex_);
    endServer();
}

void WebServerRunner::endServer()
{
    if (!server_) return;
    // Requests are served until the stop has woken the workers.
    server_->stop();
    if (server_->takeSettingsDirty()) endedServerDirty_ = true;
    server_.reset();
}

bool WebServerRunner::takeSettingsDirty()
{
    std::lock_guard lock(mutex_);
    // Asked before the two marks are joined: behind a short-circuiting ||, the running server's
    // mark could stay uncleared.
    const bool running = server_ && server_->takeSettingsDirty();
    return std::exchange(endedServerDirty_, false) || running;
}

bool WebServerRunner::waitingToListen()
{
    std::lock_guard lock(mutex_);
    return server_ && server_->waitingToListen();
}
