#pragma once

#include "app/controller.h"
#include "app/engine_control.h"
#include "codec/pipeline/block_pipeline.h"
#include "codec/pipeline/trp_packet_writer.h"
#include "transport/trp_sender.h"

#include <memory>

class SoundcardAudioSource;

// The one controller of the process: it owns the packet sender (with its send
// and destination threads), the block pipeline that codes each block into it
// and the sound-card source, and
// starts and stops the source on its control thread.
class TarvocomStandaloneEncoderController final : public TarvocomStandaloneController, public EngineControl {
public:
    explicit TarvocomStandaloneEncoderController(TarvocomInstanceConfig* config);
    // Stops the control thread, then the source, then the sender's threads.
    ~TarvocomStandaloneEncoderController() override;

    void setSoundcardFailureMode(int32_t mode) override;
    void enable() override;
    void disable() override;

    void changeSoundcard(int32_t deviceIndex, const std::string& deviceName) override;
    void requestEnabled(bool on) override { requestEnabledState(on); }
    int32_t queueDestinationAdd(const std::string& host, const std::string& port,
                                const std::string& interfaceName) override;
    void queueDestinationErase(int32_t destinationId) override;

    TRPSender& sender() { return trpSender_; }
    bool hasSource() const { return source_ != nullptr; }

private:
    // Torn down from the source to the sender: each part uses those declared before it.
    TRPSender trpSender_;
    TrpPacketWriter packetWriter_{trpSender_};
    std::unique_ptr<BlockPipeline> pipeline_;
    std::unique_ptr<SoundcardAudioSource> source_;
};
