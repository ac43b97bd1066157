#pragma once

// Scripted model sets of the unified family. The encoder numbers its output frames (channel i
// of frame t holds (i + 1) x t, or x t modulo `framePeriod`) and reports ceil(mel_length / 8)
// valid frames; the prediction network counts the tokens it has consumed in its state
// (h_out = h_in + 1, c_out = c_in + 2) and hands on (count + 1, last token); the joint decision
// looks its token up by (frame number, key), where the key is either the number of tokens
// emitted since the last decoder reset or the last token. So a test says which tokens which
// encoder frames of a window emit. A state whose h and c disagree, a target length other than 1,
// a token fed that is not the last one emitted (when keyed by emissions) or an encoder step that
// is not one whole frame moves the lookup past the script, to the blank. So does a "mel_length"
// that disagrees with the mel (a column from it on that is not padding, or a last valid column
// that is, in a window that is not zeros throughout).
//
// With `listensToMel` the encoder also hears its mel: encoder frame t's loudness is the mean of
// its valid mel columns among 8t to 8t + 7, over every bin, and a frame in the lower half of the
// range of loudness of the window's valid frames is moved past the script (all of them when that
// range is under 0.5, as in silence or in a window that is noise throughout). The features are
// normalised per bin over the window, so a test feeds audio that is partly silence and partly
// noise (`partlySilentAudio`): in a window that holds both, the noisy frames are loud and the
// silent ones quiet, also those just beside a noisy stretch. Zeros, another window's mel, or
// frames off by one then emit other tokens.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedEncoderPrecision.hpp"

namespace ostrel::testing {

struct ScriptedEmission {
    int frame;  // the encoder's frame number within the window
    int token;  // an id of 2000 or more makes that joint call fail
    float prob = 0.9f;
};

struct UnifiedModelSetOptions {
    UnifiedConfig config = UnifiedConfig::standard(70, 13, 13);
    bool offline = false;  // the offline encoder (240,000-sample windows) instead of the streaming one
    UnifiedEncoderPrecision precision = UnifiedEncoderPrecision::int8;
    // Keyed by emissions: the n-th token since the last decoder reset is emitted at its frame.
    std::vector<ScriptedEmission> emissions;
    // Keyed by the last token instead (when not empty): (frame, previous token or -1 for any) ->
    // token. A fresh decoder's previous token is the blank.
    std::map<std::pair<int, int>, ScriptedEmission> transitions;
    int framePeriod = 0;  // > 0: frames numbered modulo this
    bool listensToMel = false;  // quiet frames of the mel emit nothing
    int encoderWidth = 4;
    bool withEncoderLength = true;
    bool withTokenProb = true;
    bool withDecoderState = true;  // false: no "h_out"
    std::map<int, std::string> vocabulary;  // empty: sampleStreamingVocabulary()
};

// The encoder file (streaming for the config's context, or offline), the prediction network,
// the joint decision and "vocab.json" in `folder`.
void writeUnifiedModelSet(const std::filesystem::path& folder, const UnifiedModelSetOptions& options);

// Mel frames the encoder sees: windowSamples / 160 + 1.
int unifiedMelFrames(const UnifiedModelSetOptions& options);

// Encoder frames [first, end) of 1,280 samples (stream frames from sample 0).
struct FrameSpan {
    int first;
    int end;
};
// `samples` of silence with a fixed pseudo-random noise (amplitude 0.1) over the `loud` frames.
std::vector<float> partlySilentAudio(std::size_t samples, const std::vector<FrameSpan>& loud);

}  // namespace ostrel::testing
