/*
 * Fills a parameter tree with nine sample widgets under fixed ids. They share one context built on
 * the tree's client buffers, and the tree takes ownership of each. The receiver block is filled
 * with made-up records before the last widget gets a pointer to it.
 */
#include "added_widgets.h"

#include "params/p_display_meters.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/p_wave.h"
#include "params/param_tree.h"
#include "params/recoded_param.h"

#include <memory>

namespace {

// One string serves as both the only format and the key, so changing a widget's text changes its
// key too.
ParamNames names(const char* format)
{
    ParamNames n;
    n.formats.set({format});
    n.key.set(format);
    return n;
}

const OptionEntry kChoices[] = {{0, "slow", "Slow"}, {1, "fast", "Fast"}, {2, "off", "Off"}};

} // namespace

void addFrontEndWidgets(ParamTree& tree, ReceiverStatusBlock& receiver)
{
    const ParamContext c{nullptr, &tree.clientBuffers()};
    // The 3 is the length of kChoices and must follow it when an entry is added or removed.
    const OptionTable choices{kChoices, 3};
    tree.addWidget(std::make_unique<RecodedParam<PInt>>(ParamTypeCode::Hex, c, 12901, 0, 0, 1, 2748,
                                                        names("Hex value|%d")));
    tree.addWidget(std::make_unique<RecodedParam<PEnum>>(ParamTypeCode::EnumList, c, 12902, choices, false, 64, 1,
                                                         names("Speed|%s")));
    tree.addWidget(std::make_unique<RecodedParam<PEnum>>(ParamTypeCode::EnumAction, c, 12903, choices, false, 64, 0,
                                                         names("Action|%s")));
    tree.addWidget(std::make_unique<RecodedParam<PString>>(ParamTypeCode::Text, c, 12904, 32, "Studio A", "",
                                                           names("Name|%s")));
    auto one = std::make_unique<PDisplayOne>(c, 12905, 60.0f, -1, names("Input level|"));
    auto two = std::make_unique<PDisplayTwo>(c, 12906, 60.0f, 1.0f / (60.0f * 2.3025851f), MeterColours{},
                                             names("Stereo level|"));
    // Levels are kept per client slot, so each slot is set, and this must happen before the moves
    // below leave both pointers null.
    for (int slot = 0; slot < kClientSlots; ++slot) {
        one->setLevels(slot, {.main = 0.5f, .extra = 0.25f});
        two->setLevels(slot, {.main = 0.5f}, {.main = 0.1f});
    }
    tree.addWidget(std::move(one));
    tree.addWidget(std::move(two));
    tree.addWidget(std::make_unique<PDisplayDbs>(c, 12907, 60.0f, 0.0f, names("Scale|")));
    tree.addWidget(std::make_unique<RecodedParam<PWave>>(ParamTypeCode::WaveRepeat, c, 12908, WaveSpec{},
                                                         names("Last scope|")));
    // The remainders vary the records: the first flag holds for every tenth i, the third for every
    // third, the last for 0, 50, 100 and 150. At i = 10 the first pair is true and 18000, as 10 %
    // 7 is 3.
    for (int32_t i = 0; i < 200; ++i)
        receiver.add({{i % 10 == 0, 6000 * (i % 7)}, {true, 6000 * 5}, {i % 3 == 0, 6000 * 2}, {i % 50 == 0, 1}});
    tree.addWidget(std::make_unique<PReceiverStatus>(c, 12909, &receiver, names("Receiver|")));
}
