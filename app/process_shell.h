#pragma once

#include "app/config_paths.h"
#include "app/encoder_controller.h"
#include "app/exit_policy.h"
#include "app/process_settings.h"
#include "config/app_context.h"
#include "logging/repeat_limiter.h"
#include "platform/auto_reset_event.h"
#include "web/server/web_server_host.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace TarvoLogger {
class Logger;
}

class EncoderWebChannels;
class ModelCommon;
class ParamTree;
class TrayCommands;
class TrayHost;
class WebInterfaceDialog;
class WebServerRunner;

// The process from start to stop: builds the model and the parameter
// container, has the settings file loaded and applied, shows the icon, runs
// until a stop is requested (a termination signal or the menu's "Exit"), then
// has the settings saved when they changed and takes everything down in
// order. It is the web server's host: the server reaches the parameters, the
// settings file and the apply through it. The settings file's handling is
// ProcessSettings', the choice of the exit code ExitPolicy's.
class ProcessShell final : public WebServerHost {
public:
    // anyFreeWebPort: a web server that would listen on the configured port
    // listens on a free port that the system picks, and the address shown
    // tells which; for runs of several encoders side by side.
    explicit ProcessShell(ConfigPaths::Environment environment, bool anyFreeWebPort = false);
    ~ProcessShell();

    // The whole run; returns the process's exit code (ExitPolicy).
    int run();

    // Any thread, any time, also before run() has built anything. signalName:
    // the termination signal that asks for the stop, or null for the menu.
    void requestStop(const char* signalName);
    // A signal that means nothing to the process is only logged; any thread, any time.
    void ignoreSignal(const char* signalName, int senderPid);
    // The termination signals can no longer be received (errnum says why):
    // stops with ExitPolicy::kSignalsLostExit; any thread, any time.
    void stopForLostSignals(int errnum);

    // The dialog's work: the port and whitelist texts set into their
    // settings, the settings applied, the web server restarted and the
    // settings saved.
    void reconfigureWebInterface(const std::string& portText, const std::string& whitelistText);

    ParamTree* attachedParamTree() override;
    bool settingsLoaded() override;
    bool saveSettings() override { return settings_.save(); }
    std::string logFolder() override;
    std::string whitelistText() override;
    std::optional<std::string> tryWhitelistText() override;
    void applyStoredChanges(int instanceIndex) override;
    void logWarning(const std::string& text) override;
    TarvoLogger::Logger* repeatLogger() override;

private:
    void start();
    void buildModel();
    void loadSettings(int32_t defaultDevice);
    // The thread that tries failed saves again while the process runs.
    void startSaveRetries();
    void endSaveRetries();
    // How long the retry thread waits before it next tries failed saves again.
    std::chrono::milliseconds untilNextRetry();
    void applySettings();
    // The audio library cannot be used again (its server ended, or a call did
    // not return): stop and end for a restart.
    void stopForRestart(TarvoLogger::Logger& logger);
    void showIcon();
    void configureWebInterface();
    void startWebServer();
    void applyWebServer(bool enabled, int32_t configuredPort);
    int32_t shownWebPort();
    void shutDown();
    void takeWebChanges();

    ConfigPaths::Environment environment_;
    ProcessSettings settings_;
    ExitPolicy exitPolicy_;
    const bool anyFreeWebPort_;
    // The port the system picked for the web server; 0 when none was picked.
    std::atomic<int32_t> pickedWebPort_{0};
    AppContext context_;
    std::unique_ptr<ModelCommon> model_;
    std::unique_ptr<ParamTree> tree_;
    std::unique_ptr<EncoderWebChannels> webChannels_;
    std::unique_ptr<WebServerRunner> webServer_;
    std::atomic<ParamTree*> attachedTree_{nullptr};
    std::unique_ptr<TrayCommands> trayCommands_;
    std::unique_ptr<WebInterfaceDialog> dialog_;
    std::unique_ptr<TrayHost> tray_;
    platform::AutoResetEvent stopEvent_;
    std::thread saveRetries_;
    platform::AutoResetEvent retriesEnd_;
    // Keeps a stop request from logging through a model that is being
    // deleted. Held only for the hand-over of the pointer, never while the
    // model's threads are joined: a stop request must never wait for them.
    std::mutex modelMutex_;
    // Under modelMutex_: a process can send stray signals as fast as it likes.
    RepeatLimiter ignoredSignalReports_{RepeatLimiter::kMinuteNs};
    // Serialises every sync and apply (web requests, the icon's menu) and the
    // readers of the web-interface settings they write.
    std::mutex applyMutex_;
};
