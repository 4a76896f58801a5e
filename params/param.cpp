/*
 * Supplies the shared part of every parameter: its names and formats, its state flags and the
 * reporting of changes. A change is marked for all clients and, through markOwner, for the
 * application; each client later collects its marks with takeClientChanges. The virtual defaults
 * describe an entry without a value, and derived kinds replace what they need.
 */
#include "params/param.h"

#include "config/app_context.h"
#include "params/param_tree.h"

#include <cstring>

Param::Param(const ParamContext& context, int32_t id, ParamTypeCode typeCode, const ParamNames& names)
    : owner_(context.owner), buffers_(context.buffers), id_(id), typeCode_(typeCode)
{
    formatCount_ = names.formats.count;
    for (int i = 0; i < formatCount_; ++i) copyCut(formats_[i], names.formats.texts[i], kFormatTextSize - 2);
    shortKey_ = names.shortKey;
    sectionRecord_ = names.section;
    keyRecord_ = names.key;
    copyCut(sectionName_, sectionRecord_.name(), kNameSize - 1);
    copyCut(keyName_, keyRecord_.name(), kNameSize - 1);
}

void Param::restore(RestoreMode mode)
{
    if (restorable_.load()) setReason(static_cast<int32_t>(mode));
}

const char* Param::storageText(int32_t, std::span<char>) const { return nullptr; }

void Param::setFromText(int32_t, const char*) {}

bool Param::describeLimitedText(const char*, std::span<char>) const { return false; }

float Param::numericValue(int32_t) const { return -1.0f; }

int32_t Param::setNumericValue(int32_t, float) { return 0; }

const char* Param::valueText(std::span<char> out) const
{
    out[0] = '\0';
    return out.data();
}

const char* Param::displayText(int client, int formatIndex)
{
    char* out = clientBuffer(client);
    if (!out || !hasFormat(formatIndex)) return nullptr;
    // The format is copied as it stands, so a "%" in it is not interpreted.
    std::memcpy(out, formats_[formatIndex], kFormatTextSize);
    return out;
}

char* Param::clientBuffer(int client)
{
    if (!buffers_ || !ClientFlags::validSlot(client)) return nullptr;
    return buffers_->text[client];
}

void Param::markOwner()
{
    // Nothing is reported before the application is ready, for the id -1, or for an id the tree
    // does not find.
    if (!owner_ || !owner_->ready.load() || id_ == -1) return;
    const ParamTree* tree = owner_->paramTree.load();
    if (tree && tree->findById(id_)) owner_->changed.store(true);
}

void Param::markChanged()
{
    valueChanged_.markAll();
    markOwner();
    // Overwrites the reason, so a caller with another reason must set it after this call.
    setReason(ChangeReason::Setter);
}

void Param::setAvailable(bool v)
{
    if (available_.exchange(v) == v) return;
    markChanged();
    enabledChanged_.markAll();
    markOwner();
}

void Param::setShown(bool v)
{
    if (shown_.exchange(v) == v) return;
    shownChanged_.markAll();
    markOwner();
}

void Param::setEnabled(bool v)
{
    if (enabled_.exchange(v) != v) {
        enabledChanged_.markAll();
        markOwner();
    }
    // Runs even when the enabled state was already v, which brings a differing shown state back in
    // line.
    if (enabledSetsShown_.load()) setShown(v);
}

void Param::unlist()
{
    if (listed_.exchange(false)) markOwner();
}

bool Param::takeClientChanges(int client)
{
    // All four are taken before they are combined: a short-circuiting || would leave later marks
    // set, and the same change would be reported again.
    const bool value = takeDirty(client);
    const bool enabled = enabledChanged_.take(client);
    const bool shown = shownChanged_.take(client);
    const bool unshown = unshownChanges_.take(client);
    return value || enabled || shown || unshown;
}

void Param::setBoxSize(int32_t width, int32_t height)
{
    widthPercent_.store(width);
    heightPercent_.store(height);
}
