// lexnorm: command-line front end of the text-normalisation library.

#include "tn_command.hpp"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "tn") return lexnorm::cli::runTn(argc - 1, argv + 1);
    std::cerr << "usage: lexnorm tn [--sentence]\n";
    return 2;
}
