#include "FstFixtures.hpp"

#include "fst/Embedded.hpp"
#include "fst/Loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace lexnorm::fst {
namespace {

using testing::GrammarBuilder;
using testing::VectorFile;
using testing::gzip;
using testing::u8;

Grammar twoStates() {
    GrammarBuilder b;
    const int s0 = b.state();
    const int s1 = b.state(0.0f);
    b.arc(s0, 'a', 'b', 0.5f, s1);
    b.arc(s0, 'c', 0, -1.0f, s0);
    return b.build();
}

TEST(FstLoader, ReadsStatesArcsAndFinalWeights) {
    const std::string file = VectorFile::of(twoStates());
    const std::string packed = gzip(file);
    const Grammar g = load_gz(u8(packed), packed.size());
    ASSERT_EQ(g.states.size(), 2u);
    EXPECT_EQ(g.start, 0);
    EXPECT_EQ(g.properties, 3u);
    EXPECT_FALSE(g.isFinal(0));  // stored as positive infinity
    EXPECT_TRUE(g.isFinal(1));   // stored as 0
    EXPECT_EQ(g.states[1].final, 0.0f);
    ASSERT_EQ(g.states[0].arcCount, 2u);
    EXPECT_EQ(g.arcsBegin(0)[0].ilabel, 'a');
    EXPECT_EQ(g.arcsBegin(0)[1].weight, -1.0f);
    EXPECT_EQ(g.arcsBegin(0)[1].next, 0);
}

TEST(FstLoader, NoStartStateIsKept) {
    Grammar g = twoStates();
    g.start = -1;
    const std::optional<Grammar> back = parseVector(VectorFile::of(g));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, -1);
}

// twoStates() with an input symbol table of `count` announced entries (flag bit 0 set) after
// its header, holding the symbols <eps> and a when `withSymbols`.
std::string withInputSymbols(int64_t count, bool withSymbols) {
    std::string file = VectorFile::of(twoStates());
    const size_t flagsAt = 4 + 4 + 6 + 4 + 8 + 4;
    const int32_t flags = 1;
    std::memcpy(file.data() + flagsAt, &flags, 4);
    VectorFile table;
    table.put(int32_t{2125658996});
    table.putString("bytes");
    table.put(int64_t{2});
    table.put(count);
    if (withSymbols) {
        table.putString("<eps>");
        table.put(int64_t{0});
        table.putString("a");
        table.put(int64_t{97});
    }
    const size_t headerEnd = flagsAt + 4 + 8 + 8 + 8 + 8;
    file.insert(headerEnd, table.bytes);
    return file;
}

TEST(FstLoader, SkipsAnnouncedSymbolTables) {
    const std::optional<Grammar> g = parseVector(withInputSymbols(2, true));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->states.size(), 2u);
    EXPECT_TRUE(parseVector(withInputSymbols(0, false)));
    // A table that announces a negative number of symbols is no table.
    EXPECT_FALSE(parseVector(withInputSymbols(-1, false)));
}

TEST(FstLoader, RejectsFilesThatAreNotStandardVectorFiles) {
    const Grammar g = twoStates();
    const std::string good = VectorFile::of(g);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"wrong magic", VectorFile::of(g, "vector", "standard", 2, 0x12345678)},
        {"const transducer", VectorFile::of(g, "const")},
        {"log arcs", VectorFile::of(g, "vector", "log")},
        {"version 1", VectorFile::of(g, "vector", "standard", 1)},
        {"truncated arc", good.substr(0, good.size() - 3)},
        {"truncated header", good.substr(0, 20)},
        {"cut inside the flags", good.substr(0, 32)},
        {"cut inside the arc count of the header", good.substr(0, 60)},
        {"header without states", good.substr(0, 66)},
        {"empty", ""},
    };
    for (const Case& c : cases) EXPECT_FALSE(parseVector(c.file)) << c.what;
}

// twoStates() with `tables` symbol tables of two symbols after its header and `flags` announcing them.
std::string withSymbolTables(int32_t flags, int tables) {
    std::string file = VectorFile::of(twoStates());
    const size_t flagsAt = 4 + 4 + 6 + 4 + 8 + 4;
    std::memcpy(file.data() + flagsAt, &flags, 4);
    VectorFile table;
    for (int t = 0; t < tables; ++t) {
        table.put(int32_t{2125658996});
        table.putString(t == 0 ? "in" : "out");
        table.put(int64_t{2});
        table.put(int64_t{2});
        table.putString("<eps>");
        table.put(int64_t{0});
        table.putString("b");
        table.put(int64_t{98});
    }
    file.insert(flagsAt + 4 + 8 + 8 + 8 + 8, table.bytes);
    return file;
}

TEST(FstLoader, SkipsAnOutputSymbolTableAndBoth) {
    for (const auto& [flags, tables] : {std::pair{2, 1}, std::pair{3, 2}}) {
        const std::optional<Grammar> g = parseVector(withSymbolTables(flags, tables));
        ASSERT_TRUE(g) << "flags " << flags;
        ASSERT_EQ(g->states.size(), 2u);
        ASSERT_EQ(g->states[0].arcCount, 2u);
        EXPECT_EQ(g->arcsBegin(0)->ilabel, 'a');
        EXPECT_EQ(g->arcsBegin(0)->next, 1);
        EXPECT_TRUE(g->isFinal(1));
    }
    // A table that announces two symbols and holds none is cut short.
    EXPECT_FALSE(parseVector(withInputSymbols(2, false)));
}

// Files that end inside a string: its length announces more bytes than are left.
TEST(FstLoader, RejectsAStringThatRunsPastTheEndOfTheFile) {
    const std::string good = VectorFile::of(twoStates());
    const size_t flagsAt = 4 + 4 + 6 + 4 + 8 + 4;
    std::string header = good.substr(0, flagsAt + 4 + 8 + 8 + 8 + 8);
    const int32_t inputSymbols = 1;
    std::memcpy(header.data() + flagsAt, &inputSymbols, 4);
    // A length field followed by fewer bytes than it announces, and the end.
    auto cutString = [](int32_t announced, const std::string& held) {
        VectorFile f;
        f.put(announced);
        return f.bytes + held;
    };
    VectorFile table;  // an input symbol table up to its first symbol
    table.put(int32_t{2125658996});
    table.putString("bytes");
    table.put(int64_t{2});
    table.put(int64_t{2});
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"the type, one byte short", good.substr(0, 4) + cutString(7, "vector")},
        {"the arc type, one byte short", good.substr(0, 4 + 4 + 6) + cutString(9, "standard")},
        {"a symbol table's name", header + table.bytes.substr(0, 4) + cutString(6, "bytes")},
        {"a symbol", header + table.bytes + cutString(6, "<eps>")},
    };
    for (const Case& c : cases) {
        std::optional<Grammar> g;
        EXPECT_NO_THROW(g = parseVector(c.file)) << c.what;
        EXPECT_FALSE(g) << c.what;
    }
    // A bundled member cut so stops with the loader's own message.
    const std::string packed = gzip(header + table.bytes + cutString(6, "<eps>"));
    EXPECT_DEATH(load_gz(u8(packed), packed.size()), "bundled grammar is valid OpenFST binary");
}

// A file cut anywhere, inside the header, a symbol table, a state or an arc, is refused.
TEST(FstLoader, RejectsEveryCutOfAFile) {
    for (const std::string& whole : {VectorFile::of(twoStates()), withSymbolTables(3, 2)}) {
        ASSERT_TRUE(parseVector(whole));
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::optional<Grammar> g;
            EXPECT_NO_THROW(g = parseVector(whole.substr(0, cut))) << "cut after " << cut << " of " << whole.size();
            EXPECT_FALSE(g) << "cut after " << cut << " of " << whole.size();
        }
    }
}

// Counts and lengths below zero, written where the format keeps them.
TEST(FstLoader, RejectsNegativeCountsAndLengths) {
    const std::string good = VectorFile::of(twoStates());
    const size_t numStatesAt = 4 + 4 + 6 + 4 + 8 + 4 + 4 + 8 + 8;
    const size_t firstStateAt = numStatesAt + 8 + 8;
    auto patched = [&good](size_t at, auto value) {
        std::string file = good;
        std::memcpy(file.data() + at, &value, sizeof value);
        return file;
    };
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"a negative length of the type", patched(4, int32_t{-1})},
        {"a negative state count", patched(numStatesAt, int64_t{-1})},
        {"a negative arc count of the first state", patched(firstStateAt + 4, int64_t{-1})},
        {"the first state's arc count past the file", patched(firstStateAt + 4, int64_t{3})},
    };
    for (const Case& c : cases) EXPECT_FALSE(parseVector(c.file)) << c.what;
    // No states and no start: an empty grammar.
    GrammarBuilder empty;
    const std::optional<Grammar> g = parseVector(VectorFile::of(empty.build(-1)));
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->states.empty());
    EXPECT_EQ(g->start, -1);
}

// Only positive infinity marks a state that is not final; any other weight, even
// negative infinity, is a final weight.
TEST(FstLoader, EveryWeightButPositiveInfinityIsFinal) {
    const float inf = std::numeric_limits<float>::infinity();
    GrammarBuilder b;
    for (const float w : {0.0f, 0.5f, -1.0f, 3e38f, -inf, inf}) b.state(w);
    const std::optional<Grammar> g = parseVector(VectorFile::of(b.build()));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->states.size(), 6u);
    for (size_t s = 0; s < 5; ++s) {
        EXPECT_TRUE(g->isFinal(s)) << "state " << s;
        EXPECT_EQ(g->states[s].final, b.g.states[s].final) << "state " << s;
    }
    EXPECT_FALSE(g->isFinal(5));
}

// The guards against absurd counts leave room for every real file: many states
// without arcs, and one state holding almost all of the file's arcs.
TEST(FstLoader, ReadsManyStatesWithoutArcsAndAStateOfManyArcs) {
    GrammarBuilder bare;
    for (int s = 0; s < 300; ++s) bare.state(0.0f);
    const std::optional<Grammar> many = parseVector(VectorFile::of(bare.build()));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->states.size(), 300u);

    GrammarBuilder wide;
    const int s0 = wide.state();
    const int s1 = wide.state(0.0f);
    for (int k = 1; k <= 255; ++k) wide.arc(s0, k, k, 0.0f, s1);
    const std::optional<Grammar> g = parseVector(VectorFile::of(wide.build()));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->states[0].arcCount, 255u);
    EXPECT_EQ(g->arcsBegin(0)[254].ilabel, 255);
}

// gzip members as the bundle holds them: one whole member gives its bytes, anything else nothing.
TEST(FstLoader, GunzipReadsOneWholeMember) {
    std::string data;
    for (int k = 0; k < 100000; ++k) data += static_cast<char>('a' + (k * 7919) % 26);  // spans several chunks
    const std::string packed = gzip(data);
    EXPECT_EQ(gunzip(u8(packed), packed.size()), data);
    const std::string empty = gzip("");
    EXPECT_EQ(gunzip(u8(empty), empty.size()), "");

    std::string corrupt = packed;
    corrupt[corrupt.size() - 6] = static_cast<char>(corrupt[corrupt.size() - 6] ^ 0x55);  // its checksum
    const std::string zlibStream = [&data] {
        std::string out(compressBound(static_cast<uLong>(data.size())), '\0');
        uLongf size = static_cast<uLongf>(out.size());
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size()));
        out.resize(size);
        return out;
    }();
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"plain text", "definitely not gzip"},
        {"the header alone", packed.substr(0, 10)},
        {"cut in the middle", packed.substr(0, packed.size() / 2)},
        {"cut before the checksum", packed.substr(0, packed.size() - 8)},
        {"cut inside the length", packed.substr(0, packed.size() - 1)},
        {"a wrong checksum", corrupt},
        {"a zlib stream, not gzip", zlibStream},
    };
    for (const Case& c : cases) EXPECT_EQ(gunzip(u8(c.bytes), c.bytes.size()), std::nullopt) << c.what;
}

TEST(FstLoader, RejectsAStartStateOutsideTheGrammar) {
    for (const int64_t start : {2, 5, -2}) {
        Grammar g = twoStates();
        g.start = start;
        EXPECT_FALSE(parseVector(VectorFile::of(g))) << "start " << start << " of two states";
    }
    Grammar g = twoStates();
    g.start = 1;
    const std::optional<Grammar> back = parseVector(VectorFile::of(g));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, 1);
}

TEST(FstLoader, RejectsArcsToStatesThatDoNotExist) {
    for (const int32_t next : {2, 3, -1}) {
        Grammar g = twoStates();
        g.arcs[0].next = next;
        EXPECT_FALSE(parseVector(VectorFile::of(g))) << "an arc to state " << next << " of two";
    }
    Grammar g = twoStates();
    g.arcs[0].next = 1;
    EXPECT_TRUE(parseVector(VectorFile::of(g))) << "the last state is a valid target";
}

TEST(FstLoader, BadMemberStopsWithItsMessage) {
    const std::string notGzip = "definitely not gzip";
    EXPECT_DEATH(load_gz(u8(notGzip), notGzip.size()), "bundled grammar is valid gzip");
    const std::string packed = gzip(VectorFile::of(twoStates()));
    const std::string cut = packed.substr(0, packed.size() / 2);
    EXPECT_DEATH(load_gz(u8(cut), cut.size()), "bundled grammar is valid gzip");
    const std::string wrong = gzip("plain text, not a transducer");
    EXPECT_DEATH(load_gz(u8(wrong), wrong.size()), "bundled grammar is valid OpenFST binary");
}

// Our own bundled grammars: each member is a vector file with the state and
// arc counts the generator recorded, arcs sorted by input label, byte labels.
TEST(FstEmbedded, BundledGrammarsMatchTheirRecordedCounts) {
    ASSERT_GE(kEmbeddedGrammarCount, 3u);
    for (const char* name : {"en_classify.fst", "en_verbalize.fst", "en_postprocess.fst"}) {
        const EmbeddedGrammar* e = findEmbedded(name);
        ASSERT_NE(e, nullptr) << name;
        // The gzip header names the file and says Unix (3).
        ASSERT_GT(e->size, 10 + std::strlen(name));
        EXPECT_EQ(e->data[0], 0x1F);
        EXPECT_EQ(e->data[1], 0x8B);
        EXPECT_TRUE(e->data[3] & 0x08) << name << ": file name flag";
        EXPECT_EQ(e->data[9], 3);
        EXPECT_STREQ(reinterpret_cast<const char*>(e->data + 10), name);
        const std::optional<std::string> file = gunzip(e->data, e->size);
        ASSERT_TRUE(file) << name;
        ASSERT_GE(file->size(), 4u);
        EXPECT_EQ(file->substr(0, 4), std::string("\xD6\xFD\xB2\x7E", 4)) << name;
        const std::optional<Grammar> g = parseVector(*file);
        ASSERT_TRUE(g) << name;
        EXPECT_EQ(static_cast<int64_t>(g->states.size()), e->states) << name;
        EXPECT_EQ(static_cast<int64_t>(g->arcs.size()), e->arcs) << name;
        EXPECT_GE(g->start, 0) << name;
        bool sorted = true, bytes = true, anyFinal = false;
        for (size_t s = 0; s < g->states.size(); ++s) {
            anyFinal = anyFinal || g->isFinal(s);
            sorted = sorted && std::is_sorted(g->arcsBegin(s), g->arcsEnd(s),
                                              [](const Arc& a, const Arc& b) { return a.ilabel < b.ilabel; });
            bytes = bytes && std::all_of(g->arcsBegin(s), g->arcsEnd(s), [](const Arc& a) {
                        return a.ilabel >= 0 && a.ilabel <= 255 && a.olabel >= 0 && a.olabel <= 255;
                    });
        }
        EXPECT_TRUE(sorted) << name;
        EXPECT_TRUE(bytes) << name;
        EXPECT_TRUE(anyFinal) << name;
    }
    EXPECT_EQ(findEmbedded("xx_classify.fst"), nullptr);
}

// The English grammars as built from textnorm/grammars: a change of these
// numbers is a change of the grammars (update the table with it).
TEST(FstEmbedded, EnglishGrammarStateCounts) {
    struct Row {
        const char* name;
        size_t states, arcs;
    };
    for (const Row& r : {Row{"en_classify.fst", 175421, 246466}, Row{"en_verbalize.fst", 1200, 72417},
                         Row{"en_postprocess.fst", 8, 277}}) {
        const EmbeddedGrammar* e = findEmbedded(r.name);
        ASSERT_NE(e, nullptr) << r.name;
        const Grammar g = load_gz(e->data, e->size);
        EXPECT_EQ(g.states.size(), r.states) << r.name;
        EXPECT_EQ(g.arcs.size(), r.arcs) << r.name;
        EXPECT_LT(e->size, size_t{1} << 20) << r.name << ": bundled size";
    }
}

}  // namespace
}  // namespace lexnorm::fst
