#pragma once

#include "app/App/AppState.hpp"
#include "app/Engine/Transcript.hpp"

#include <functional>
#include <vector>

namespace wendlow {

// The controller's only way to the speech recogniser. Every member may be called from any
// thread; warm() and transcribe() block their caller until they are done.
class Transcriber {
public:
    // Called with each warm-up step, possibly from another thread.
    using Progress = std::function<void(const WarmProgress&)>;

    virtual ~Transcriber() = default;

    // Makes the recogniser ready (download, load, build). Throws the failure.
    virtual void warm(const Progress& progress) = 0;
    virtual bool isReady() = 0;
    // Mono 16 kHz samples to text with token timings. Throws when not ready or on a
    // recogniser error.
    virtual Transcript transcribe(const std::vector<float>& samples) = 0;
};

}  // namespace wendlow
