#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBertTokenizer.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPolyphoneCatalog.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// Picks the reading of polyphonic characters in context with the g2pW classifier: the
// sentence is tokenized once, the model runs once per decidable target, and only the
// character's own readings compete. Holds no mutable state; calls may overlap.
class MandarinG2pwModel {
public:
    enum class InferenceErrorCase { missingOutput, shapeMismatch };
    class InferenceError : public platform::CaseError<InferenceErrorCase> {
    public:
        InferenceError(InferenceErrorCase c, const std::string& description) : CaseError(c, description) {}
    };

    MandarinG2pwModel(std::shared_ptr<platform::ml::Model> model, MandarinBertTokenizer tokenizer,
                      MandarinPolyphoneCatalog catalog, int maxLength);

    // Target index -> chosen reading (with tone marks); undecidable targets are absent.
    // Any model failure throws and discards what was gathered.
    std::map<int, std::string> disambiguate(const std::vector<std::string>& chars, const std::vector<int>& targets) const;

    const MandarinBertTokenizer& tokenizer() const { return tokenizer_; }
    const MandarinPolyphoneCatalog& catalog() const { return catalog_; }
    int maxLength() const { return maxLength_; }

private:
    std::vector<float> runOne(const std::vector<std::int32_t>& inputIds, const std::vector<std::int32_t>& attentionMask,
                              const std::vector<std::int32_t>& tokenTypeIds, std::int32_t targetPosition) const;

    std::shared_ptr<platform::ml::Model> model_;
    MandarinBertTokenizer tokenizer_;
    MandarinPolyphoneCatalog catalog_;
    int maxLength_;
};

}  // namespace ostrel
