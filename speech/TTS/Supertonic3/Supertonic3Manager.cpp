#include "speech/TTS/Supertonic3/Supertonic3Manager.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"
#include "speech/TTS/Supertonic3/Assets/Supertonic3ModelStore.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Preprocess/Supertonic3TextChunker.hpp"
#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3Synthesizer.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace fs = std::filesystem;
namespace ml = platform::ml;

namespace ostrel {

Supertonic3Manager::Supertonic3Manager(std::optional<fs::path> directory, ml::ComputeUnits computeUnits,
                                       Supertonic3VectorEstimator vectorEstimator)
    : directory_(std::move(directory)), computeUnits_(computeUnits), vectorEstimatorOption_(vectorEstimator),
      rng_(Supertonic3LatentSampler::systemRandom()) {}

Supertonic3Manager::~Supertonic3Manager() = default;

std::unique_ptr<Supertonic3Manager> Supertonic3Manager::downloadAndCreate(std::optional<fs::path> cacheDirectory,
                                                                          ml::ComputeUnits computeUnits,
                                                                          Supertonic3VectorEstimator vectorEstimator) {
    auto manager = std::make_unique<Supertonic3Manager>(std::move(cacheDirectory), computeUnits, vectorEstimator);
    manager->initialize();
    return manager;
}

bool Supertonic3Manager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return synthesizer_ != nullptr;
}

void Supertonic3Manager::setRandomSource(Supertonic3LatentSampler::UniformSource rng) {
    std::lock_guard lock(mutex_);
    rng_ = std::move(rng);
}

int Supertonic3Manager::sampleRate() const {
    std::lock_guard lock(mutex_);
    return store_ ? int(store_->config().ae.sampleRate) : Supertonic3Constants::sampleRate;
}

void Supertonic3Manager::initialize() {
    if (isAvailable()) return;
    auto store = std::make_shared<Supertonic3ModelStore>(directory_, computeUnits_, vectorEstimatorOption_);
    store->loadIfNeeded();
    const fs::path indexerFile = store->unicodeIndexerURL();
    std::vector<std::int64_t> indexer;
    try {
        std::ifstream in(indexerFile, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + indexerFile.string());
        std::ostringstream text;
        text << in.rdbuf();
        indexer = nlohmann::json::parse(text.str()).get<std::vector<std::int64_t>>();
    } catch (const std::exception& e) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(e.what());
    }
    std::lock_guard lock(mutex_);
    store_ = store;
    synthesizer_ = std::make_shared<const Supertonic3Synthesizer>(store, Supertonic3UnicodeProcessor(std::move(indexer)), rng_);
    logger_.info("Supertonic-3 ready (compute units: " + StyleTTS2Manager::computeUnitsName(computeUnits_) + ")");
}

Supertonic3Manager::Result Supertonic3Manager::synthesize(const std::string& text, const std::string& language,
                                                          const Supertonic3VoiceStyle& style, int totalSteps,
                                                          float speed, float silenceDuration) {
    std::shared_ptr<const Supertonic3Synthesizer> synthesizer;
    {
        std::lock_guard lock(mutex_);
        synthesizer = synthesizer_;
    }
    if (!synthesizer) throw Supertonic3Error::notInitialized();
    const auto chunks = Supertonic3TextChunker::chunk(text, Supertonic3Constants::maxChunkLength(language));
    if (chunks.empty()) throw Supertonic3Error::emptyText();
    const auto rate = synthesizer->store()->config().ae.sampleRate;
    const auto gap = static_cast<std::int64_t>(silenceDuration * static_cast<float>(rate));
    Result result;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto part = synthesizer->infer(chunks[i], language, style, totalSteps, speed);
        if (i == 0) {
            result.samples = std::move(part.samples);
            result.duration = part.duration;
            continue;
        }
        if (gap > 0) result.samples.insert(result.samples.end(), std::size_t(gap), 0.0f);
        result.samples.insert(result.samples.end(), part.samples.begin(), part.samples.end());
        result.duration = result.duration + (part.duration + silenceDuration);
    }
    return result;
}

void Supertonic3Manager::cleanup() {
    std::shared_ptr<Supertonic3ModelStore> store;
    {
        std::lock_guard lock(mutex_);
        store = store_;
    }
    if (store) store->unload();
    std::lock_guard lock(mutex_);
    store_.reset();
    synthesizer_.reset();
}

}  // namespace ostrel
