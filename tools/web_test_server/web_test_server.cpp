// Runs the web server alone, without the encoder, for load tests and manual
// checks: "/html/<name>" serves <name> from the working folder (its web
// folder, unlike the program's), "/log/" the given log folder. Runs until SIGINT or SIGTERM.
//   web_test_server <port> [log folder] [whitelist]
#include "web/server/http_server.h"
#include "web/server/web_server_host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class StandaloneHost : public WebServerHost {
public:
    StandaloneHost(std::string logFolder, std::string whitelist)
        : logFolder_(std::move(logFolder)), whitelist_(std::move(whitelist))
    {
    }
    ParamTree* attachedParamTree() override
    {
        // Never dereferenced by the server: it only tells that requests may be served.
        static char attached;
        return reinterpret_cast<ParamTree*>(&attached);
    }
    bool settingsLoaded() override { return false; }
    bool saveSettings() override { return true; }
    std::string logFolder() override { return logFolder_; }
    std::vector<std::string> webFileFolders() override { return {"."}; }
    std::string whitelistText() override { return whitelist_; }
    void applyStoredChanges(int) override {}
    void logWarning(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }

private:
    std::string logFolder_;
    std::string whitelist_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <port> [log folder] [whitelist]\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    StandaloneHost host(argc > 2 ? argv[2] : ".", argc > 3 ? argv[3] : "/0");
    HttpServer server(host, std::atoi(argv[1]), nullptr);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
