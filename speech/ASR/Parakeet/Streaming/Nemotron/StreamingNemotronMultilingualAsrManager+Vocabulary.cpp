// Custom vocabulary of the multilingual recogniser: building the logit bias and choosing tokens.
#include <charconv>
#include <cstdio>

#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Manager = StreamingNemotronMultilingualAsrManager;
using Lock = StreamingOperationGate::Turn;

namespace {

std::string shortest(float v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    if (ec != std::errc()) return "0";
    std::string s(text, end);
    // Printed as a decimal: a whole number keeps its ".0".
    if (s.find_first_of(".e") == std::string::npos && s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

void Manager::setCustomVocabulary(const std::vector<CustomVocabularyTerm>& terms) {
    Lock l(impl_->gate);
    impl_->vocabularyTerms = terms;
    impl_->rebuildVocabularyBias();
}

bool Manager::hasVocabularyBias() const {
    Lock l(impl_->gate);
    return impl_->vocabularyBias.has_value();
}

bool Manager::vocabularyBiasPrefersLogits() const {
    Lock l(impl_->gate);
    return impl_->prefersLogits();
}

std::int64_t Manager::selectToken(const MultiArray& logits) {
    Lock l(impl_->gate);
    return impl_->selectToken(logits);
}

bool Manager::Impl::prefersLogits() const { return vocabularyBias && (decoderJoint || (decoder && joint)); }

void Manager::Impl::rebuildVocabularyBias() {
    if (vocabularyTerms.empty() || !tokenizer) {
        vocabularyBias.reset();
        return;
    }
    if (!decoderJointNoEncProj && decoderJointArgmax && !decoderJoint && !(decoder && joint)) {
        loadLogitsStepDecoderForVocabulary();
        if (!decoderJoint) {
            vocabularyBias.reset();
            logger.error(
                "Custom vocabulary requires a logits-producing step decoder, but only the fused-argmax "
                "(decoder_joint_argmax) asset is loaded. Vocabulary biasing is DISABLED. Ship the "
                "decoder_joint_noencproj or decoder_joint asset to enable it.");
            return;
        }
    }
    std::size_t heavy = 0;
    for (const auto& term : vocabularyTerms)
        if (term.weight && *term.weight > NemotronVocabularyBias::weightCeiling) ++heavy;
    if (heavy > 0)
        logger.warning("Custom vocabulary: " + std::to_string(heavy) + " term(s) with weight > " +
                       shortest(NemotronVocabularyBias::weightCeiling) + " use the " +
                       shortest(NemotronVocabularyBias::defaultBoost) +
                       " default instead (a weight that large is a CTC rescoring value, not a per-token logit bonus)");
    std::map<std::int64_t, std::string> pieces;
    for (const auto& [id, piece] : tokenizer->base().vocabulary())
        if (id >= 0 && id < config.vocabSize) pieces[id] = piece;
    vocabularyBias = NemotronVocabularyBias::make(vocabularyTerms, pieces, NemotronVocabularyBias::defaultBoost);
    if (!vocabularyBias) {
        logger.warning("Custom vocabulary: no usable terms after length/weight guards");
    } else if (!decoderJointNoEncProj && decoderJointArgmax) {
        logger.info(
            "Custom vocabulary active: preferring the logits-producing step decoder over the fused-argmax "
            "(decoder_joint_argmax) asset so emissions can be biased");
    }
}

void Manager::Impl::loadLogitsStepDecoderForVocabulary() {
    if (decoderJoint || !modelDirectory) return;
    std::error_code ec;
    if (!std::filesystem::exists(*modelDirectory / "decoder_joint.mlmodelc", ec) &&
        !std::filesystem::exists(*modelDirectory / "decoder_joint.mlpackage", ec))
        return;
    try {
        decoderJoint = platform::ml::Model::load(locate(*modelDirectory, "decoder_joint.mlmodelc", "decoder_joint.mlpackage"),
                                                 mlConfiguration);
        decoderJointPredictionOptions = makePredictionOptions(decoderJoint);
        logger.info(
            "Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes no logits, so biased "
            "decoding uses B1");
    } catch (const std::exception& e) {
        logger.warning("Custom vocabulary: failed to load decoder_joint from " + modelDirectory->string() + ": " + e.what());
    }
}

std::int64_t Manager::Impl::selectToken(const MultiArray& logits) {
    const std::int64_t count = logits.count();
    if (count == 0) return config.blankIdx;
    const bool dense32 = logits.isContiguous() && logits.dataType() == MultiArrayDataType::float32;
    const float* p = dense32 ? logits.dataAs<float>() : nullptr;
    const auto value = [&](std::int64_t i) { return p ? p[i] : static_cast<float>(logits[i]); };
    std::int64_t a = 0;
    float best = value(0);
    for (std::int64_t i = 1; i < count; ++i)
        if (const float v = value(i); v > best) best = v, a = i;
    return chooseBiased(a, value, count);
}

std::int64_t Manager::Impl::chooseBiased(std::int64_t a, const std::function<float(std::int64_t)>& value,
                                         std::int64_t count) {
    if (!vocabularyBias) return a;
    const auto& candidates = vocabularyBias->candidates();
    if (candidates.empty()) return a;
    float best = value(a);
    std::int64_t chosen = a;
    for (const auto& candidate : candidates) {
        if (candidate.tokenId < 0 || candidate.tokenId >= count) continue;
        const float score = value(candidate.tokenId) + candidate.boost;
        if (score > best) best = score, chosen = candidate.tokenId;
    }
    if (chosen != a && settings.biasLogEnabled) logBiasFlip(a, value(a), chosen, value(chosen));
    return chosen;
}

void Manager::Impl::logBiasFlip(std::int64_t a, float va, std::int64_t chosen, float vc) const {
    const auto piece = [&](std::int64_t id) -> std::string {
        if (!tokenizer) return "?";
        return tokenizer->rawToken(id).value_or("?");
    };
    const std::string from = a == config.blankIdx ? "<blank>" : piece(a);
    const std::string line = "bias-flip: '" + from + "'(" + shortest(va) + ") -> '" + piece(chosen) + "'(" + shortest(vc) + ")\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace ostrel
