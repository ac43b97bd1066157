#pragma once
// Small combinators for writing grammars over UTF-8 bytes with OpenFST.

#include <fst/vector-fst.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace grammarc {

using Fst = fst::StdVectorFst;
using Arc = fst::StdArc;

Fst acc(std::string_view s, float weight = 0);                        // accepts s
Fst cross(std::string_view in, std::string_view out, float weight = 0);  // in -> out
Fst del(std::string_view s);                                          // s -> nothing
Fst ins(std::string_view s);                                          // nothing -> s
Fst delF(Fst a);                // reads what a reads, writes nothing
Fst insF(Fst a);                // reads nothing, writes what a writes
Fst crossF(Fst in, Fst out);    // reads in's input, writes out's output
Fst bytesOf(std::string_view set);  // one byte from the set
Fst byteRange(int lo, int hi);      // one byte lo..hi
Fst noneOf(std::string_view set);   // one byte 1..255 outside the set
Fst sigma();                        // any one byte
Fst empty();                        // accepts the empty string only

Fst uni(const std::vector<Fst>& parts);
Fst cat(const std::vector<Fst>& parts);
Fst star(Fst a);
Fst plus(Fst a);
Fst opt(Fst a);
Fst repeat(const Fst& a, int lo, int hi);
Fst weighted(Fst a, float weight);  // adds weight to every path (on its first arc)
Fst compose(Fst a, Fst b);
Fst outputOf(Fst a);  // the acceptor of a's outputs
Fst optimize(Fst a);  // epsilon removal, determinisation and minimisation of the encoded machine
Fst withoutEpsilons(Fst a);  // epsilon removal and trimming only, arcs sorted by input

using Pairs = std::vector<std::pair<std::string, std::string>>;
Fst stringMap(const Pairs& pairs, float weight = 0);
// Tab-separated lines "written<TAB>spoken[<TAB>more...]"; '#' starts a comment line.
std::vector<std::vector<std::string>> readTsv(const std::string& path);

}  // namespace grammarc
