#include "app/Store/RecordingStore.hpp"

#include "app/Store/AacWriter.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Paths.hpp"
#include "platform/Paths.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace wendlow {

namespace fs = std::filesystem;

RecordingStore::RecordingStore(fs::path folder, fs::path dragFolder)
    : folder_(std::move(folder)), dragFolder_(std::move(dragFolder)) {}

RecordingStore& RecordingStore::standard() {
    static RecordingStore store(Paths::support() / "Recordings",
                                platform::cacheHome() / "Wendlow" / "Drag");
    return store;
}

void RecordingStore::ensureFolder() const {
    std::error_code ec;
    fs::create_directories(folder_, ec);
}

fs::path RecordingStore::location(const platform::Uuid& id) const { return folder_ / (id.string() + ".m4a"); }

std::optional<fs::path> RecordingStore::url(const platform::Uuid& id) const {
    const auto p = location(id);
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    return std::nullopt;
}

fs::path RecordingStore::save(const std::vector<float>& samples, const platform::Uuid& id) const {
    ensureFolder();
    const auto target = location(id);
    // Written beside the target and renamed into place when complete.
    const auto partial = folder_ / (id.string() + ".m4a.partial");
    try {
        writeAac(partial, samples, 16000, 32000);
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw AudioFileError("The recording could not be written.");
    }
    return target;
}

std::vector<float> RecordingStore::tightened(const std::vector<float>& samples, int sampleRate) {
    const std::size_t F = static_cast<std::size_t>(std::max(1, sampleRate / 50));
    if (samples.size() <= 10 * F) return samples;
    const std::size_t m = (samples.size() + F - 1) / F;
    std::vector<float> energy(m);
    for (std::size_t f = 0; f < m; ++f) {
        const std::size_t begin = f * F, end = std::min(samples.size(), begin + F);
        float sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum += samples[i] * samples[i];
        energy.at(f) = std::sqrt(sum / static_cast<float>(end - begin));
    }
    std::vector<float> sorted = energy;
    std::sort(sorted.begin(), sorted.end());
    const float p20 = sorted.at(m / 5), p80 = sorted.at(4 * m / 5);
    const float threshold = std::max(0.003f, std::min(4 * p20, p80 / 6));
    std::optional<std::size_t> first, last;
    for (std::size_t f = 0; f < m; ++f)
        if (energy[f] > threshold) {
            if (!first) first = f;
            last = f;
        }
    if (!first) return samples;
    const std::size_t spanBegin = *first >= 12 ? *first - 12 : 0;
    const std::size_t spanEnd = std::min(*last + 12, m - 1);
    const std::size_t K = (35 * F) / 2;
    auto frameRange = [&](std::size_t f) {
        return std::make_pair(f * F, std::min(samples.size(), f * F + F));
    };
    std::vector<float> out;
    out.reserve(samples.size());
    std::size_t f = spanBegin;
    while (f <= spanEnd) {
        if (energy.at(f) > threshold) {
            auto [b, e] = frameRange(f);
            out.insert(out.end(), samples.begin() + b, samples.begin() + e);
            ++f;
            continue;
        }
        std::size_t runEnd = f;
        while (runEnd <= spanEnd && !(energy.at(runEnd) > threshold)) ++runEnd;
        const std::size_t d = runEnd - f;
        const std::size_t b = frameRange(f).first, e = frameRange(runEnd - 1).second;
        if (d > 75 && e - b >= 2 * K) {
            out.insert(out.end(), samples.begin() + b, samples.begin() + b + K);
            out.insert(out.end(), samples.begin() + e - K, samples.begin() + e);
        } else {
            out.insert(out.end(), samples.begin() + b, samples.begin() + e);
        }
        f = runEnd;
    }
    return out;
}

std::string RecordingStore::fileName(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::vector<icu::UnicodeString> words;
    icu::UnicodeString current;
    auto endWord = [&] {
        if (!current.isEmpty()) words.push_back(current);
        current.remove();
    };
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            endWord();
            continue;
        }
        const int8_t type = u_charType(c);
        const bool letter = u_isalpha(c) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
                            type == U_ENCLOSING_MARK;
        const bool number = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (letter || number || c == '\'') current.append(c);
    }
    endWord();

    auto graphemes = [](const icu::UnicodeString& s) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return s.countChar32();
        it->setText(s);
        int n = 0;
        for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
        return n;
    };
    icu::UnicodeString name;
    int count = 0;
    for (const auto& w : words) {
        icu::UnicodeString candidate = name;
        if (!candidate.isEmpty()) candidate.append(u' ');
        candidate.append(w);
        if (graphemes(candidate) > 40) break;
        name = candidate;
        if (++count == 6) break;
    }
    if (name.isEmpty()) name = icu::UnicodeString::fromUTF8("Voice note");
    const UChar32 firstChar = name.char32At(0);
    icu::UnicodeString head(firstChar);
    head.toUpper(icu::Locale::getRoot());
    icu::UnicodeString result = head;
    result.append(name, U16_LENGTH(firstChar), name.length() - U16_LENGTH(firstChar));
    std::string out;
    result.toUTF8String(out);
    return out + ".m4a";
}

std::optional<fs::path> RecordingStore::dragLink(const fs::path& recording, const std::string& name) const {
    std::error_code ec;
    fs::create_directories(dragFolder_, ec);
    // Names come from dictated text: keep them a single component inside the drag folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    const fs::path dest = dragFolder_ / name;
    struct stat a {}, b {};
    if (::lstat(dest.c_str(), &a) == 0) {
        if (::stat(recording.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) return dest;
        fs::remove(dest, ec);
    }
    fs::create_hard_link(recording, dest, ec);
    if (!ec) return dest;
    ec.clear();
    fs::copy_file(recording, dest, fs::copy_options::overwrite_existing, ec);
    if (!ec) return dest;
    return std::nullopt;
}

void RecordingStore::cleanDragLinks() const {
    std::error_code ec;
    fs::remove_all(dragFolder_, ec);
}

void RecordingStore::prune(long days) const { prune(days, std::chrono::system_clock::now()); }

void RecordingStore::prune(long days, std::chrono::system_clock::time_point now) const {
    if (days < 1) return;
    const auto cutoff = now - std::chrono::seconds(days * 86400);
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) return;
    long count = 0;
    for (const auto& entry : it) {
        if (entry.path().extension() != ".m4a") continue;
        // Recordings are written once and never modified, so their modification time is
        // their creation time (Linux file systems cannot report a birth time everywhere).
        std::error_code timeError;
        const auto written = fs::last_write_time(entry.path(), timeError);
        if (timeError) continue;
        const auto created = std::chrono::system_clock::now() +
                             std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 written - fs::file_time_type::clock::now());
        if (created < cutoff) {
            std::error_code rm;
            if (fs::remove(entry.path(), rm)) ++count;
        }
    }
    if (count > 0)
        Log::app.info("pruned %ld recordings older than %ld days", count, days);
}

void RecordingStore::deleteAll() const {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_, ec);
}

std::int64_t RecordingStore::totalBytes() const {
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) return 0;
    std::int64_t total = 0;
    for (const auto& entry : it) {
        std::error_code sizeError;
        const auto size = entry.is_regular_file(sizeError) ? entry.file_size(sizeError) : 0;
        if (!sizeError) total += static_cast<std::int64_t>(size);
    }
    return total;
}

}  // namespace wendlow
