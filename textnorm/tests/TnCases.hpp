#pragma once

// Table checks for the written-to-spoken parsers: each row is a written input
// and its spoken answer, or nullptr when the parser must answer nothing.

#include "tn/en/Numbers.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tncases {

struct Case {
    const char* written;
    const char* spoken;  // nullptr: no answer
};

template <class Parser>
void expectTable(Parser parse, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const lexnorm::tn::en::Answer got = parse(std::string_view(c.written));
        if (c.spoken == nullptr) {
            EXPECT_FALSE(got.has_value()) << "input \"" << c.written << "\" gave \"" << got.value_or("") << "\"";
        } else {
            EXPECT_TRUE(got.has_value()) << "input \"" << c.written << "\" gave nothing";
            if (got) {
                EXPECT_EQ(*got, c.spoken) << "input \"" << c.written << "\"";
            }
        }
    }
}

}  // namespace tncases
