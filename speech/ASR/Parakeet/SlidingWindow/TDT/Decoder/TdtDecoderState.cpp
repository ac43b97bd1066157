#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderState.hpp"

#include <cstdio>
#include <cstdlib>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
void zero(MultiArray& a) {
    for (std::int64_t i = 0; i < a.count(); ++i) a.setValue(i, 0.0);
}
}  // namespace

TdtDecoderState::TdtDecoderState(int decoderLayers) {
    const std::vector<std::int64_t> shape{decoderLayers, 1, hiddenWidth};
    hiddenState = ANEMemoryUtils::createAlignedArray(shape, MultiArrayDataType::float32, true);
    cellState = ANEMemoryUtils::createAlignedArray(shape, MultiArrayDataType::float32, true);
    zero(*hiddenState);
    zero(*cellState);
}

TdtDecoderState TdtDecoderState::make(int decoderLayers) {
    try {
        return TdtDecoderState(decoderLayers);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Fatal error: Failed to allocate decoder state: %s\n", e.what());
        std::abort();
    }
}

void TdtDecoderState::reset() {
    zero(*hiddenState);
    zero(*cellState);
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

void TdtDecoderState::update(const platform::ml::FeatureProvider& result) {
    if (auto h = result.featureValue("h_out"); h && h->multiArrayValue()) hiddenState = h->multiArrayValue();
    if (auto c = result.featureValue("c_out"); c && c->multiArrayValue()) cellState = c->multiArrayValue();
}

int TdtDurationMapping::mapDurationBin(int index, const std::vector<int>& durationBins) {
    if (index < 0 || index >= static_cast<int>(durationBins.size()))
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(index));
    return durationBins[static_cast<std::size_t>(index)];
}

}  // namespace ostrel
