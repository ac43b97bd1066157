// grammarc: builds every registered grammar, checks it, writes it as an
// OpenFST vector file and embeds the gzip-compressed files into one C++ source.
//   grammarc --data <textnorm/grammars> --out <dir> --embed <file.cpp> [--only <name>]
//   grammarc --self-test

#include "Check.hpp"
#include "Registry.hpp"

#include <fst/arcsort.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sched.h>

namespace grammarc {

std::vector<GrammarDef>& registry() {
    static std::vector<GrammarDef> defs;
    return defs;
}

namespace {

std::string gzip(const std::string& data, const std::string& fileName) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>(fileName.c_str()));
    header.os = 3;
    header.time = 0;  // reproducible builds
    deflateSetHeader(&zs, &header);
    std::string out;
    out.resize(deflateBound(&zs, data.size()) + fileName.size() + 64);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `data` as a C++ string literal, in lines of at most 96 bytes: printable characters as
// they are, the rest as three-digit octal escapes. Compilers read a literal of megabytes
// in a second, where the same bytes as a list of numbers take them half a minute.
std::string stringLiteral(const std::string& data) {
    std::string out;
    out.reserve(data.size() * 3);
    out += '"';
    for (size_t k = 0; k < data.size(); ++k) {
        if (k > 0 && k % 96 == 0) out += "\"\n\"";
        const auto c = static_cast<unsigned char>(data[k]);
        // '?' is escaped too, so that no two of them start a trigraph in older dialects.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            out.append(digits, sizeof digits);
        }
    }
    out += '"';
    return out;
}

void writeIfChanged(const std::string& path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in && readFile(path) == content) return;
    }
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Languages built at once: see main.
constexpr size_t kLanguagesAtOnce = 2;

// The cores this process may run on (fewer than the machine's under taskset or a container).
size_t usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace
}  // namespace grammarc

namespace grammarc {
int selfTest();
}

int main(int argc, char** argv) {
    using namespace grammarc;
    if (argc == 2 && std::string(argv[1]) == "--self-test") return selfTest();
    Context ctx;
    std::string outDir = ".", embed, only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--data") ctx.dataDir = argv[i + 1];
        else if (flag == "--out") outDir = argv[i + 1];
        else if (flag == "--embed") embed = argv[i + 1];
        else if (flag == "--only") only = argv[i + 1];
        else {
            std::cerr << "grammarc: unknown option " << flag << "\n";
            return 2;
        }
    }
    // Build the languages side by side, two at a time at most (each language's grammars in one
    // thread: a language's number-word rules are not shared across threads). A language takes
    // up to about 0.9 GB while its sentence grammar is optimised, so two keep the tool within
    // 2 GB on any machine, and on two cores they keep both busy.
    const std::vector<GrammarDef>& defs = registry();
    std::map<std::string, std::vector<size_t>> byLanguage;
    for (size_t k = 0; k < defs.size(); ++k) {
        if (only.empty() || defs[k].fileName == only) byLanguage[defs[k].fileName.substr(0, 2)].push_back(k);
    }
    // The languages whose sentence grammars take longest start first, so that the two threads
    // finish together instead of one building the last large language alone.
    static const std::vector<std::string> kLongestFirst{"zh", "fr", "ja", "de", "es", "hi", "en"};
    auto rank = [](const std::string& lang) {
        return std::find(kLongestFirst.begin(), kLongestFirst.end(), lang) - kLongestFirst.begin();
    };
    std::vector<std::pair<std::string, std::vector<size_t>>> ordered(byLanguage.begin(), byLanguage.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    std::vector<std::vector<size_t>> jobs;
    for (auto& [lang, members] : ordered) jobs.push_back(members);
    std::vector<Fst> built(defs.size());
    std::vector<double> seconds(defs.size(), 0.0);
    std::vector<std::string> errors(defs.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
            for (size_t k : jobs[j]) {
                const auto t0 = std::chrono::steady_clock::now();
                try {
                    built[k] = defs[k].build(ctx);
                } catch (const std::exception& e) {
                    errors[k] = e.what();
                }
                seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }
        }
    };
    {
        std::vector<std::thread> threads;
        const size_t threadCount = std::min({kLanguagesAtOnce, usableCores(), std::max<size_t>(jobs.size(), 1)});
        for (size_t t = 0; t < threadCount; ++t) threads.emplace_back(worker);
        for (std::thread& t : threads) t.join();
    }
    std::ostringstream table, arrays;
    int count = 0;
    bool failed = false;
    for (size_t k = 0; k < defs.size(); ++k) {
        const GrammarDef& def = defs[k];
        if (!only.empty() && def.fileName != only) continue;
        if (!errors[k].empty()) {
            std::cerr << "grammarc: " << def.fileName << ": " << errors[k] << "\n";
            return 1;
        }
        const auto t0 = std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds[k]));
        Fst f = std::move(built[k]);
        fst::ArcSort(&f, fst::ILabelCompare<Arc>());
        const std::string path = outDir + "/" + def.fileName;
        std::filesystem::create_directories(outDir);
        if (!f.Write(path)) {
            std::cerr << "grammarc: cannot write " << path << "\n";
            return 1;
        }
        // Check what was written, as the library will read it.
        std::unique_ptr<Fst> back(Fst::Read(path));
        if (!back) {
            std::cerr << "grammarc: " << path << " does not read back\n";
            return 1;
        }
        for (const std::string& p : check(*back)) {
            std::cerr << "grammarc: " << def.fileName << ": " << p << "\n";
            failed = true;
        }
        const std::string packed = gzip(readFile(path), def.fileName);
        size_t arcs = 0;
        for (int s = 0; s < back->NumStates(); ++s) arcs += back->NumArcs(s);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "grammarc: %-22s %7d states %8zu arcs %8zu bytes packed (%.2f s)\n",
                     def.fileName.c_str(), back->NumStates(), arcs, packed.size(), secs);
        arrays << "alignas(8) const unsigned char g" << count << "[] =\n" << stringLiteral(packed) << ";\n";
        // The literal's terminating zero is not part of the data.
        table << "    {\"" << def.fileName << "\", g" << count << ", sizeof g" << count << " - 1, "
              << back->NumStates() << ", " << arcs << "},\n";
        ++count;
    }
    if (failed) return 1;
    if (!embed.empty()) {
        std::ostringstream cpp;
        cpp << "// Generated by tools/grammarc from textnorm/grammars. Do not edit.\n"
            << "#include \"fst/Embedded.hpp\"\n\nnamespace lexnorm::fst {\nnamespace {\n"
            << arrays.str() << "}  // namespace\n\nconst EmbeddedGrammar kEmbeddedGrammars[] = {\n"
            << table.str() << "};\nconst size_t kEmbeddedGrammarCount = " << count << ";\n\n"
            << "}  // namespace lexnorm::fst\n";
        writeIfChanged(embed, cpp.str());
    }
    return 0;
}
