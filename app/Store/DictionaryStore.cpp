#include "app/Store/DictionaryStore.hpp"

#include "app/Store/JSONFile.hpp"
#include "app/Support/Log.hpp"
#include "app/Text/Vocabulary.hpp"

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace wendlow {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    int32_t start = 0, end = u.length();
    auto isSpace = [](UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029; };
    while (start < end && isSpace(u.char32At(start))) start += U16_LENGTH(u.char32At(start));
    while (end > start) {
        const UChar32 c = u.char32At(end - 1);
        if (!isSpace(c)) break;
        end -= U16_LENGTH(c);
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string nfc(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    std::string out;
    n->normalize(icu::UnicodeString::fromUTF8(s), status).toUTF8String(out);
    return U_SUCCESS(status) ? out : s;
}

}  // namespace

std::vector<std::string> DictionaryStore::loadTerms(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto json = nlohmann::json::parse(buffer.str(), nullptr, false);
    bool ok = json.is_array();
    std::vector<std::string> terms;
    if (ok)
        for (const auto& e : json) {
            if (!e.is_string()) {
                ok = false;
                break;
            }
            terms.push_back(e.get<std::string>());
        }
    if (ok) {
        // Both copies stay in the list; matching uses the first.
        for (const auto& v : Vocabulary::caseVariants(terms))
            Log::app.info("dictionary: \"%s\" is the same term as \"%s\"; using the first", v.term.c_str(),
                          v.first.c_str());
        return terms;
    }
    const fs::path aside = file.string() + ".unreadable";
    fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
    Log::app.error("dictionary file could not be read; kept a copy at %s", aside.c_str());
    return {};
}

bool DictionaryStore::add(const std::string& term) {
    const std::string t = trimmed(term);
    if (t.empty()) return false;
    const icu::UnicodeString ut = icu::UnicodeString::fromUTF8(t);
    for (const auto& existing : terms()) {
        if (icu::UnicodeString::fromUTF8(existing).caseCompare(ut, U_FOLD_CASE_DEFAULT) == 0) return false;
    }
    auto list = terms();
    list.push_back(t);
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale (no LANG set) collates by code point; use the root order there.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        collator->setStrength(icu::Collator::SECONDARY);  // case-insensitive, accents count
        std::stable_sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
            UErrorCode s = U_ZERO_ERROR;
            return collator->compareUTF8(a, b, s) == UCOL_LESS;
        });
    }
    terms_.set(std::move(list));
    save();
    return true;
}

void DictionaryStore::remove(const std::string& term) {
    auto list = terms();
    const std::string key = nfc(term);
    std::erase_if(list, [&](const std::string& t) { return nfc(t) == key; });
    terms_.set(std::move(list));
    save();
}

void DictionaryStore::clear() {
    terms_.set({});
    save();
}

void DictionaryStore::save() const { JSONFile::save(nlohmann::json(terms()), file_); }

}  // namespace wendlow
