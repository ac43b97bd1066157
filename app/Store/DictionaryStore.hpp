#pragma once

#include "platform/Signal.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace wendlow {

// The user's dictionary: a sorted list of unique terms, saved as "dictionary.json" after
// every change. Main thread only.
class DictionaryStore {
public:
    explicit DictionaryStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the terms of a dictionary file exactly as stored. A missing file gives an
    // empty list. A file that exists but cannot be decoded also gives an empty list; it
    // is first copied aside as "<file>.unreadable" (and logged) so the next edit, which
    // rewrites the file, cannot destroy the user's words.
    static std::vector<std::string> loadTerms(const std::filesystem::path& file);

    const std::vector<std::string>& terms() const { return terms_.get(); }
    // Replaces the list without saving (start-up).
    void setTerms(std::vector<std::string> t) { terms_.set(std::move(t)); }
    platform::Subscription subscribe(std::function<void(const std::vector<std::string>&)> f) {
        return terms_.subscribe(std::move(f));
    }

    // Trims; refuses empty terms and terms already stored in any letter case.
    bool add(const std::string& term);
    void remove(const std::string& term);
    void clear();

    const std::filesystem::path& file() const { return file_; }

private:
    void save() const;
    std::filesystem::path file_;
    platform::Observable<std::vector<std::string>> terms_;
};

}  // namespace wendlow
