/*
 * Puts the program in the desktop's notification area by answering StatusNotifierItem and dbusmenu
 * requests on the session bus. The constructor registers both objects and the bus name, announces
 * the item, then starts a thread whose loop dispatches requests to the static callbacks; those
 * that need the object get it back through self. Clicks go on to TrayCommands, on that same
 * thread. makeTrayHost falls back to the log-only tray when the bus cannot be opened or the
 * registration fails.
 */
#include "app/tray/status_notifier_item.h"

#include "app/tray/headless_tray.h"
#include "app/tray/tray_commands.h"
#include "logging/logger.h"
#include "platform/error_text.h"
#include "platform/thread.h"

#include <cstring>
#include <iterator>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

using TarvoLogger::LogLevel;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// A tenth of a second: the longest that serve waits on a quiet bus before it looks at stop_ and
// reaps ended programs again.
constexpr uint64_t kPollMicroseconds = 100000;

struct TextProperty {
    const char* name;
    const char* value;
};
constexpr TextProperty kItemTexts[] = {
    {"Category", "ApplicationStatus"}, {"Id", "tarvocom"}, {"Title", "Tarvocom"}, {"Status", "Active"},
    {"IconName", ""},
};
constexpr TextProperty kMenuTexts[] = {{"TextDirection", "ltr"}, {"Status", "normal"}};

// Null for a name not in the table, which the property callbacks take as the sign to try their
// other cases.
const char* textOf(const TextProperty* table, std::size_t count, const char* name)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].value;
    return nullptr;
}

// The dbusmenu id of a menu position: the command id, or for a separator its position + 1.
int32_t menuIdAt(std::size_t position)
{
    const int32_t id = kTrayMenu[position].id;
    // The + 1 keeps a separator off id 0, which onGetLayout gives the root: one at position 2 gets
    // 3. When the menu is reordered, no command id may equal a separator's position + 1.
    return id != 0 ? id : static_cast<int32_t>(position) + 1;
}

// Writes one child of the root as a variant holding its id, its properties and its own children.
// Each step runs only if the one before it succeeded, so r ends as the first error.
int appendItem(sd_bus_message* reply, std::size_t position)
{
    const TrayMenuItem& item = kTrayMenu[position];
    int r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(reply, "i", menuIdAt(position));
    if (r >= 0) {
        // The number after the signature counts the dictionary entries that follow, each a key,
        // the type of its value and the value; it must change with them.
        r = item.id != 0 ? sd_bus_message_append(reply, "a{sv}", 2, "label", "s", item.label, "enabled", "b", 1)
                         : sd_bus_message_append(reply, "a{sv}", 1, "type", "s", "separator");
    }
    if (r >= 0) r = sd_bus_message_append(reply, "av", 0);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

} // namespace

const sd_bus_vtable* StatusNotifierItem::itemVtable()
{
    // Static because sd-bus keeps a pointer to the table for as long as the object is registered.
    // The offset 0 means that the property callbacks get the registered pointer, this, unchanged.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ItemIsMenu", "b", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Menu", "o", onItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("Activate", "ii", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", onIgnoredCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ContextMenu", "ii", "", onIgnoredCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", onIgnoredCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

const sd_bus_vtable* StatusNotifierItem::menuVtable()
{
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Version", "u", onMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("TextDirection", "s", onMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", onMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "as", onMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Event", "isvu", "", onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

StatusNotifierItem::StatusNotifierItem(sd_bus* bus, TrayCommands& commands, TarvoLogger::Logger& logger)
    : bus_(bus), commands_(commands), logger_(logger),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1")
{
    // The objects come before the name, so that whoever sees the name can already query them. With
    // flags 0 a name that is already owned is an error, not a place in a queue.
    ok_ = sd_bus_add_object_vtable(bus_, &itemSlot_, kItemPath, kItemInterface, itemVtable(), this) >= 0 &&
          sd_bus_add_object_vtable(bus_, &menuSlot_, kMenuPath, kMenuInterface, menuVtable(), this) >= 0 &&
          sd_bus_request_name(bus_, busName_.c_str(), 0) >= 0;
    if (!ok_) return;
    announce();
    // Started after announce, whose blocking call uses the same connection: a bus connection must
    // not be used by two threads at once.
    thread_ = platform::startThread({"Tray icon", platform::kPriorityLowest, 0}, [this] { serve(); });
}

StatusNotifierItem::~StatusNotifierItem()
{
    stop_ = true;
    // The thread uses the bus and this object, so it must have ended before anything below is
    // released.
    if (thread_.joinable()) thread_.join();
    // The name is the last step of the registration, so ok_ means that it was obtained.
    if (ok_) sd_bus_release_name(bus_, busName_.c_str());
    sd_bus_slot_unref(menuSlot_);
    sd_bus_slot_unref(itemSlot_);
    sd_bus_flush_close_unref(bus_);
}

// Tells the desktop's watcher about the item; without one the item stays on
// the bus for a watcher that starts later to find.
void StatusNotifierItem::announce()
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, nullptr, "s",
                           busName_.c_str()) < 0) {
        logger_.log(1, LogLevel::Info, "No notification area on the session bus ({}); {}",
                    error.message ? error.message : "no watcher", commands_.webInterfaceNote());
    }
    sd_bus_error_free(&error);
}

void StatusNotifierItem::serve()
{
    // Set before the first sd_bus_process, which runs the callbacks on this thread, so
    // appendIconPixmap reads the image without a lock.
    image_ = TrayIconImage(TrayIconImage::kRunningColours);
    sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewIcon", "");
    while (!stop_) {
        int r;
        do {
            // A positive result means that there may be more to do, so the queue is drained before
            // the wait. Testing stop_ here too keeps steady traffic from holding up the
            // destructor.
            r = sd_bus_process(bus_, nullptr);
        } while (r > 0 && !stop_);
        if (r < 0) {
            logger_.log(1, LogLevel::Warning, "Notification area: the session bus failed: {}", platform::errorText(-r));
            return;
        }
        sd_bus_wait(bus_, kPollMicroseconds);
        commands_.reapEndedPrograms();
    }
}

// Answers with an array of one image: width, height and the pixels as ARGB bytes, highest byte
// first.
int StatusNotifierItem::appendIconPixmap(sd_bus_message* reply) const
{
    const auto bytes = image_.argbBigEndian();
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", TrayIconImage::kSize, TrayIconImage::kSize);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int StatusNotifierItem::onItemProperty(sd_bus*, const char*, const char*, const char* property,
                                       sd_bus_message* reply, void* self, sd_bus_error*)
{
    const auto* item = static_cast<const StatusNotifierItem*>(self);
    if (const char* text = textOf(kItemTexts, std::size(kItemTexts), property))
        return sd_bus_message_append(reply, "s", text);
    if (std::strcmp(property, "IconPixmap") == 0) return item->appendIconPixmap(reply);
    // The fields are an icon name, an array of images (the 0 is its length), the title and the
    // text.
    if (std::strcmp(property, "ToolTip") == 0) return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, kTrayToolTip, "");
    if (std::strcmp(property, "ItemIsMenu") == 0) return sd_bus_message_append(reply, "b", 0);
    // Reached by elimination for Menu alone. A property added to itemVtable needs its own case
    // above, or it is answered with an object path.
    return sd_bus_message_append(reply, "o", kMenuPath);
}

int StatusNotifierItem::onMenuProperty(sd_bus*, const char*, const char*, const char* property,
                                       sd_bus_message* reply, void*, sd_bus_error*)
{
    if (const char* text = textOf(kMenuTexts, std::size(kMenuTexts), property))
        return sd_bus_message_append(reply, "s", text);
    if (std::strcmp(property, "Version") == 0) return sd_bus_message_append(reply, "u", 3u);
    // What is left is IconThemePath, answered with an empty array.
    return sd_bus_message_append(reply, "as", 0);
}

int StatusNotifierItem::onActivate(sd_bus_message* message, void* self, sd_bus_error*)
{
    // Runs on the bus thread before the reply, so a slow command delays every other request.
    static_cast<StatusNotifierItem*>(self)->commands_.activate();
    return sd_bus_reply_method_return(message, "");
}

// An empty reply lets the caller's method call succeed although nothing is done.
int StatusNotifierItem::onIgnoredCall(sd_bus_message* message, void*, sd_bus_error*)
{
    return sd_bus_reply_method_return(message, "");
}

// The whole menu at every request: the root and its seven entries.
int StatusNotifierItem::onGetLayout(sd_bus_message* message, void*, sd_bus_error*)
{
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(message, &reply);
    // The layout's revision, the same at each request. A menu that changed while running would
    // need a higher one and a LayoutUpdated signal.
    if (r >= 0) r = sd_bus_message_append(reply, "u", 1u);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(reply, "ia{sv}", 0, 1, "children-display", "s", "submenu");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
    for (std::size_t i = 0; r >= 0 && i < std::size(kTrayMenu); ++i) r = appendItem(reply, i);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    // With a null bus, the message goes out on the connection it was made for.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    // Sending takes its own reference, so this one is dropped on success and failure alike; null
    // is accepted when no reply was made.
    sd_bus_message_unref(reply);
    return r;
}

int StatusNotifierItem::onEvent(sd_bus_message* message, void* self, sd_bus_error*)
{
    int32_t id = 0;
    const char* event = nullptr;
    // Only the id and the event name are read of the four arguments. The name points into the
    // message and is valid only as long as the message is.
    int r = sd_bus_message_read(message, "is", &id, &event);
    if (r < 0) return r;
    if (std::strcmp(event, "clicked") == 0) static_cast<StatusNotifierItem*>(self)->commands_.run(id);
    return sd_bus_reply_method_return(message, "");
}

int StatusNotifierItem::onAboutToShow(sd_bus_message* message, void*, sd_bus_error*)
{
    // False tells the desktop that the layout it has needs no new fetch.
    return sd_bus_reply_method_return(message, "b", 0);
}

std::unique_ptr<TrayHost> makeTrayHost(TrayCommands& commands, TarvoLogger::Logger& logger)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) >= 0) {
        // The item takes over the connection: its destructor closes it, also when ok() is false
        // and the item is dropped here.
        auto item = std::make_unique<StatusNotifierItem>(bus, commands, logger);
        if (item->ok()) return item;
    }
    return std::make_unique<HeadlessTray>(commands.webInterfaceNote(), logger);
}
