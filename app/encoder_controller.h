#pragma once

#include "app/controller.h"
#include "app/engine_control.h"
#include "transport/trp_sender.h"

#include <functional>
#include <memory>

class BlockProcessor;
class SoundcardAudioSource;

// Makes the block pipeline that codes the source's blocks into the sender.
using BlockProcessorFactory =
    std::function<std::unique_ptr<BlockProcessor>(TarvocomInstanceConfig* config, TRPSender& sender)>;

// The one controller of the process: it owns the packet sender (with its send
// and destination threads), the block pipeline and the sound-card source, and
// starts and stops the source on its control thread.
class TarvocomStandaloneEncoderController final : public TarvocomStandaloneController, public EngineControl {
public:
    TarvocomStandaloneEncoderController(TarvocomInstanceConfig* config, const BlockProcessorFactory& makeProcessor);
    // Stops the control thread, then the source, then the sender's threads.
    ~TarvocomStandaloneEncoderController() override;

    void enable() override;
    void disable() override;

    void changeSoundcard(int32_t deviceIndex) override;
    void requestEnabled(bool on) override { requestEnabledState(on); }
    int32_t queueDestinationAdd(const std::string& host, const std::string& port,
                                const std::string& interfaceName) override;
    void queueDestinationErase(int32_t destinationId) override;

    TRPSender& sender() { return trpSender_; }
    bool hasSource() const { return source_ != nullptr; }

private:
    TRPSender trpSender_;
    std::unique_ptr<BlockProcessor> processor_;
    std::unique_ptr<SoundcardAudioSource> source_;
};
