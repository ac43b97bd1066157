// lexnorm: text normalisation on the command line.
#include "grammar_command.hpp"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "tn") == 0 && std::strcmp(argv[2], "--grammar") == 0) {
        return lexnorm::cli::runTnGrammar(argv[3], argc - 4, argv + 4);
    }
    std::cerr << "usage: lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]\n";
    return 2;
}
