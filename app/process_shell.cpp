#include "app/process_shell.h"

#include "app/encoder_web_channels.h"
#include "app/model.h"
#include "app/tray/tray_commands.h"
#include "app/tray/tray_host.h"
#include "app/tray/web_interface_dialog.h"
#include "audio/device/portaudio_wrapper.h"
#include "config/instance_config.h"
#include "platform/error_text.h"
#include "platform/process_end.h"
#include "platform/thread.h"
#include "params/param_tree.h"
#include "params/settings_text.h"
#include "web/server/web_server_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <portaudio.h>

namespace {

using TarvoLogger::LogLevel;

constexpr int32_t kErrorListId = 11086;
constexpr int32_t kWebPortId = 525;
constexpr int32_t kWebWhitelistId = 4121;
constexpr auto kListenWithin = std::chrono::seconds(60);
// Room for a short description of a cut or limited text with a part of it.
constexpr std::size_t kUserTextDescriptionSize = 1200;

std::string storageTextOf(const ParamTree& tree, int32_t id)
{
    char text[1100];
    const Param* entry = tree.findById(id);
    const char* stored = entry ? entry->storageText(0, text) : nullptr;
    return stored ? stored : "";
}

// The setting's text in the file that was read, else fallback.
std::string fileTextOf(const ParamTree& tree, const IniMap& file, int32_t id, const std::string& fallback)
{
    const Param* entry = tree.findById(id);
    if (!entry) return fallback;
    return std::string(lookupSetting(file, entry->sectionName(), entry->storageKey(0), fallback));
}

// Sets the entry from a text the user gave; a text it takes only limited or
// cut (a port out of range, a whitelist over its length) is said in the log
// with the value used, as the settings file's values are at start.
void setFromUserText(Param& entry, const std::string& text, TarvoLogger::Logger& logger)
{
    char description[kUserTextDescriptionSize];
    if (entry.describeLimitedText(text.c_str(), description))
        logger.log(1, LogLevel::Warning, "Web interface settings: {} {}", entry.keyName(), description);
    entry.setFromText(0, text.c_str());
}

} // namespace

ProcessShell::ProcessShell(ConfigPaths::Environment environment, bool anyFreeWebPort)
    : environment_(std::move(environment)), anyFreeWebPort_(anyFreeWebPort)
{
}

// A start that ended by an exception never reached the stop: its retries end here.
ProcessShell::~ProcessShell() { endSaveRetries(); }

int ProcessShell::run()
{
    std::printf("This is Tarvocom 4.0.1/build 16b78164.\n%s\n\n", Pa_GetVersionInfo()->versionText);
    std::fflush(stdout);
    if (!settings_.lock(environment_)) return ExitPolicy::kSettingsInUseExit;
    start();
    stopEvent_.wait();
    shutDown();
    const int code = exitPolicy_.code();
    // An audio library that was given up (its server ended, or a thread is
    // still inside it) is left initialised, and its threads may run on: the
    // process then ends here through _Exit, without exit handlers or static
    // destructors. Everything is saved and the logs are closed. After an
    // abort, the watch's client of a server that runs on leaves it first
    // (PortAudio's own cannot).
    if (PortaudioWrapper::instance().abandoned()) {
        PortaudioWrapper::instance().leaveServerAfterAbort();
        platform::endProcessNow(code);
    }
    return code;
}

void ProcessShell::requestStop(const char* signalName)
{
    exitPolicy_.requestStop();
    {
        std::lock_guard lock(modelMutex_);
        if (signalName && model_)
            model_->logger().log(1, LogLevel::Info, "Received interrupt signal, shutting down ({})", signalName);
    }
    stopEvent_.set();
}

void ProcessShell::ignoreSignal(const char* signalName, int senderPid)
{
    std::lock_guard lock(modelMutex_);
    if (model_)
        logLimited(ignoredSignalReports_, model_->logger(), LogLevel::Warning, "Ignored {} sent by process {}",
                   signalName, senderPid);
}

void ProcessShell::stopForLostSignals(int errnum)
{
    if (!exitPolicy_.beginOwnStop(ExitPolicy::kSignalsLostExit)) return;
    {
        std::lock_guard lock(modelMutex_);
        if (model_)
            model_->logger().log(1, LogLevel::Critical,
                                 "Termination signals can no longer be received ({}); Tarvocom saves its settings and "
                                 "stops with exit code {}",
                                 platform::errorText(errnum), ExitPolicy::kSignalsLostExit);
    }
    stopEvent_.set();
}

// The steps of the start, each taken only while no stop has been asked for:
// a stop that comes during the start (a termination signal, the sound
// server's end, an abort trapped in the audio library) ends the process
// after the step in hand, without the rest, which on a loaded machine take
// tens of seconds (the settings applied, the destinations and the card
// opened, the web server). A stop before the settings were read saves
// nothing: the file stays as it was. The model comes first whatever
// happens: the stop logs through it and takes it down.
void ProcessShell::start()
{
    buildModel();
    int32_t defaultDevice = -1;
    const std::function<void()> steps[] = {
        [this, &defaultDevice] {
            defaultDevice = PortaudioWrapper::instance().defaultInputDevice();
            if (defaultDevice >= 0) return;
            model_->config().guiMessages.post(GuiMessageKind::Error, "Cannot retrieve default soundcard");
            model_->logger().log(1, LogLevel::Error, "Cannot retrieve default soundcard");
        },
        [this, &defaultDevice] { loadSettings(defaultDevice); },
        [this] { applySettings(); },
        [this] { settings_.saveIfChanged(); },
        [this] { startSaveRetries(); },
        [this] { startWebServer(); },
        [this] { showIcon(); },
    };
    for (const std::function<void()>& step : steps) {
        if (exitPolicy_.stopping()) return;
        step();
    }
}

void ProcessShell::buildModel()
{
    // Before the model starts the audio library's thread: an abort inside
    // the library bounds the stop it begins from then on, and a stop that
    // waits on a lock the abort left held still ends for a restart.
    PortaudioWrapper::instance().endProcessAfterAbort(ExitPolicy::kAudioLibraryStuckExit);
    {
        std::lock_guard lock(modelMutex_);
        model_ = std::make_unique<ModelCommon>(environment_);
    }
    // Before the first call into the audio library (the device list): a call
    // that never returns ends the process from the start on. The device
    // thread, the sound server's notification thread, the abort trap's
    // thread or the main thread calls it, also while the stop destroys the
    // model and its logger: once a stop has begun it returns before it logs.
    PortaudioWrapper::instance().onUnresponsive([this, &logger = model_->logger()] { stopForRestart(logger); });
    context_.model = model_.get();
    tree_ = std::make_unique<ParamTree>(&context_, model_->paramTreeSources());
    context_.paramTree = tree_.get();
    context_.ready = true;
    if (auto* errorList = dynamic_cast<GuiMessageTarget*>(tree_->findById(kErrorListId)))
        model_->config().guiMessages.switchToForwarding(errorList);
}

// A settings file that is there but cannot be read, with no backup to read
// in its place, ends the process before anything runs on the defaults:
// nothing is saved, so the file stays as it was.
void ProcessShell::loadSettings(int32_t defaultDevice)
{
    settings_.attach(model_->configPaths(), model_->config(), *tree_);
    if (!settings_.load(defaultDevice)) {
        if (exitPolicy_.beginOwnStop(ExitPolicy::kSettingsUnreadableExit))
            model_->logger().log(1, LogLevel::Critical, "Tarvocom stops with exit code {}",
                                 ExitPolicy::kSettingsUnreadableExit);
        stopEvent_.set();
        return;
    }
    model_->settingsLoaded = true;
}

// Saves that fail are tried again on their own, timed from the failure: a
// disk freed ends the episode, and the error list's word that changes will
// not be kept, without waiting for a change. On a thread of their own from
// the start's own save on, so that what the start still does (the web
// server, the icon on a slow session bus) never holds a retry back; not
// during the apply, whose walks write what a save reads.
void ProcessShell::startSaveRetries()
{
    saveRetries_ = platform::startThread({"Settings retry", platform::kPriorityNormal, 0}, [this] {
        while (!retriesEnd_.wait(untilNextRetry())) settings_.saveAgainWhenDue();
    });
}

void ProcessShell::endSaveRetries()
{
    if (!saveRetries_.joinable()) return;
    retriesEnd_.set();
    saveRetries_.join();
}

std::chrono::milliseconds ProcessShell::untilNextRetry()
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(settings_.nextRetry() -
                                                                   std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// The settings read into the running model: the card and the destinations
// are opened here.
void ProcessShell::applySettings()
{
    model_->encoderHost().setParamTree(tree_.get());
    tree_->syncSettings(*model_);
    model_->applyRuntimeSettings();
    tree_->refreshAllWidgetStates(*model_);
}

void ProcessShell::stopForRestart(TarvoLogger::Logger& logger)
{
    if (!exitPolicy_.beginOwnStop(ExitPolicy::kAudioLibraryStuckExit)) return;
    logger.log(1, LogLevel::Critical,
               "The audio library cannot be used again in this process ({}); Tarvocom saves its settings and stops "
               "with exit code {} for its service manager to start it again",
               PortaudioWrapper::instance().unusableCause(), ExitPolicy::kAudioLibraryStuckExit);
    stopEvent_.set();
}

void ProcessShell::startWebServer()
{
    attachedTree_ = tree_.get();
    webChannels_ = std::make_unique<EncoderWebChannels>(*model_, *tree_, applyMutex_);
    webServer_ = std::make_unique<WebServerRunner>(*this, &webChannels_->handlers());
    const WebInterfaceSettings& web = model_->webInterfaceSettings();
    applyWebServer(web.webEnabled != 0, web.webPort);
}

void ProcessShell::applyWebServer(bool enabled, int32_t configuredPort)
{
    // Port 0 keeps its meaning: nothing listens.
    if (!anyFreeWebPort_ || configuredPort == 0) {
        pickedWebPort_ = 0;
        webServer_->apply(enabled, configuredPort);
        return;
    }
    webServer_->apply(enabled, HttpServer::kAnyFreePort);
    // The address is shown right after this, so it waits for the socket; the
    // limit only guards against a listener that never comes up.
    HttpServer* server = webServer_->server();
    pickedWebPort_ = server ? server->waitForListeningPort(kListenWithin) : 0;
}

int32_t ProcessShell::shownWebPort()
{
    if (const int32_t picked = pickedWebPort_) return picked;
    // The web's JSON channel may be writing the port at the same time.
    std::lock_guard lock(applyMutex_);
    return model_->webInterfaceSettings().webPort;
}

void ProcessShell::showIcon()
{
    TrayCommands::Actions actions;
    actions.webPort = [this] { return shownWebPort(); };
    actions.webWaitingToListen = [this] { return webServer_ && webServer_->waitingToListen(); };
    actions.configureWebInterface = [this] { configureWebInterface(); };
    actions.exit = [this] { requestStop(nullptr); };
    dialog_ = std::make_unique<WebInterfaceDialog>(
        [this](const std::string& port, const std::string& whitelist) { reconfigureWebInterface(port, whitelist); });
    trayCommands_ = std::make_unique<TrayCommands>(std::move(actions));
    tray_ = makeTrayHost(*trayCommands_, model_->logger());
}

// The dialog, filled with the texts the settings file holds. Without a
// desktop dialog, the port and whitelist are read from the settings file (a
// key missing there, or a file that cannot be read, keeps the value in use)
// and applied, and the log says how to change them.
void ProcessShell::configureWebInterface()
{
    std::string port;
    std::string whitelist;
    {
        std::lock_guard lock(applyMutex_);
        port = storageTextOf(*tree_, kWebPortId);
        whitelist = storageTextOf(*tree_, kWebWhitelistId);
    }
    if (dialog_->show(port, whitelist)) return;
    const std::string& path = model_->configPaths().userSettingsFile();
    model_->logger().log(1, LogLevel::Info,
                         "No dialog can be shown here (it needs a desktop session and the yad program): set \"Port\" "
                         "and \"Whitelist\" under [Web interface] in {}, then choose \"Configure web interface\" "
                         "again to apply them",
                         path);
    const IniMap file = settings_.readAgain();
    reconfigureWebInterface(fileTextOf(*tree_, file, kWebPortId, port),
                            fileTextOf(*tree_, file, kWebWhitelistId, whitelist));
}

void ProcessShell::reconfigureWebInterface(const std::string& portText, const std::string& whitelistText)
{
    bool enabled;
    int32_t port;
    {
        std::lock_guard lock(applyMutex_);
        if (Param* entry = tree_->findById(kWebPortId)) setFromUserText(*entry, portText, model_->logger());
        if (Param* entry = tree_->findById(kWebWhitelistId)) setFromUserText(*entry, whitelistText, model_->logger());
        tree_->syncSettings(*model_);
        model_->applyRuntimeSettings();
        enabled = model_->webInterfaceSettings().webEnabled != 0;
        port = model_->webInterfaceSettings().webPort;
    }
    webServer_->stop();
    applyWebServer(enabled, port);
    settings_.markChanged();
    settings_.saveIfChanged();
    if (trayCommands_)
        model_->logger().log(1, LogLevel::Info, "Web interface settings applied; {}", trayCommands_->webInterfaceNote());
}

ParamTree* ProcessShell::attachedParamTree() { return attachedTree_; }

bool ProcessShell::settingsLoaded() { return model_->settingsLoaded; }

std::string ProcessShell::logFolder() { return model_->configPaths().logPath(); }

std::string ProcessShell::whitelistText()
{
    std::lock_guard lock(applyMutex_);
    return model_->webInterfaceSettings().webWhitelist;
}

std::optional<std::string> ProcessShell::tryWhitelistText()
{
    const std::unique_lock lock(applyMutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return model_->webInterfaceSettings().webWhitelist;
}

void ProcessShell::applyStoredChanges(int)
{
    std::lock_guard lock(applyMutex_);
    tree_->refreshAllWidgetStates(*model_);
    tree_->busy = true;
    if (!tree_->loading) tree_->refreshLayout(*model_);
    tree_->busy = false;
    tree_->applySettings(*model_);
}

void ProcessShell::logWarning(const std::string& text) { model_->logger().log(1, LogLevel::Warning, "{}", text); }

TarvoLogger::Logger* ProcessShell::repeatLogger() { return &model_->logger(); }

void ProcessShell::takeWebChanges()
{
    if (webServer_ && webServer_->takeSettingsDirty()) settings_.markChanged();
}

void ProcessShell::shutDown()
{
    // The stop's own saves follow; none is tried again after it began.
    endSaveRetries();
    // Saved first: what follows may wait for a dialog or for the web server's
    // requests in hand, and a service manager may kill the process meanwhile.
    takeWebChanges();
    settings_.saveIfChanged();
    tray_.reset();
    dialog_.reset();
    trayCommands_.reset();
    // The server answers requests until its stop has ended them: its change
    // mark is taken after that, so a change it acknowledged is saved.
    if (webServer_) {
        webServer_->stop();
        takeWebChanges();
        webServer_.reset();
    }
    webChannels_.reset();
    attachedTree_ = nullptr;
    if (!settings_.saveAtStop()) exitPolicy_.settingsNotSaved();
    // Nothing was read, so nothing is written: a save now could only put the
    // defaults over the user's file. Without a file the next start makes it.
    if (!model_->settingsLoaded)
        model_->logger().log(1, LogLevel::Info,
                             "Tarvocom stops before it read its settings; the settings file {} is left as it was",
                             model_->configPaths().userSettingsFile());
    settings_.detach();
    model_->logger().log(1, LogLevel::Info, "Tarvocom stopping.");
    std::unique_ptr<ModelCommon> model;
    {
        std::lock_guard lock(modelMutex_);
        context_.model = nullptr;
        model = std::move(model_);
    }
    // Joins the engine's threads, the sound card's among them, each within
    // the audio library's give-up limit; the stream is closed, then the
    // library is terminated and the sound server watch closed, unless the
    // server ended.
    model.reset();
    PortaudioWrapper::instance().onUnresponsive({});
    context_.paramTree = nullptr;
    tree_.reset();
}
