#include "config/status_sink.h"

#include "config/instance_config.h"

StandaloneTarvocomStatus::StandaloneTarvocomStatus(TarvocomInstanceConfig& owner) : owner_(owner) {}

void StandaloneTarvocomStatus::setInputLevel(bool bad, float level)
{
    constexpr auto key = GuiMessageKey::InputLevel;
    // The percentages are computed in single precision, as the meter shows them.
    const double measured = level * 100.0f;
    if (bad && level >= 1.0f) {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Warning, key,
                                         "Input level too high! Measured {:.2f}%, decrease input gain with {:.2f}%.",
                                         measured, static_cast<double>((level - 1.0f) * 100.0f));
    } else if (bad) {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Warning, key,
                                         "Input level too low! Measured {:.2f}%, increase input gain with {:.2f}%.",
                                         measured, static_cast<double>((1.0f - level) * 100.0f));
    } else {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Ok, key, "Input level is now OK. Measured {:.2f}%",
                                         measured);
    }
}

void StandaloneTarvocomStatus::setGpsStamp(const GpsStampStatus& stamp)
{
    std::lock_guard lock(owner_.gpsStatusMutex);
    owner_.gpsStatus = stamp;
}
