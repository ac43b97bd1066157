#pragma once

#include "app/Support/AppResources.hpp"
#include "app/Text/Structure.hpp"
#include "app/Text/Vocabulary.hpp"
#include "platform/Error.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wendlow {

// Word packs: lists of terms (tool names, slang) that may replace words the recogniser
// was unsure of. The catalogue of built-in and imported packs, import and removal, the
// enabled set (preference "packs"), and the phonetic index that corrects words.
struct Packs {
    Packs() = delete;

    struct Pack {
        std::string id;  // the built-in id, or "import:" + name
        std::string name;
        std::filesystem::path url;
        int count = 0;
        bool builtIn = false;

        bool operator==(const Pack&) const = default;
    };

    // Where packs are found: the resource bundle of the built-in packs and the folder of
    // imported ones.
    struct Locations {
        std::optional<ResourceBundle> resources;
        std::filesystem::path folder;

        // The application's bundle and "Packs" in its data folder.
        static Locations standard();
    };

    enum class ImportFailure { createFolder, read, write };
    class ImportError : public platform::CaseError<ImportFailure> {
    public:
        using CaseError::CaseError;
    };

    // The terms of a pack file (one a line; blank lines and "#" lines skipped).
    static std::vector<std::string> terms(const std::filesystem::path& file);
    static std::vector<Pack> builtIn(const Locations& where = Locations::standard());
    static std::vector<Pack> imported(const Locations& where = Locations::standard());
    // Copies a UTF-8 text file into the packs folder as a pack and enables it; throws ImportError.
    static Pack importFile(const std::filesystem::path& file, const Locations& where = Locations::standard());
    static void remove(const Pack& pack, const Locations& where = Locations::standard());
    static void setEnabled(const Pack& pack, bool on, const Locations& where = Locations::standard());
    static std::vector<std::string> enabledIds();

    // The phonetic index of the enabled packs' terms. Built in the background, installed
    // as a whole, never changed afterwards.
    class Index {
    public:
        struct Entry {
            std::string term;
            std::string phon;
            std::string skel;
            int words = 1;
            std::string letters;  // Vocabulary::letters of the term
        };

        Index(const std::vector<std::string>& terms, const std::vector<std::string>& known);

        // The entries whose key length the similarity test can accept for `phon`.
        std::vector<const Entry*> candidates(const std::string& phon) const;

        std::unordered_map<std::string, std::vector<Entry>> buckets;
        int count = 0;
        int maxWords = 1;
        std::unordered_set<std::string> known;
        std::unordered_map<std::string, std::string> exact;

        // Starts a background build for `ids` (the "packs" preference when absent) and
        // returns at once. The build started last is the one left installed.
        static void warm(std::optional<std::vector<std::string>> ids = std::nullopt,
                         const Locations& where = Locations::standard());
        // Drops the installed index and starts a rebuild for the enabled packs.
        static void invalidate(const Locations& where = Locations::standard());
        static std::shared_ptr<const Index> installed();
        static void install(std::shared_ptr<const Index> index);
        // Builds the index for `ids` in the calling thread.
        static std::shared_ptr<const Index> build(const std::vector<std::string>& ids, const Locations& where);
        // Blocks until no build is running.
        static void waitForBuilds();
    };

    // Replaces runs of low-confidence words by the pack term they sound like.
    static std::vector<Structure::Word> correct(const std::vector<Structure::Word>& words,
                                                const std::vector<std::string>& dictionary);
    static std::vector<Structure::Word> correct(const std::vector<Structure::Word>& words,
                                                const std::vector<std::string>& dictionary, const Index& index);

    static std::string normalise(const std::string& s);
    // The lead, core and trail of one piece, as the user dictionary splits it.
    static Vocabulary::Word strip(const std::string& piece) { return Vocabulary::strip(piece); }
    static std::string letters(const std::string& s) { return Vocabulary::letters(s); }
};

}  // namespace wendlow
