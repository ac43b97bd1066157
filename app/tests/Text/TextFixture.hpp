#pragma once

#include "app/Text/English.hpp"

#include <string>
#include <vector>

namespace wendlow::test {

// A small English word list for the cleanup tests, so that no test depends on the content
// of the system's list. Words the tests need to be non-English (gress, kubernetis, okafor,
// zentrix, sto, rec, ...) are deliberately absent.
inline const std::vector<std::string>& fixtureWords() {
    static const std::vector<std::string> words{
        "a", "about", "after", "again", "agree", "all", "am", "an", "and", "answer", "anna", "any", "are", "as",
        "ask", "at", "bake", "be", "beautiful", "because", "blog", "box", "bread", "budget", "build", "bus", "but",
        "buy", "call", "can", "cats", "city", "code", "coffee", "come", "cooper", "cube", "date", "day", "dear",
        "do", "done", "eggs", "email", "example", "fine", "first", "for", "from", "get", "go", "good", "have",
        "he", "hello", "here", "hi", "how", "hub", "huge", "i", "if", "in", "is", "it", "jay", "know", "last",
        "launch", "like", "line", "list", "look", "me", "meet", "milk", "missions", "monday", "my", "need", "new",
        "next", "no", "not", "notes", "now", "of", "on", "one", "open", "or", "paris", "pay", "plan", "point",
        "post", "ready", "record", "recording", "red", "rescue", "rocks", "said", "see", "ship", "shop", "site",
        "so", "son", "soon", "store", "studio", "sure", "team", "tea", "test", "thanks", "that", "the", "then",
        "there", "they", "thing", "things", "think", "this", "to", "today", "use", "visit", "visual", "want",
        "way", "we", "week", "went", "were", "what", "when", "where", "who", "why", "will", "with", "works",
        "world", "yes", "yesterday", "you", "zoo"};
    return words;
}

inline void useFixtureWords() { English::use(English::WordList::of(fixtureWords())); }

}  // namespace wendlow::test
