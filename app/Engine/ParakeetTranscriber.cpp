#include "app/Engine/ParakeetTranscriber.hpp"

#include "app/Engine/ControlPieces.hpp"

#include "app/Support/Log.hpp"

#include <string>
#include <utility>

namespace wendlow {

namespace {

long long wholeMilliseconds(platform::Duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

ParakeetTranscriber::ParakeetTranscriber(std::shared_ptr<ParakeetBackend> backend,
                                         std::shared_ptr<platform::Clock> clock)
    : backend_(std::move(backend)), clock_(std::move(clock)) {}

WarmProgress ParakeetTranscriber::map(const ostrel::DownloadProgress& p) {
    WarmProgress w;
    w.fraction = p.fractionCompleted;
    if (std::holds_alternative<ostrel::DownloadPhase::Listing>(p.phase.value)) w.phase = WarmProgress::Phase::checking;
    else if (std::holds_alternative<ostrel::DownloadPhase::Downloading>(p.phase.value))
        w.phase = WarmProgress::Phase::downloading;
    else w.phase = WarmProgress::Phase::compiling;
    return w;
}

bool ParakeetTranscriber::isReady() {
    std::lock_guard lock(mutex_);
    return manager_ != nullptr;
}

int ParakeetTranscriber::joinedWarmUps() const {
    std::lock_guard lock(mutex_);
    return joined_;
}

std::filesystem::path ParakeetTranscriber::cacheDirectory() const { return backend_->cacheDirectory(); }

bool ParakeetTranscriber::isDownloaded() const { return backend_->modelsExist(cacheDirectory()); }

void ParakeetTranscriber::warm(const Progress& progress) {
    std::unique_lock lock(mutex_);
    if (manager_) {
        lock.unlock();
        if (progress) progress({WarmProgress::Phase::ready, 1.0});
        return;
    }
    if (auto run = warming_) {
        ++joined_;
        cv_.wait(lock, [&] { return run->finished; });
        --joined_;
        if (run->error) std::rethrow_exception(run->error);
        return;
    }
    auto run = std::make_shared<WarmRun>();
    warming_ = run;
    lock.unlock();

    std::exception_ptr error;
    try {
        runWarmUp(progress);
    } catch (...) {
        error = std::current_exception();
    }

    lock.lock();
    run->finished = true;
    run->error = error;
    warming_.reset();
    cv_.notify_all();
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

void ParakeetTranscriber::runWarmUp(const Progress& progress) {
    const auto started = clock_->now();
    auto report = [&](WarmProgress w) {
        if (progress) progress(w);
    };
    const ParakeetBackend::Relay relay = [progress](const ostrel::DownloadProgress& p) {
        if (progress) progress(map(p));
    };
    report({WarmProgress::Phase::checking, 0.0});
    const auto folder = backend_->download(relay);
    auto models = backend_->load(folder, relay);
    report({WarmProgress::Phase::loading, 0.0});
    std::shared_ptr<Recogniser> manager = backend_->makeRecogniser(settings());
    manager->loadModels(std::move(models));
    {
        std::lock_guard lock(mutex_);
        manager_ = manager;
    }
    Log::timing("asr.warm", started, *clock_);
    Log::asr.info("Parakeet %s ready", version);
    Log::d([&] { return "parakeet ready in " + std::to_string(wholeMilliseconds(clock_->now() - started)) + " ms"; });
    report({WarmProgress::Phase::ready, 1.0});
}

Transcript ParakeetTranscriber::transcribe(const std::vector<float>& samples) {
    std::shared_ptr<Recogniser> manager;
    {
        std::lock_guard lock(mutex_);
        manager = manager_;
    }
    if (!manager) throw TranscriberError::notReady();
    const auto started = clock_->now();
    const int layers = manager->decoderLayerCount();
    auto state = manager->makeDecoderState(layers);
    // A state that cannot be made fails this dictation only; the recogniser stays ready.
    if (!state) throw platform::Error("Could not prepare the speech recogniser.");
    const RecognitionResult result = manager->transcribe(samples, *state);
    Log::timing("asr.transcribe", started, *clock_);
    Log::asr.debug("asr %.0fms audio \u2192 %.0fms, conf %f", result.duration * 1000, result.processingTime * 1000,
                   static_cast<double>(result.confidence));
    Transcript t;
    t.text = result.text;
    if (result.tokenTimings) {
        t.tokens.reserve(result.tokenTimings->size());
        for (const auto& tk : *result.tokenTimings) t.tokens.push_back({tk.token, tk.startTime, tk.endTime, tk.confidence});
    }
    return withoutControlPieces(std::move(t));
}

}  // namespace wendlow
