#pragma once
// The chunk loop of the recognisers that cut fixed windows from the front of their sample
// buffer (end of utterance, English cache-aware): windows decoded one at a time, each window's
// callbacks called with the gate given up; finishing decodes every whole window still buffered
// and then the rest padded with zeros to one window, so no audio is lost.

#include <cstddef>
#include <optional>
#include <vector>

#include "speech/ASR/Parakeet/Streaming/StreamingOperationGate.hpp"

namespace ostrel::streamingFeed {

struct Window {
    std::vector<float> samples;
    std::size_t advance = 0;  // samples the window's commit takes off the buffer
};

// The first `size` samples, advancing by `advance`; none when fewer are buffered or size is 0.
std::optional<Window> wholeWindow(const std::vector<float>& buffer, std::size_t size, std::size_t advance);
// The first min(size, buffered) samples padded with zeros to `size`, advancing by all of them;
// none when nothing is buffered or size is 0.
std::optional<Window> paddedTail(const std::vector<float>& buffer, std::size_t size);
// Drops the first min(count, buffered) samples.
void consume(std::vector<float>& buffer, std::size_t count);

// Decodes the windows `next` hands out until it hands out none. `decode(window, callbacks)`
// commits a window (taking its samples off the buffer) and queues its callbacks. False when a
// reset or clean-up ran while callbacks were being called: the stream is gone, stop.
template <class Next, class Decode>
bool decodeWindows(StreamingOperationGate::Turn& turn, Next&& next, Decode&& decode) {
    while (auto window = next()) {
        PendingCallbacks callbacks;
        decode(*window, callbacks);
        if (!turn.runCallbacks(callbacks)) return false;
    }
    return true;
}

// Finishing: the whole windows, then the padded tail, whose callbacks are called before
// `takeResult()` (so they still see the running transcript). A finish called from one of the
// callbacks takes the result itself and this call then finds it taken: the text is handed out
// once. A reset or clean-up from a callback gives an empty result.
template <class Next, class Tail, class Decode, class TakeResult>
auto finishWindows(StreamingOperationGate::Turn& turn, Next&& next, Tail&& tail, Decode&& decode,
                   TakeResult&& takeResult) -> decltype(takeResult()) {
    if (!decodeWindows(turn, next, decode)) return {};
    PendingCallbacks callbacks;
    if (auto rest = tail()) decode(*rest, callbacks);
    if (!turn.runCallbacks(callbacks)) return {};
    return takeResult();
}

}  // namespace ostrel::streamingFeed
