#pragma once

#include <optional>
#include <string>

namespace ostrel::PocketTtsSynthesizer {

// When a chunk's frame loop ends: at the frame cap of the chunk's text, or once the frames that
// follow the first end-of-speech logit above the threshold are produced. Every frame loop (the
// stream, a session's IO and state paths) asks this one rule, step by step.
class FrameRule {
public:
    // `textAsCut` is the chunk's text before normalisation (it sets the cap); `framesAfterEos` the
    // normalised text's pad count.
    FrameRule(const std::string& textAsCut, int framesAfterEos);

    // Takes the end-of-speech logit of step `step`; true when it is the first to exceed the
    // threshold (a NaN logit never does).
    bool detectsEndOfSpeech(int step, float eosLogit);
    // Whether step `step` ends the chunk before its frame (no noise drawn after it on the IO paths).
    bool endsBefore(int step) const;
    // Whether the frame of step `step` is the chunk's last by the cap.
    bool isLast(int step) const { return step + 1 == maxFrames_; }

    int maxFrames() const { return maxFrames_; }
    std::optional<int> eosStep() const { return eosStep_; }

private:
    int maxFrames_;
    int afterEos_;
    std::optional<int> eosStep_;
};

}  // namespace ostrel::PocketTtsSynthesizer
