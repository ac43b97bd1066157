#include <gtest/gtest.h>

#include <unordered_set>

#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingModelVariant.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"

using namespace ostrel;
namespace smv = ostrel::streamingModelVariant;
using V = StreamingModelVariant;
using F = smv::EngineFamily;

namespace {

struct Row {
    V variant;
    const char* raw;
    const char* name;
    F family;
    Repo repo;
};

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", F::parakeetEou, Repo::parakeetEou160},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", F::parakeetEou, Repo::parakeetEou320},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", F::parakeetEou, Repo::parakeetEou1280},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", F::nemotron, Repo::nemotronStreaming2240},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", F::nemotron, Repo::nemotronStreaming1120},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", F::nemotron, Repo::nemotronStreaming560},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", F::parakeetUnified,
         Repo::parakeetUnified},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", F::parakeetUnified,
         Repo::parakeetUnified},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", F::parakeetUnified,
         Repo::parakeetUnified},
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", F::parakeetUnified,
         Repo::parakeetUnified},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
         F::parakeetUnified, Repo::parakeetUnified},
    };
    return rows;
}

}  // namespace

TEST(StreamingModelVariantTest, TheElevenCasesInOrderWithTheirRows) {
    ASSERT_EQ(smv::allCases().size(), 11u);
    EXPECT_EQ(smv::allCases()[3], V::nemotron2240ms);
    for (std::size_t i = 0; i < table().size(); ++i) {
        const Row& r = table()[i];
        EXPECT_EQ(smv::allCases()[i], r.variant) << r.raw;
        EXPECT_EQ(smv::rawValue(r.variant), r.raw);
        EXPECT_EQ(smv::fromRawValue(r.raw), r.variant) << "round trip of " << r.raw;
        EXPECT_EQ(smv::displayName(r.variant), r.name);
        EXPECT_EQ(smv::engineFamily(r.variant), r.family) << r.raw;
        EXPECT_EQ(smv::repo(r.variant), r.repo) << r.raw;
        EXPECT_EQ(smv::eouChunkSize(r.variant).has_value(), r.family == F::parakeetEou) << r.raw;
        EXPECT_EQ(smv::nemotronChunkSize(r.variant).has_value(), r.family == F::nemotron) << r.raw;
        EXPECT_EQ(smv::unifiedConfig(r.variant).has_value(),
                  r.family == F::parakeetUnified && r.variant != V::parakeetUnifiedOffline15s)
            << r.raw;
    }
}

TEST(StreamingModelVariantTest, RawValuesMatchExactly) {
    for (const char* bad : {"Parakeet-eou-160ms", "parakeet-eou-160MS", "parakeet-eou-160", "", " parakeet-eou-160ms",
                            "nemotron", "parakeet-unified"})
        EXPECT_FALSE(smv::fromRawValue(bad).has_value()) << bad;
    EXPECT_EQ(smv::allEngineFamilies(), (std::vector<F>{F::parakeetEou, F::nemotron, F::parakeetUnified}));
    EXPECT_EQ(smv::rawValue(F::parakeetEou), "parakeet-eou");
    EXPECT_EQ(smv::rawValue(F::nemotron), "nemotron");
    EXPECT_EQ(smv::rawValue(F::parakeetUnified), "parakeet-unified");
    EXPECT_EQ(smv::engineFamilyFromRawValue("nemotron"), F::nemotron);
    EXPECT_FALSE(smv::engineFamilyFromRawValue("Nemotron").has_value());
    // Hashes are those of the raw texts.
    EXPECT_EQ(std::hash<V>()(V::nemotron560ms), std::hash<std::string>()("nemotron-560ms"));
    EXPECT_EQ(std::hash<F>()(F::parakeetEou), std::hash<std::string>()("parakeet-eou"));
    std::unordered_set<V> all(smv::allCases().begin(), smv::allCases().end());
    EXPECT_EQ(all.size(), 11u);
}

TEST(StreamingModelVariantTest, ChunkSizesAndUnifiedContexts) {
    EXPECT_EQ(smv::eouChunkSize(V::parakeetEou160ms), StreamingChunkSize::ms160);
    EXPECT_EQ(smv::eouChunkSize(V::parakeetEou320ms), StreamingChunkSize::ms320);
    EXPECT_EQ(smv::eouChunkSize(V::parakeetEou1280ms), StreamingChunkSize::ms1280);
    EXPECT_EQ(smv::nemotronChunkSize(V::nemotron2240ms), NemotronChunkSize::ms2240);
    EXPECT_EQ(smv::nemotronChunkSize(V::nemotron1120ms), NemotronChunkSize::ms1120);
    EXPECT_EQ(smv::nemotronChunkSize(V::nemotron560ms), NemotronChunkSize::ms560);
    struct Context {
        V variant;
        std::int64_t chunk, right, latency;
    };
    for (const Context c : {Context{V::parakeetUnified2080ms, 13, 13, 2080}, Context{V::parakeetUnified1120ms, 7, 7, 1120},
                            Context{V::parakeetUnified320ms, 2, 2, 320}, Context{V::parakeetUnified640ms, 7, 1, 640}}) {
        const auto config = smv::unifiedConfig(c.variant);
        ASSERT_TRUE(config);
        EXPECT_EQ(*config, UnifiedConfig(70, c.chunk, c.right, 16000, 1280, 128, 2, 640, 1024, 10)) << c.latency;
        EXPECT_EQ(config->latencyMs(), c.latency);
    }
}

TEST(StreamingModelVariantTest, EachVariantBuildsTheRecogniserItsRowNames) {
    platform::ml::ModelConfiguration given;
    given.computeUnits = platform::ml::ComputeUnits::cpuOnly;
    for (const Row& r : table()) {
        const auto m = smv::createManager(r.variant);
        ASSERT_TRUE(m) << r.raw;
        // The unified recognisers name themselves as their rows do (the others report what they loaded).
        if (r.family == F::parakeetUnified) {
            EXPECT_EQ(m->displayName(), r.name);
        }
        switch (r.family) {
            case F::parakeetEou: {
                const auto* eou = dynamic_cast<const StreamingEouAsrManager*>(m.get());
                ASSERT_NE(eou, nullptr) << r.raw;
                EXPECT_EQ(eou->chunkSize(), *smv::eouChunkSize(r.variant));
                EXPECT_EQ(eou->eouDebounceMs(), 1280) << "the same debounce at every chunk size";
                EXPECT_FALSE(eou->debugFeatures());
                break;
            }
            case F::nemotron: {
                const auto* nemotron = dynamic_cast<const StreamingNemotronAsrManager*>(m.get());
                ASSERT_NE(nemotron, nullptr) << r.raw;
                EXPECT_EQ(nemotron->requestedChunkSize(), smv::nemotronChunkSize(r.variant));
                break;
            }
            case F::parakeetUnified:
                if (r.variant == V::parakeetUnifiedOffline15s) {
                    const auto* offline = dynamic_cast<const UnifiedAsrManager*>(m.get());
                    ASSERT_NE(offline, nullptr);
                    EXPECT_EQ(offline->config(), UnifiedConfig::standard(70, 13, 13));
                    EXPECT_EQ(offline->encoderPrecision(), UnifiedEncoderPrecision::int8);
                } else {
                    const auto* streaming = dynamic_cast<const StreamingUnifiedAsrManager*>(m.get());
                    ASSERT_NE(streaming, nullptr) << r.raw;
                    EXPECT_EQ(streaming->config(), *smv::unifiedConfig(r.variant));
                    EXPECT_EQ(streaming->encoderPrecision(), UnifiedEncoderPrecision::int8);
                }
                break;
        }
        // A given configuration reaches the recogniser unchanged.
        const auto withConfiguration = smv::createManager(r.variant, given);
        platform::ml::ModelConfiguration got;
        if (const auto* u = dynamic_cast<const StreamingUnifiedAsrManager*>(withConfiguration.get())) got = u->mlConfiguration();
        if (const auto* o = dynamic_cast<const UnifiedAsrManager*>(withConfiguration.get())) got = o->mlConfiguration();
        if (const auto* n = dynamic_cast<const StreamingNemotronAsrManager*>(withConfiguration.get())) got = n->mlConfiguration();
        if (const auto* e = dynamic_cast<const StreamingEouAsrManager*>(withConfiguration.get())) got = e->configuration();
        EXPECT_EQ(got.computeUnits, platform::ml::ComputeUnits::cpuOnly) << r.raw;
    }
}
