#include "speech/TTS/StyleTTS2/StyleTTS2ModelStore.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/ml/Model.hpp"
#include "speech/ModelNames.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ResourceDownloader.hpp"

namespace fs = std::filesystem;
namespace ml = platform::ml;

namespace ostrel {

namespace {
namespace N = ModelNames::StyleTTS2;

struct DefaultModel {
    int slot;
    const std::string* file;
    ml::ComputeUnits units;  // when the setting is not cpuOnly
};

const std::vector<DefaultModel>& defaultModels() {
    static const std::vector<DefaultModel> models{
        {0, &N::textEncoderFile, ml::ComputeUnits::cpuOnly},
        {1, &N::bertFile, ml::ComputeUnits::all},
        {2, &N::refEncoderFile, ml::ComputeUnits::cpuAndGPU},
        {3, &N::fusedDiffusionSamplerFile, ml::ComputeUnits::all},
        {4, &N::durationPredictorFile, ml::ComputeUnits::cpuOnly},
        {5, &N::fusedF0nHarSourceFile, ml::ComputeUnits::cpuOnly},
        {6, &N::decoderPreFile, ml::ComputeUnits::cpuAndNeuralEngine},
        {7, &N::decoderUpsampleFile, ml::ComputeUnits::cpuOnly},
    };
    return models;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

StyleTTS2ModelStore::StyleTTS2ModelStore(std::optional<fs::path> directory, ml::ComputeUnits computeUnits)
    : directory_(std::move(directory)), computeUnits_(computeUnits) {}

ml::ComputeUnits StyleTTS2ModelStore::unitsFor(const std::string& fileName, ml::ComputeUnits setting) {
    if (setting == ml::ComputeUnits::cpuOnly) return ml::ComputeUnits::cpuOnly;
    for (const auto& m : defaultModels())
        if (*m.file == fileName) return m.units;
    return ml::ComputeUnits::all;  // the bucket bert and sampler models
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::loadModel(const fs::path& folder, const std::string& fileName,
                                                             ml::ComputeUnits units) const {
    const fs::path url = folder / fileName;
    if (!present(url)) throw StyleTTS2Error::modelFileNotFound(fileName);
    ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    try {
        return ml::Model::load(url, configuration);
    } catch (const std::exception& e) {
        throw StyleTTS2Error::corruptedModel(fileName, e.what());
    }
}

void StyleTTS2ModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (defaults_.count(Slot::textEncoder)) return;
    }
    const fs::path folder = StyleTTS2ResourceDownloader::ensureDefaultModels(directory_);
    {
        std::lock_guard lock(mutex_);
        repoDirectory_ = folder;
    }
    logger_.info("Loading StyleTTS2 CoreML models from " + folder.string() + "\u2026");
    const auto start = std::chrono::steady_clock::now();
    for (const auto& m : defaultModels()) {
        auto model = loadModel(folder, *m.file, unitsFor(*m.file, computeUnits_));
        {
            std::lock_guard lock(mutex_);
            defaults_[static_cast<Slot>(m.slot)] = std::move(model);
        }
        logger_.info("Loaded " + *m.file);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    logger_.info(std::string("StyleTTS2 default models loaded in ") + text + "s");
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::get(Slot slot) const {
    std::lock_guard lock(mutex_);
    auto it = defaults_.find(slot);
    if (it == defaults_.end() || !it->second) throw StyleTTS2Error::notInitialized();
    return it->second;
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::textEncoder() const { return get(Slot::textEncoder); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::bert() const { return get(Slot::bert); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::refEncoder() const { return get(Slot::refEncoder); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::fusedDiffusionSampler() const { return get(Slot::sampler); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::durationPredictor() const { return get(Slot::durationPredictor); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::fusedF0nHarSource() const { return get(Slot::f0nHarSource); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::decoderPre() const { return get(Slot::decoderPre); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::decoderUpsample() const { return get(Slot::decoderUpsample); }

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::bertModel(int tokenCount) { return bucketModel(tokenCount, false); }
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::samplerModel(int tokenCount) { return bucketModel(tokenCount, true); }

int StyleTTS2ModelStore::resolveBucket(int tokenCount) const {
    for (int size : StyleTTS2Constants::bucketTokenSizes)
        if (size >= tokenCount) return size;
    throw StyleTTS2Error::noBucketAvailable(tokenCount);
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::bucketModel(int tokenCount, bool sampler) {
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) return get(sampler ? Slot::sampler : Slot::bert);
    const int bucket = resolveBucket(tokenCount);
    fs::path folder;
    {
        std::lock_guard lock(mutex_);
        auto& map = sampler ? bucketSamplerModels_ : bucketBertModels_;
        if (auto it = map.find(bucket); it != map.end()) return it->second;
        if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
        folder = *repoDirectory_;
    }
    StyleTTS2ResourceDownloader::ensureBucket(bucket, folder);
    std::string fileName;
    switch (bucket) {
        case 64: fileName = sampler ? N::fusedDiffusionSamplerT64File : N::bertT64File; break;
        case 128: fileName = sampler ? N::fusedDiffusionSamplerT128File : N::bertT128File; break;
        case 256: fileName = sampler ? N::fusedDiffusionSamplerT256File : N::bertT256File; break;
        default: throw StyleTTS2Error::noBucketAvailable(tokenCount);
    }
    const auto units = computeUnits_ == ml::ComputeUnits::cpuOnly ? ml::ComputeUnits::cpuOnly : ml::ComputeUnits::all;
    auto model = loadModel(folder, fileName, units);
    logger_.info("Loaded " + fileName);
    std::lock_guard lock(mutex_);
    (sampler ? bucketSamplerModels_ : bucketBertModels_)[bucket] = model;
    return model;
}

fs::path StyleTTS2ModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
    return *repoDirectory_;
}

void StyleTTS2ModelStore::unload() {
    std::lock_guard lock(mutex_);
    defaults_.clear();
    bucketBertModels_.clear();
    bucketSamplerModels_.clear();
}

}  // namespace ostrel
