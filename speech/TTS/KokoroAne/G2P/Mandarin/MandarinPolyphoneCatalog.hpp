#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

// The polyphone model's output classes (sorted readings, bopomofo with tone marks) and, for
// each polyphonic character, the readings it may take; read from "POLYPHONIC_CHARS.txt".
class MandarinPolyphoneCatalog {
public:
    class LoadError : public platform::Error {
    public:
        explicit LoadError(const std::string& detail)
            : platform::Error("POLYPHONIC_CHARS.txt parse error: " + detail), detail_(detail) {}
        const std::string& detail() const { return detail_; }

    private:
        std::string detail_;
    };

    MandarinPolyphoneCatalog() = default;
    explicit MandarinPolyphoneCatalog(const std::string& text);
    static MandarinPolyphoneCatalog load(const std::filesystem::path& file);

    const std::vector<int>* candidates(const std::string& character) const;
    std::optional<std::string> bopomofo(int label) const;
    std::optional<std::string> bopomofoDigitForm(int label) const;
    // ㄒㄧㄥˊ -> ㄒㄧㄥ2; an unmarked reading gets 1.
    static std::string toneDigitForm(const std::string& reading);

    const std::vector<std::string>& chars() const { return chars_; }
    const std::vector<std::string>& labels() const { return labels_; }
    const std::unordered_map<std::string, std::vector<int>>& candidatesByChar() const { return candidatesByChar_; }
    const std::unordered_map<std::string, int>& charIndex() const { return charIndex_; }

private:
    std::vector<std::string> chars_;
    std::vector<std::string> labels_;
    std::unordered_map<std::string, std::vector<int>> candidatesByChar_;
    std::unordered_map<std::string, int> charIndex_;
};

}  // namespace ostrel
