/*
 * Formats the latest unknown id into a fixed buffer and counts the reports; one mutex guards both,
 * so readers get consistent copies.
 */
#include "web/channels/unknown_widget_report.h"

#include <cstdio>

void UnknownWidgetReport::report(int32_t id)
{
    std::lock_guard lock(mutex_);
    std::snprintf(text_, sizeof text_, "HttpServer: Got unknown widget ID: %d", id);
    ++count_;
}

std::string UnknownWidgetReport::text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

uint32_t UnknownWidgetReport::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}
