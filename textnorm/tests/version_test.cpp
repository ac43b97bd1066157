#include "lexnorm.h"

#include <gtest/gtest.h>

TEST(Lexnorm, FreeStringAcceptsNull) { lexnorm_free_string(nullptr); }
