#include "app/process_shell.h"

#include "app/encoder_web_channels.h"
#include "app/model.h"
#include "app/settings_file.h"
#include "app/tray/tray_commands.h"
#include "app/tray/tray_host.h"
#include "app/tray/web_interface_dialog.h"
#include "audio/device/portaudio_wrapper.h"
#include "config/instance_config.h"
#include "params/p_enum.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/process_end.h"
#include "params/param_tree.h"
#include "web/server/web_server_runner.h"

#include <chrono>
#include <cstdio>
#include <portaudio.h>

namespace {

using TarvoLogger::LogLevel;

constexpr int32_t kErrorListId = 11086;
constexpr int32_t kDeviceId = 9051;
constexpr int32_t kWebPortId = 525;
constexpr int32_t kWebWhitelistId = 4121;
constexpr auto kListenWithin = std::chrono::seconds(60);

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

} // namespace

ProcessShell::ProcessShell(ConfigPaths::Environment environment, bool anyFreeWebPort)
    : environment_(std::move(environment)), anyFreeWebPort_(anyFreeWebPort)
{
}

ProcessShell::~ProcessShell() = default;

int ProcessShell::run()
{
    std::printf("This is Tarvocom 4.0.1/build 16b78164.\n%s\n\n", Pa_GetVersionInfo()->versionText);
    std::fflush(stdout);
    if (!lockSettingsFile()) return kSettingsInUseExit;
    start();
    stopEvent_.wait();
    shutDown();
    const int code = exitCode_.load();
    // An audio library that was given up (its server ended, or a thread is
    // still inside it) is left initialised, and its threads may run on: the
    // process then ends here through _Exit, without exit handlers or static
    // destructors. Everything is saved and the logs are closed.
    if (PortaudioWrapper::instance().abandoned()) platform::endProcessNow(code);
    return code;
}

// One process per settings file: a second one would stream beside the first
// and save over its settings. The lock is a file beside the settings file,
// since a save replaces the settings file itself.
bool ProcessShell::lockSettingsFile()
{
    ConfigPaths paths;
    paths.locate(environment_);
    const std::string& file = paths.userSettingsFile();
    settingsLock_ = std::make_unique<platform::FileLock>(file + ".lock");
    if (settingsLock_->state() != platform::FileLock::State::Taken) return true;
    std::fprintf(stderr, "The settings file %s is in use by process %d (another Tarvocom); this one ends\n",
                 file.c_str(), static_cast<int>(settingsLock_->holder()));
    return false;
}

void ProcessShell::requestStop(const char* signalName)
{
    stopRequested_.store(true);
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
    if (model_) model_->logger().log(1, LogLevel::Warning, "Ignored {} sent by process {}", signalName, senderPid);
}

void ProcessShell::stopForLostSignals(int errnum)
{
    // A stop already under way keeps its exit code.
    if (stopRequested_.exchange(true)) return;
    {
        std::lock_guard lock(modelMutex_);
        if (model_)
            model_->logger().log(1, LogLevel::Critical,
                                 "Termination signals can no longer be received ({}); Tarvocom saves its settings and "
                                 "stops with exit code {}",
                                 platform::errorText(errnum), kSignalsLostExit);
    }
    exitCode_.store(kSignalsLostExit);
    stopEvent_.set();
}

void ProcessShell::start()
{
    {
        std::lock_guard lock(modelMutex_);
        model_ = std::make_unique<ModelCommon>(environment_);
    }
    // Before the first call into the audio library (the device list below):
    // a call that never returns ends the process from the start on. The
    // device thread, the sound server's notification thread or the main
    // thread calls it, also after the model and its logger are gone
    // (PortAudio is never terminated): once a stop has begun it returns
    // before it logs.
    PortaudioWrapper::instance().onUnresponsive([this, &logger = model_->logger()] { stopForRestart(logger); });
    context_.model = model_.get();
    tree_ = std::make_unique<ParamTree>(&context_, model_->paramTreeSources());
    context_.paramTree = tree_.get();
    context_.ready = true;

    TarvocomInstanceConfig& config = model_->config();
    defaultDevice_ = PortaudioWrapper::instance().defaultInputDevice();
    if (defaultDevice_ < 0) {
        config.guiMessages.post(GuiMessageKind::Error, "Cannot retrieve default soundcard");
        model_->logger().log(1, LogLevel::Error, "Cannot retrieve default soundcard");
    }
    if (auto* errorList = dynamic_cast<GuiMessageTarget*>(tree_->findById(kErrorListId)))
        config.guiMessages.switchToForwarding(errorList);

    loadSettings();
    model_->settingsLoaded = true;
    model_->encoderHost().setParamTree(tree_.get());
    tree_->syncSettings(*model_);
    model_->applyRuntimeSettings();
    tree_->refreshAllWidgetStates(*model_);
    saveIfDirty();
    startWebServer();
    showIcon();
}

void ProcessShell::stopForRestart(TarvoLogger::Logger& logger)
{
    // A stop already under way keeps its exit code.
    if (stopRequested_.exchange(true)) return;
    logger.log(1, LogLevel::Critical,
               "The audio library cannot be used again in this process (its sound server ended or a call did not "
               "return); Tarvocom saves its settings and stops with exit code {} for its service manager to start it "
               "again",
               kAudioLibraryStuckExit);
    exitCode_.store(kAudioLibraryStuckExit);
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

void ProcessShell::loadSettings()
{
    const ConfigPaths& paths = model_->configPaths();
    const std::string& path = paths.userSettingsFile();
    if (!paths.fallbackNote().empty()) model_->logger().log(1, LogLevel::Warning, "{}", paths.fallbackNote());
    model_->logger().log(1, LogLevel::Info, "Settings file in use: {}", path);
    if (settingsLock_->state() == platform::FileLock::State::Failed)
        model_->logger().log(1, LogLevel::Warning, "Cannot lock {}.lock ({}); a second Tarvocom on this settings file "
                             "would not be refused", path, platform::errorText(settingsLock_->error()));
    ConfigFile::LoadResult result = ConfigFile::loadAndApply(*tree_, path, model_->logger());
    const bool deviceInFile = !lookupSetting(result.map, "Input sound card", "Device ID", "").empty();
    selectDefaultDeviceWhenUnset(deviceInFile);
    // A missing, cut or replaced file is written again at once, so that what was read is kept whole.
    if (!result.found || result.damaged || result.fromBackup) settingsDirty_ = true;
    if (!result.found) model_->logger().log(1, LogLevel::Info, "No settings file yet; {} is made with the defaults", path);
}

// A start without a chosen sound card opens the default input device, and the
// settings show and keep it.
void ProcessShell::selectDefaultDeviceWhenUnset(bool deviceInFile)
{
    if (deviceInFile || defaultDevice_ < 0) return;
    auto* device = tree_->find<PEnum>(kDeviceId);
    if (device && device->setValue(defaultDevice_)) settingsDirty_ = true;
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
// key missing there keeps the value in use) and applied, and the log says how
// to change them.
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
    const IniMap file = ConfigFile::load(path, model_->logger()).map;
    reconfigureWebInterface(fileTextOf(*tree_, file, kWebPortId, port),
                            fileTextOf(*tree_, file, kWebWhitelistId, whitelist));
}

void ProcessShell::reconfigureWebInterface(const std::string& portText, const std::string& whitelistText)
{
    bool enabled;
    int32_t port;
    {
        std::lock_guard lock(applyMutex_);
        if (Param* entry = tree_->findById(kWebPortId)) entry->setFromText(0, portText.c_str());
        if (Param* entry = tree_->findById(kWebWhitelistId)) entry->setFromText(0, whitelistText.c_str());
        tree_->syncSettings(*model_);
        model_->applyRuntimeSettings();
        enabled = model_->webInterfaceSettings().webEnabled != 0;
        port = model_->webInterfaceSettings().webPort;
    }
    webServer_->stop();
    applyWebServer(enabled, port);
    settingsDirty_ = true;
    saveIfDirty();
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

bool ProcessShell::save()
{
    return ConfigFile::save(*tree_, model_->configPaths().userSettingsFile(), model_->logger());
}

// The exit code tells a service manager or a script; standard error holds
// the line too, for a log file on a disk that refused the save.
void ProcessShell::reportLostChanges()
{
    constexpr const char* kLost = "The settings could not be saved; the changes since the last save are lost";
    model_->logger().log(1, LogLevel::Error, "{}", kLost);
    std::fprintf(stderr, "%s (%s)\n", kLost, model_->configPaths().userSettingsFile().c_str());
    int expected = 0;
    exitCode_.compare_exchange_strong(expected, kSettingsNotSavedExit);
}

void ProcessShell::saveIfDirty()
{
    // A failed save keeps the change pending for the next save (the stop's at the latest).
    if (settingsDirty_.exchange(false) && !save()) settingsDirty_ = true;
}

void ProcessShell::takeWebChanges()
{
    if (webServer_ && webServer_->takeSettingsDirty()) settingsDirty_ = true;
}

void ProcessShell::shutDown()
{
    // Saved first: what follows may wait for a dialog or for the web server's
    // requests in hand, and a service manager may kill the process meanwhile.
    takeWebChanges();
    saveIfDirty();
    tray_.reset();
    dialog_.reset();
    trayCommands_.reset();
    if (webServer_) {
        takeWebChanges();
        webServer_->stop();
        webServer_.reset();
    }
    webChannels_.reset();
    attachedTree_ = nullptr;
    saveIfDirty();
    if (settingsDirty_) reportLostChanges();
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
