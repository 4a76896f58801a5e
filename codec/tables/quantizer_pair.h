#pragma once

#include "codec/tables/quantizer.h"

#include <array>
#include <memory>

// The two shared quantisers of a codec: left channel, then right channel.
template <typename Sample>
using QuantizerPair = std::array<std::shared_ptr<Quantizer<Sample, 1>>, 2>;

// Drops the codec's ownership of both shared quantisers, the right one first;
// used when the codec's construction fails after the pair exists.
template <typename Sample>
void releaseQuantizerPair(QuantizerPair<Sample>& pair) noexcept
{
    pair[1].reset();
    pair[0].reset();
}
