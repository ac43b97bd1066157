#include "speech/Diarizer/Core/DiarizerTypes.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace ostrel {

using nlohmann::json;

TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId_, std::vector<float> embedding_, float start, float end,
                                         float quality)
    : id(platform::Uuid::random()),
      speakerId(std::move(speakerId_)),
      embedding(std::move(embedding_)),
      startTimeSeconds(start),
      endTimeSeconds(end),
      qualityScore(quality) {}

PipelineTimings::PipelineTimings(double compilation, double loading, double segmentation, double embedding,
                                 double clustering, double postProcessing)
    : modelCompilationSeconds(compilation),
      audioLoadingSeconds(loading),
      segmentationSeconds(segmentation),
      embeddingExtractionSeconds(embedding),
      speakerClusteringSeconds(clustering),
      postProcessingSeconds(postProcessing),
      totalInferenceSeconds(segmentation + embedding + clustering),
      totalProcessingSeconds(compilation + loading + segmentation + embedding + clustering + postProcessing) {}

namespace {

std::array<std::pair<const char*, double>, 6> stages(const PipelineTimings& t) {
    return {{{"Model Compilation", t.modelCompilationSeconds},
             {"Audio Loading", t.audioLoadingSeconds},
             {"Segmentation", t.segmentationSeconds},
             {"Embedding Extraction", t.embeddingExtractionSeconds},
             {"Speaker Clustering", t.speakerClusteringSeconds},
             {"Post Processing", t.postProcessingSeconds}}};
}

json parse(const std::string& text) {
    try {
        json j = json::parse(text);
        if (!j.is_object()) throw std::invalid_argument("expected a JSON object");
        return j;
    } catch (const json::exception& e) {
        throw std::invalid_argument(e.what());
    }
}

const json& key(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) throw std::invalid_argument(std::string("missing key \"") + name + "\"");
    return *it;
}

double number(const json& j, const char* name) {
    const json& v = key(j, name);
    if (!v.is_number()) throw std::invalid_argument(std::string("\"") + name + "\" is not a number");
    return v.get<double>();
}

std::int64_t integer(const json& j, const char* name) {
    const json& v = key(j, name);
    if (!v.is_number_integer()) throw std::invalid_argument(std::string("\"") + name + "\" is not an integer");
    return v.get<std::int64_t>();
}

template <class T>
std::vector<T> numbers(const json& j, const char* name) {
    const json& v = key(j, name);
    if (!v.is_array()) throw std::invalid_argument(std::string("\"") + name + "\" is not an array");
    std::vector<T> out;
    for (const auto& e : v) {
        if (!e.is_number()) throw std::invalid_argument(std::string("\"") + name + "\" holds a non-number");
        out.push_back(e.get<T>());
    }
    return out;
}

}  // namespace

std::map<std::string, double> PipelineTimings::stagePercentages() const {
    std::map<std::string, double> out;
    if (!(totalProcessingSeconds > 0)) return out;
    for (const auto& [name, seconds] : stages(*this)) out[name] = seconds / totalProcessingSeconds * 100.0;
    return out;
}

std::string PipelineTimings::bottleneckStage() const {
    const auto all = stages(*this);
    auto best = all[0];
    for (const auto& s : all)
        if (s.second > best.second) best = s;
    return best.first;
}

std::string PipelineTimings::toJSON() const {
    nlohmann::ordered_json j;
    j["modelCompilationSeconds"] = modelCompilationSeconds;
    j["audioLoadingSeconds"] = audioLoadingSeconds;
    j["segmentationSeconds"] = segmentationSeconds;
    j["embeddingExtractionSeconds"] = embeddingExtractionSeconds;
    j["speakerClusteringSeconds"] = speakerClusteringSeconds;
    j["postProcessingSeconds"] = postProcessingSeconds;
    j["totalInferenceSeconds"] = totalInferenceSeconds;
    j["totalProcessingSeconds"] = totalProcessingSeconds;
    return j.dump();
}

PipelineTimings PipelineTimings::fromJSON(const std::string& text) {
    const json j = parse(text);
    PipelineTimings t;
    t.modelCompilationSeconds = number(j, "modelCompilationSeconds");
    t.audioLoadingSeconds = number(j, "audioLoadingSeconds");
    t.segmentationSeconds = number(j, "segmentationSeconds");
    t.embeddingExtractionSeconds = number(j, "embeddingExtractionSeconds");
    t.speakerClusteringSeconds = number(j, "speakerClusteringSeconds");
    t.postProcessingSeconds = number(j, "postProcessingSeconds");
    t.totalInferenceSeconds = number(j, "totalInferenceSeconds");
    t.totalProcessingSeconds = number(j, "totalProcessingSeconds");
    return t;
}

std::string ChunkEmbedding::toJSON() const {
    nlohmann::ordered_json j;
    j["speakerId"] = speakerId;
    j["chunkIndex"] = chunkIndex;
    j["speakerIndex"] = speakerIndex;
    j["startTimeSeconds"] = startTimeSeconds;
    j["endTimeSeconds"] = endTimeSeconds;
    j["embedding256"] = embedding256;
    j["rho128"] = rho128;
    return j.dump();
}

ChunkEmbedding ChunkEmbedding::fromJSON(const std::string& text) {
    const json j = parse(text);
    ChunkEmbedding c;
    const json& id = key(j, "speakerId");
    if (!id.is_string()) throw std::invalid_argument("\"speakerId\" is not a string");
    c.speakerId = id.get<std::string>();
    c.chunkIndex = integer(j, "chunkIndex");
    c.speakerIndex = integer(j, "speakerIndex");
    c.startTimeSeconds = number(j, "startTimeSeconds");
    c.endTimeSeconds = number(j, "endTimeSeconds");
    c.embedding256 = numbers<float>(j, "embedding256");
    c.rho128 = numbers<double>(j, "rho128");
    return c;
}

}  // namespace ostrel
