#include "lexnorm.h"

#include <cstdlib>

extern "C" const char *lexnorm_version(void) { return "0.1.0"; }

extern "C" void lexnorm_free_string(char *s) { std::free(s); }
