#pragma once

#include "app/tray/tray_host.h"
#include "app/tray/tray_icon_image.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>

// The icon as a StatusNotifierItem on the session bus, with its menu as a
// dbusmenu: registered under "org.kde.StatusNotifierItem-<pid>-1", announced
// to the desktop's watcher when there is one, served by a thread of its own
// that turns the icon to its running colours once it runs.
class StatusNotifierItem final : public TrayHost, NonCopyable {
public:
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    // Takes over the connection; throws nothing, check ok().
    StatusNotifierItem(sd_bus* bus, TrayCommands& commands, TarvoLogger::Logger& logger);
    ~StatusNotifierItem() override;

    bool ok() const { return ok_; }
    const std::string& busName() const { return busName_; }

private:
    static int onItemProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                              sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onMenuProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                              sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onActivate(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onIgnoredCall(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onGetLayout(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onEvent(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onAboutToShow(sd_bus_message* message, void* self, sd_bus_error* error);

    static const sd_bus_vtable* itemVtable();
    static const sd_bus_vtable* menuVtable();
    int appendIconPixmap(sd_bus_message* reply) const;
    void announce();
    void serve();

    sd_bus* bus_;
    TrayCommands& commands_;
    TarvoLogger::Logger& logger_;
    sd_bus_slot* itemSlot_ = nullptr;
    sd_bus_slot* menuSlot_ = nullptr;
    std::string busName_;
    TrayIconImage image_{TrayIconImage::kStartColours};
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
