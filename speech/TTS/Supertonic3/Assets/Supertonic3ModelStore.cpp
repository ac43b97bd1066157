#include "speech/TTS/Supertonic3/Assets/Supertonic3ModelStore.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/ml/Model.hpp"
#include "speech/ModelNames.hpp"
#include "speech/TTS/Supertonic3/Assets/Supertonic3ResourceDownloader.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace fs = std::filesystem;
namespace ml = platform::ml;

namespace ostrel {

namespace N = ModelNames::Supertonic3;

Supertonic3ModelStore::Supertonic3ModelStore(std::optional<fs::path> directory, ml::ComputeUnits computeUnits,
                                             Supertonic3VectorEstimator vectorEstimator)
    : directory_(std::move(directory)), computeUnits_(computeUnits), veOption_(vectorEstimator) {}

ml::ComputeUnits Supertonic3ModelStore::estimatorUnits(const Supertonic3VectorEstimator& ve, ml::ComputeUnits setting) {
    using K = Supertonic3VectorEstimator::Kind;
    if (ve.kind == K::fp16Dynamic || setting == ml::ComputeUnits::cpuOnly) return setting;
    return ve.kind == K::dynamic ? ml::ComputeUnits::cpuAndGPU : ml::ComputeUnits::cpuAndNeuralEngine;
}

Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::loadModel(const fs::path& repoDir, const std::string& fileName,
                                                                 ml::ComputeUnits units) const {
    const fs::path url = repoDir / fileName;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(url, ec))) throw Supertonic3Error::modelFileNotFound(fileName);
    ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    ModelPtr model;
    try {
        model = ml::Model::load(url, configuration);
    } catch (const std::exception& e) {
        throw Supertonic3Error::corruptedModel(fileName, e.what());
    }
    logger_.info("Loaded " + fileName);
    return model;
}

void Supertonic3ModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (textEncoderModel_) return;
    }
    const fs::path folder = Supertonic3ResourceDownloader::ensureModels(directory_, veOption_.downloadVariant());
    {
        std::lock_guard lock(mutex_);
        repoDirectory_ = folder;
    }
    const fs::path configFile = folder / N::configFile;
    std::error_code ec;
    if (fs::exists(configFile, ec)) {
        std::optional<Supertonic3Config> decoded;
        try {
            std::ifstream in(configFile, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            decoded = Supertonic3Config::decode(text.str());
        } catch (const Supertonic3Config::InvalidValue& e) {
            throw Supertonic3Error::configLoadFailed(configFile.string() + ": " + e.what());
        } catch (const std::exception& e) {
            logger_.warning(std::string("Failed to decode tts.json (") + e.what() + "); using compile-time defaults");
        }
        // A file that decodes names the model's own sizes: a value that cannot size the latent is an
        // error, not a reason to run the model on the defaults.
        if (decoded) {
            if (const auto problem = decoded->problem())
                throw Supertonic3Error::configLoadFailed(configFile.string() + ": " + *problem);
            std::lock_guard lock(mutex_);
            config_ = *decoded;
        }
    }
    logger_.info("Loading Supertonic-3 CoreML models from " + folder.string() + "\u2026");
    const auto start = std::chrono::steady_clock::now();
    const std::pair<const std::string*, ModelPtr Supertonic3ModelStore::*> shared[] = {
        {&N::textEncoderFile, &Supertonic3ModelStore::textEncoderModel_},
        {&N::durationPredictorFile, &Supertonic3ModelStore::durationPredictorModel_},
        {&N::vocoderFile, &Supertonic3ModelStore::vocoderModel_},
    };
    for (const auto& [file, field] : shared) {
        auto model = loadModel(folder, *file, computeUnits_);
        std::lock_guard lock(mutex_);
        this->*field = std::move(model);
    }
    using K = Supertonic3VectorEstimator::Kind;
    if (veOption_.kind != K::aneBucketed) {
        const std::string file = veOption_.kind == K::dynamic
                                     ? N::vectorEstimatorFile(supertonic3::rawValue(veOption_.quantization), std::nullopt)
                                     : N::vectorEstimatorFileName;
        auto model = loadModel(folder, file, estimatorUnits(veOption_, computeUnits_));
        std::lock_guard lock(mutex_);
        vectorEstimatorModel_ = std::move(model);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    logger_.info(std::string("Supertonic-3 models loaded in ") + text + "s");
}

Supertonic3Config Supertonic3ModelStore::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::get(const ModelPtr Supertonic3ModelStore::*field) const {
    std::lock_guard lock(mutex_);
    if (!(this->*field)) throw Supertonic3Error::notInitialized();
    return this->*field;
}

Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::textEncoder() const { return get(&Supertonic3ModelStore::textEncoderModel_); }
Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::durationPredictor() const {
    return get(&Supertonic3ModelStore::durationPredictorModel_);
}
Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::vocoder() const { return get(&Supertonic3ModelStore::vocoderModel_); }

Supertonic3ModelStore::Estimator Supertonic3ModelStore::vectorEstimator(int latentLength) {
    using K = Supertonic3VectorEstimator::Kind;
    if (veOption_.kind != K::aneBucketed) return {get(&Supertonic3ModelStore::vectorEstimatorModel_), latentLength};
    int bucket = 0;
    for (int b : N::aneBuckets)
        if (b >= latentLength) {
            bucket = b;
            break;
        }
    if (bucket == 0)
        throw Supertonic3Error::inferenceFailed("vector_estimator", "latent length " + std::to_string(latentLength) +
                                                                        " exceeds largest ANE bucket " +
                                                                        std::to_string(N::aneBuckets.back()) +
                                                                        "; use a dynamic VectorEstimator");
    // Loading under the lock: two calls needing the same new bucket load it once.
    std::lock_guard lock(mutex_);
    if (auto it = bucketModels_.find(bucket); it != bucketModels_.end()) return {it->second, bucket};
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    auto model = loadModel(*repoDirectory_, N::vectorEstimatorFile(supertonic3::rawValue(veOption_.quantization), bucket),
                           estimatorUnits(veOption_, computeUnits_));
    bucketModels_[bucket] = model;
    return {model, bucket};
}

fs::path Supertonic3ModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    return *repoDirectory_;
}

fs::path Supertonic3ModelStore::unicodeIndexerURL() const { return repoDir() / N::unicodeIndexerFile; }

void Supertonic3ModelStore::unload() {
    std::lock_guard lock(mutex_);
    textEncoderModel_.reset();
    durationPredictorModel_.reset();
    vocoderModel_.reset();
    vectorEstimatorModel_.reset();
    bucketModels_.clear();
}

}  // namespace ostrel
