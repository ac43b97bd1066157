#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Error.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel {

// A metadata object that lacks a key or holds a value of the wrong kind.
class LSEENDMetadataDecodingError : public platform::Error {
public:
    explicit LSEENDMetadataDecodingError(const std::string& what) : Error(what) {}
};

// The geometry an LS-EEND model file carries in its "config" metadata entry.
struct LSEENDMetadata {
    std::int64_t chunkSize = 0;
    float frameDurationSeconds = 0;
    std::int64_t maxSpeakers = 0;
    std::int64_t sampleRate = 0;
    std::int64_t maxNspks = 0;
    std::int64_t hopLength = 0;
    std::int64_t winLength = 0;
    std::int64_t nMels = 0;
    std::int64_t contextSize = 0;
    std::int64_t subsampling = 0;
    std::int64_t convDelay = 0;
    std::int64_t nUnits = 0;
    std::int64_t nHeads = 0;
    std::int64_t encNLayers = 0;
    std::int64_t decNLayers = 0;
    std::int64_t convKernelSize = 0;

    // Mel frames in one model input.
    std::int64_t melFrames() const { return (chunkSize - 1) * subsampling + 2 * contextSize + 1; }
    // The smallest power of two not below winLength.
    std::int64_t nFFT() const;
    std::int64_t headDim() const { return nHeads ? nUnits / nHeads : 0; }

    // Keys in snake case (chunk_size) or camel case (chunkSize); all sixteen are required.
    // Throws LSEENDMetadataDecodingError; a geometry that cannot form state shapes (sizes below
    // zero, no heads) is refused the same way.
    static LSEENDMetadata fromJSON(const std::string& json);
    std::string toJSON() const;
};

// The six recurrent state arrays of an LS-EEND model (shared references: copying this record
// shares them; copy() makes independent storage).
struct LSEENDState {
    std::shared_ptr<platform::ml::MultiArray> encRetKv, encRetScale, encConvCache, cnnWindow, decRetKv, decRetScale;

    LSEENDState() = default;
    LSEENDState(std::shared_ptr<platform::ml::MultiArray> encRetKv, std::shared_ptr<platform::ml::MultiArray> encRetScale,
                std::shared_ptr<platform::ml::MultiArray> encConvCache, std::shared_ptr<platform::ml::MultiArray> cnnWindow,
                std::shared_ptr<platform::ml::MultiArray> decRetKv, std::shared_ptr<platform::ml::MultiArray> decRetScale);
    // All zero, 64-byte aligned.
    static LSEENDState make(const LSEENDMetadata& metadata);

    void reset();
    LSEENDState copy() const;
    void copy(LSEENDState& to) const;
};

}  // namespace ostrel
