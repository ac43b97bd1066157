// The JSON export of a run's per-chunk embeddings and the clusters they were assigned to.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// JSON has no NaN or infinity: such a value is written as null, so one bad vector does
// not cost the whole export (or the diarization it belongs to).
nlohmann::ordered_json number(double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(); }

template <class T>
nlohmann::ordered_json numbers(const std::vector<T>& values) {
    auto array = nlohmann::ordered_json::array();
    for (T v : values) array.push_back(number(static_cast<double>(v)));
    return array;
}

std::string temporarySibling(const fs::path& target) {
    std::random_device rd;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", rd());
    return (target.parent_path() / ("." + target.filename().string() + suffix)).string();
}

}  // namespace

void OfflineDiarizerManager::exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                              const std::vector<std::int64_t>& assignments,
                                              const std::string& path) const {
    auto payload = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto& e = embeddings[i];
        nlohmann::ordered_json record;
        record["chunkIndex"] = e.chunkIndex;
        record["speakerIndex"] = e.speakerIndex;
        record["startFrame"] = e.startFrame;
        record["endFrame"] = e.endFrame;
        record["startTime"] = number(e.startTime);
        record["endTime"] = number(e.endTime);
        record["embedding256"] = numbers(e.embedding256);
        record["rho128"] = numbers(e.rho128);
        record["cluster"] = i < assignments.size() ? assignments[i] : std::int64_t{-1};
        payload.push_back(std::move(record));
    }
    const std::string text = payload.dump();

    // Written beside the target and renamed over it, so a reader never sees half a file and
    // a failed write leaves any older export as it was.
    const fs::path target(path);
    const std::string temporary = temporarySibling(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw OfflineDiarizationError::exportFailed("cannot write " + path);
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw OfflineDiarizationError::exportFailed("cannot write " + path + ": " + ec.message());
    }
    logger_.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path);
}

}  // namespace ostrel
