#pragma once
// The grammars the generator builds, registered by their definition files.

#include "Builder.hpp"

#include <functional>
#include <string>
#include <vector>

namespace grammarc {

struct Context {
    std::string dataDir;  // textnorm/grammars
    std::string data(const std::string& relative) const { return dataDir + "/" + relative; }
};

struct GrammarDef {
    std::string fileName;  // e.g. "en_classify.fst"
    std::function<Fst(const Context&)> build;
};

std::vector<GrammarDef>& registry();

struct Register {
    Register(std::string fileName, std::function<Fst(const Context&)> build) {
        registry().push_back(GrammarDef{std::move(fileName), std::move(build)});
    }
};

}  // namespace grammarc
