#pragma once

// Graph pieces that make a scripted stand-in model notice a wrong input. Each check yields a float
// [1] "fault" that is 0 when the input is what a correctly wired caller hands over and 1 when it is
// not; the stand-ins add `kFaultShift` times the faults to the frame number (or the emission
// count) they look the next token up by, which moves the lookup past every script, to the blank.
// So a stale, dropped, swapped or mis-shaped input turns the scripted words into nothing.

#include <optional>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing::standin {

using platform::ml::testing::OnnxModelBuilder;

constexpr float kFaultShift = 1.0e6f;

// Every node and constant a piece adds is named from its output, so pieces never clash.
// `out` = the mean of every element of `in`, as a float [1].
void meanOf(OnnxModelBuilder& b, const std::string& in, const std::string& out);
// `out` = 1 when any element of `x` differs from `y` (broadcast) by more than `tolerance`.
void differs(OnnxModelBuilder& b, const std::string& x, const std::string& y, const std::string& out,
             float tolerance = 1.0e-3f);
// `out` = the size of axis `axis` of `in`, as a float [1].
void sizeOf(OnnxModelBuilder& b, const std::string& in, std::int64_t axis, const std::string& out);
// `out` = `in` cast to float.
void asFloat(OnnxModelBuilder& b, const std::string& in, const std::string& out);
// `out` = the sum of the faults (a float [1]), or 0 for none.
void anyOf(OnnxModelBuilder& b, const std::vector<std::string>& faults, const std::string& out);
// `out` = values[min(max(index, 0), last)] for a float index of any shape.
void tableAt(OnnxModelBuilder& b, const std::vector<float>& values, const std::string& index, const std::string& out);
// `out` = slice [start:end) of axis `axis` of `in`.
void sliceOf(OnnxModelBuilder& b, const std::string& in, std::int64_t axis, std::int64_t start, std::int64_t end,
             const std::string& out);
// `out` = `x` + kFaultShift * `fault`.
void shiftByFault(OnnxModelBuilder& b, const std::string& x, const std::string& fault, const std::string& out);
// `out` = 1 when the peak of `mel` stays below `threshold` (a quiet chunk), else 0.
void quietBelow(OnnxModelBuilder& b, const std::string& mel, float threshold, const std::string& out);

// Weights of the encoder channels: channel i of an encoder frame holds (i + 1) x its frame number,
// so a frame read across the wrong axis or a step built from one channel is noticed.
std::vector<float> channelWeights(int channels);

// Cache-carrying encoder. The chunk index k is the cache length less `lenBase`; every cache comes
// back with k + 1 in each element (the time cache also with the mean of the mel's last `melCacheFrames`
// columns, when the caller prepends those columns to the next chunk's mel), and each cache handed in
// must hold k, so a cache not carried, stale or swapped is a fault. Frame t of the chunk carries the
// stream frame number g = k * framesPerChunk + t, times (i + 1) in channel i. The frame count is
// `frames`, or ceil(length / 8) of the length input when `frames` is 0; a length other than the mel's
// frame count is a fault, and so is a quiet chunk when `quietThreshold` is set.
struct EncoderPlan {
    std::string lenInput;
    float lenBase = 0;
    int framesPerChunk = 2;
    int frames = 0;
    int width = 4;
    bool zero = false;
    std::string melInput, melLengthInput;
    std::vector<std::string> plainCaches;  // input -> output name pairs below
    std::vector<std::string> plainCacheOutputs;
    std::string timeCache, timeCacheOutput;  // the cache that also carries the mel's tail (English)
    int melCacheFrames = 0;
    int melCacheLead = 1;  // columns the chunk's own mel has beyond what the encoder is given
    std::optional<float> quietThreshold;
    std::string quietMel;  // the mel whose peak is tested; the whole mel input when empty
    std::vector<std::string> extraFaults;  // further fault inputs of the caller's, added in
    std::string extraShift;                // a float the caller adds to the frame numbers, when given
    std::string encodedName, lenOutput;    // also defined: "chunkIndex", "frameNumbers" [1, 1, frames]
};
void addCheckedEncoder(OnnxModelBuilder& b, const EncoderPlan& plan);

// The prediction network's state check: h counts the steps taken (every element), c holds twice
// that, the token fed is the last one emitted (`fed`, by emission count; no check when empty), and
// `lengthInput`, when given, is 1. Defines the emission count "emitted" [1, 1, 1] and "stateFault";
// h_out = h_in + 1, c_out = c_in + 2.
void addCheckedPredictor(OnnxModelBuilder& b, const std::string& tokenInput, const std::string& lengthInput,
                         const std::vector<float>& fed);

// The joint's view of an encoder step [1, D, 1]: its frame number (channel 0) and a fault when the
// channels do not hold (i + 1) x that number.
void addCheckedEncoderStep(OnnxModelBuilder& b, const std::string& step, int width, const std::string& frameOut,
                           const std::string& faultOut);

}  // namespace ostrel::testing::standin
