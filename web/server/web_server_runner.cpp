#include "web/server/web_server_runner.h"

WebServerRunner::WebServerRunner(WebServerHost& host, WebChannelHandlers* handlers) : host_(host), handlers_(handlers) {}

WebServerRunner::~WebServerRunner()
{
    stop();
}

void WebServerRunner::apply(bool enabled, int port)
{
    std::lock_guard lock(mutex_);
    if (server_ && enabled && port == port_) return;
    if (server_) server_->stop();
    server_.reset();
    port_ = port;
    if (enabled) server_ = std::make_unique<HttpServer>(host_, port, handlers_);
}

void WebServerRunner::stop()
{
    std::lock_guard lock(mutex_);
    if (server_) server_->stop();
    server_.reset();
}

bool WebServerRunner::takeSettingsDirty()
{
    std::lock_guard lock(mutex_);
    return server_ && server_->takeSettingsDirty();
}

bool WebServerRunner::waitingToListen()
{
    std::lock_guard lock(mutex_);
    return server_ && server_->waitingToListen();
}
