// lexnorm: command-line front end of the text-normalisation library.

#include "grammar_command.hpp"
#include "tn_command.hpp"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "tn") {
        // lexnorm tn --grammar <lang> [text...]: the grammar normaliser.
        if (argc >= 3 && std::string_view(argv[2]) == "--grammar") {
            if (argc < 4) {
                std::cerr << "usage: lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]\n";
                return 2;
            }
            return lexnorm::cli::runTnGrammar(argv[3], argc - 4, argv + 4);
        }
        return lexnorm::cli::runTn(argc - 1, argv + 1);
    }
    std::cerr << "usage: lexnorm tn [--sentence]\n"
                 "       lexnorm tn --grammar <en|de|es|fr|hi|ja|zh> [text...]\n";
    return 2;
}
