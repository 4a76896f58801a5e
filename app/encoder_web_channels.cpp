/*
 * Answers the web side from the model: key checks and destinations go to the encoder host, and
 * refreshStatus() is handed to channels_ as the callback that updates the read-outs. Applying
 * settings and refreshing the tree take the same mutex, so neither runs in the middle of the
 * other.
 */
#include "app/encoder_web_channels.h"

#include "app/model.h"
#include "config/gps_stamp_status.h"
#include "config/instance_config.h"
#include "params/param_tree.h"
#include "transport/stream_key.h"
#include "web/channels/status_readouts.h"

// The model, tree and mutex are kept by reference and must outlive this object.
EncoderWebChannels::EncoderWebChannels(ModelCommon& model, ParamTree& tree, std::mutex& applyMutex)
    : model_(model), tree_(tree), applyMutex_(applyMutex),
      channels_({model.encoderHost().waveHistory().get(), model.encoderHost().mpxHistory().get(), this,
                 [this] { refreshStatus(); }}),
      handlers_(&tree, channels_)
{
}

TarvocomInstanceConfig* EncoderWebChannels::instanceConfig() { return &model_.config(); }

std::string EncoderWebChannels::deriveStreamKey(const std::string& password)
{
    return deriveAuthenticationKey(password, &model_.config());
}

bool EncoderWebChannels::checkStreamKey(const char* key) { return model_.encoderHost().checkStreamKey(key); }

void EncoderWebChannels::applyRuntimeSettings()
{
    // The caller must not hold applyMutex_ already, as a std::mutex cannot be locked twice by one
    // thread.
    const std::lock_guard lock(applyMutex_);
    model_.applyRuntimeSettings();
}

std::span<AppliedDestination> EncoderWebChannels::appliedDestinations()
{
    return model_.encoderHost().appliedDestinations();
}

// The GPS thread writes its status under the configuration's mutex; the
// read-outs work on a copy so that the thread never waits for a reply.
void EncoderWebChannels::refreshStatus()
{
    GpsStampStatus gps;
    {
        TarvocomInstanceConfig& config = model_.config();
        const std::lock_guard lock(config.gpsStatusMutex);
        gps = config.gpsStatus;
    }
    // Taken only after the GPS mutex is released, so a long apply cannot hold up the GPS thread.
    const std::lock_guard lock(applyMutex_);
    tree_.refreshWidgetStates(model_);
    uptime_.refresh(tree_);
    refreshGpsReadouts(tree_, gps);
}
