#pragma once

#include "platform/executable_path.h"
#include "web/server/web_file_folders.h"

#include <optional>
#include <string>
#include <vector>

class ParamTree;

namespace TarvoLogger {
class Logger;
}

// What the web server needs from the application above it. The application
// implements it; every call may come from any server thread.
class WebServerHost {
public:
    // The parameter tree once the application has attached it together with
    // its model; null before. Requests are served only while it is set.
    virtual ParamTree* attachedParamTree() = 0;
    // The settings file has been loaded, so an autosave may write it.
    virtual bool settingsLoaded() = 0;
    // Writes the whole settings file (the autosave after 30 s without change);
    // false when it could not be written, so that the change stays pending.
    // The host tells a failure to the log and the error list, once while
    // saves keep failing.
    [[nodiscard]] virtual bool saveSettings() = 0;
    // The folder the logger writes its files into.
    virtual std::string logFolder() = 0;
    // The folders of web files installed with the program, searched in order
    // for a "/html/" file before its built-in copy.
    virtual std::vector<std::string> webFileFolders() { return installedWebFolders(executablePath()); }
    // A copy of the live whitelist text (the setting "Whitelist").
    virtual std::string whitelistText() = 0;
    // The same without waiting: nothing while another thread holds what
    // guards the setting (a change of settings under way). The listener,
    // which writes every reply, reads it so and keeps the list it has until
    // a later try; a host whose whitelistText never waits leaves this as is.
    virtual std::optional<std::string> tryWhitelistText() { return whitelistText(); }
    // End of a request that stored a value: refresh the widget states, copy the
    // parameters into the engine settings and apply them.
    virtual void applyStoredChanges(int instanceIndex) = 0;
    virtual void logWarning(const std::string& text) = 0;
    // The logger that tells the counts of repeated warnings held back when
    // their minute ends, at its stop, or when the server goes; without one a
    // count is told only by the next warning of its kind.
    virtual TarvoLogger::Logger* repeatLogger() { return nullptr; }

protected:
    ~WebServerHost() = default;
};
