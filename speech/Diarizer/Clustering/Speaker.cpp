#include "speech/Diarizer/Clustering/Speaker.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"

namespace ostrel {

namespace {

constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds

SpeakerDate now() { return std::chrono::system_clock::now(); }

// FNV-1a: a plain 64-bit hash of the id text.
std::uint64_t hashText(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

std::optional<std::int64_t> speakerNumber(const std::string& id) {
    std::size_t i = 0;
    if (!id.empty() && (id[0] == '+' || id[0] == '-')) i = 1;
    if (i >= id.size()) return std::nullopt;
    for (std::size_t k = i; k < id.size(); ++k)
        if (id[k] < '0' || id[k] > '9') return std::nullopt;
    std::int64_t value = 0;
    const char* begin = id.data() + (id[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, id.data() + id.size(), value);
    if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
    return value;
}

double referenceSeconds(SpeakerDate date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceEpoch;
}

SpeakerDate dateFromReferenceSeconds(double seconds) {
    return SpeakerDate(std::chrono::duration_cast<SpeakerDate::duration>(
        std::chrono::duration<double>(seconds + kReferenceEpoch)));
}

RawEmbedding::RawEmbedding(platform::Uuid id, const std::vector<float>& e, SpeakerDate t)
    : segmentId(id), embedding(VDSPOperations::l2Normalize(e)), timestamp(t) {}

SendableSpeaker::SendableSpeaker(std::int64_t id_, std::string name_, float duration_, std::vector<float> main,
                                 SpeakerDate created, SpeakerDate updated)
    : id(id_), name(std::move(name_)), duration(duration_), mainEmbedding(std::move(main)), createdAt(created),
      updatedAt(updated) {}

SendableSpeaker::SendableSpeaker(const Speaker& s)
    : id(0), name(s.name), duration(s.duration), mainEmbedding(s.currentEmbedding), createdAt(s.createdAt),
      updatedAt(s.updatedAt) {
    if (auto n = speakerNumber(s.id())) id = *n;
    // Clearing the top bit keeps the value non-negative without negating the smallest number.
    else id = static_cast<std::int64_t>(hashText(s.id()) & 0x7FFFFFFFFFFFFFFFull);
}

std::string SendableSpeaker::label() const { return name.empty() ? "Speaker #" + std::to_string(id) : name; }

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name_, const std::vector<float>& embedding,
                 float duration_, std::optional<SpeakerDate> created, std::optional<SpeakerDate> updated,
                 bool permanent)
    : currentEmbedding(VDSPOperations::l2Normalize(embedding)), duration(duration_), isPermanent(permanent),
      id_(id ? *id : platform::Uuid::random().string()) {
    name = name_ ? *name_ : id_;
    const SpeakerDate instant = now();
    createdAt = created ? *created : instant;
    updatedAt = updated ? *updated : instant;
}

void Speaker::addRawEmbedding(const RawEmbedding& raw) {
    if (!(VDSPOperations::sumOfSquares(raw.embedding) > 0.01f)) return;
    if (rawEmbeddings.size() >= maxRawEmbeddings) rawEmbeddings.erase(rawEmbeddings.begin());
    rawEmbeddings.push_back(raw);
    recalculateMainEmbedding();
}

void Speaker::recalculateMainEmbedding() {
    if (rawEmbeddings.empty() || rawEmbeddings.front().embedding.empty()) return;
    const std::size_t d = rawEmbeddings.front().embedding.size();
    std::vector<float> sum(d, 0.0f);
    float count = 0;
    for (const auto& r : rawEmbeddings) {
        if (r.embedding.size() != d) continue;
        for (std::size_t i = 0; i < d; ++i) sum.at(i) += r.embedding.at(i);
        count += 1;
    }
    for (float& x : sum) x /= count;
    currentEmbedding = VDSPOperations::l2Normalize(sum);
    updatedAt = now();
}

void Speaker::updateMainEmbedding(float addedDuration, const std::vector<float>& embedding, platform::Uuid segmentId,
                                  float alpha) {
    if (!(VDSPOperations::sumOfSquares(embedding) > 0.01f)) return;
    const std::vector<float> n = VDSPOperations::l2Normalize(embedding);
    addRawEmbedding(RawEmbedding(segmentId, n, now()));
    if (currentEmbedding.size() == n.size()) {
        std::vector<float> blended(n.size());
        for (std::size_t i = 0; i < n.size(); ++i) blended.at(i) = alpha * currentEmbedding.at(i) + (1 - alpha) * n.at(i);
        currentEmbedding = VDSPOperations::l2Normalize(blended);
    }
    duration += addedDuration;
    updatedAt = now();
    updateCount += 1;
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(platform::Uuid segmentId) {
    auto it = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                           [&](const RawEmbedding& r) { return r.segmentId == segmentId; });
    if (it == rawEmbeddings.end()) return std::nullopt;
    RawEmbedding removed = *it;
    rawEmbeddings.erase(it);
    recalculateMainEmbedding();
    return removed;
}

void Speaker::mergeWith(const Speaker& other, const std::optional<std::string>& keepName) {
    std::vector<RawEmbedding> all = rawEmbeddings;
    all.insert(all.end(), other.rawEmbeddings.begin(), other.rawEmbeddings.end());
    if (all.size() > maxRawEmbeddings) {
        std::stable_sort(all.begin(), all.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        all.erase(all.begin() + maxRawEmbeddings, all.end());
    }
    rawEmbeddings = std::move(all);
    duration += other.duration;
    if (keepName) name = *keepName;
    recalculateMainEmbedding();
    updatedAt = now();
    updateCount += other.updateCount;
}

namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

const json& key(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) throw std::invalid_argument(std::string("missing key \"") + name + "\"");
    return *it;
}

std::string text(const json& j, const char* name) {
    const json& v = key(j, name);
    if (!v.is_string()) throw std::invalid_argument(std::string("\"") + name + "\" is not a string");
    return v.get<std::string>();
}

double number(const json& j, const char* name) {
    const json& v = key(j, name);
    if (!v.is_number()) throw std::invalid_argument(std::string("\"") + name + "\" is not a number");
    return v.get<double>();
}

std::vector<float> floats(const json& j, const char* name) {
    const json& v = key(j, name);
    if (!v.is_array()) throw std::invalid_argument(std::string("\"") + name + "\" is not an array");
    std::vector<float> out;
    for (const auto& e : v) {
        if (!e.is_number()) throw std::invalid_argument(std::string("\"") + name + "\" holds a non-number");
        out.push_back(e.get<float>());
    }
    return out;
}

ojson rawToJSON(const RawEmbedding& r) {
    ojson j;
    j["segmentId"] = r.segmentId.string();
    j["embedding"] = r.embedding;
    j["timestamp"] = referenceSeconds(r.timestamp);
    return j;
}

}  // namespace

std::string Speaker::toJSON() const {
    ojson j;
    j["id"] = id_;
    j["name"] = name;
    j["currentEmbedding"] = currentEmbedding;
    j["duration"] = duration;
    j["createdAt"] = referenceSeconds(createdAt);
    j["updatedAt"] = referenceSeconds(updatedAt);
    j["updateCount"] = updateCount;
    j["rawEmbeddings"] = ojson::array();
    for (const auto& r : rawEmbeddings) j["rawEmbeddings"].push_back(rawToJSON(r));
    j["isPermanent"] = isPermanent;
    return j.dump();
}

Speaker Speaker::fromJSON(const std::string& textJSON) {
    json j;
    try {
        j = json::parse(textJSON);
    } catch (const json::exception& e) {
        throw std::invalid_argument(e.what());
    }
    if (!j.is_object()) throw std::invalid_argument("expected a JSON object");
    Speaker s(text(j, "id"), text(j, "name"), {});
    s.currentEmbedding = floats(j, "currentEmbedding");  // as stored, not normalised
    s.duration = static_cast<float>(number(j, "duration"));
    s.createdAt = dateFromReferenceSeconds(number(j, "createdAt"));
    s.updatedAt = dateFromReferenceSeconds(number(j, "updatedAt"));
    const json& count = key(j, "updateCount");
    if (!count.is_number_integer()) throw std::invalid_argument("\"updateCount\" is not an integer");
    s.updateCount = count.get<std::int64_t>();
    const json& raws = key(j, "rawEmbeddings");
    if (!raws.is_array()) throw std::invalid_argument("\"rawEmbeddings\" is not an array");
    for (const auto& r : raws) {
        if (!r.is_object()) throw std::invalid_argument("a raw embedding is not an object");
        const auto id = platform::Uuid::parse(text(r, "segmentId"));
        if (!id) throw std::invalid_argument("\"segmentId\" is not a UUID");
        RawEmbedding raw(*id, {}, dateFromReferenceSeconds(number(r, "timestamp")));
        raw.embedding = floats(r, "embedding");
        s.rawEmbeddings.push_back(std::move(raw));
    }
    const json& permanent = key(j, "isPermanent");
    if (!permanent.is_boolean()) throw std::invalid_argument("\"isPermanent\" is not a boolean");
    s.isPermanent = permanent.get<bool>();
    return s;
}

}  // namespace ostrel
