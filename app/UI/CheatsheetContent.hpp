#pragma once

#include <string>
#include <vector>

namespace wendlow {

// The text of the "What you can say" sheet. Fixed except for the trigger label, which is
// read from the preferences when the content is built.
struct CheatsheetContent {
    struct Row {
        std::string phrase;
        std::string meaning;
        bool operator==(const Row&) const = default;
    };
    struct Group {
        std::string title;  // shown in capitals
        std::vector<Row> rows;
    };

    std::string title;
    std::string subtitle;
    std::vector<Group> groups;
    std::string footnote;

    // The custom shortcut's display text when the trigger is custom and a shortcut is
    // stored, else the globe "🌐".
    static std::string triggerLabel();
    static CheatsheetContent build();
    static CheatsheetContent build(const std::string& triggerLabel);
    // ASCII letters to capitals (the group titles are ASCII).
    static std::string capitals(const std::string& text);
};

}  // namespace wendlow
