#include "app/Text/English.hpp"

#include "app/Text/TextTools.hpp"
#include "platform/TaskPool.hpp"

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

namespace wendlow {

using namespace text;

std::shared_ptr<const English::WordList> English::WordList::load(const std::filesystem::path& file) {
    auto list = std::make_shared<WordList>();
    list->words.reserve(240000);
    std::ifstream in(file, std::ios::binary);
    if (!in) return list;
    std::ostringstream ss;
    ss << in.rdbuf();
    const UStr all = u(ss.str());
    for (const auto& line : split(all, u'\n', false)) list->words.insert(s8(lower(line)));
    return list;
}

std::shared_ptr<const English::WordList> English::WordList::of(const std::vector<std::string>& words) {
    auto list = std::make_shared<WordList>();
    for (const auto& w : words) list->words.insert(s8(lower(u(w))));
    return list;
}

const std::unordered_set<std::string>& English::spoken() {
    static const std::unordered_set<std::string> set{
        "anytime", "kinda",  "gonna",  "wanna",   "gotta",  "lemme",    "dunno",    "codec",    "codecs",
        "okay",    "email",  "emails", "online",  "website", "websites", "app",     "apps",     "login",
        "signup",  "inbox",  "homepage", "username", "password", "laptop", "smartphone"};
    return set;
}

namespace {

std::mutex overrideMutex;
std::shared_ptr<const English::WordList> overrideList;
std::atomic<const English::WordList*> overridePtr{nullptr};

const English::WordList& systemList() {
    static const std::shared_ptr<const English::WordList> list = English::WordList::load(English::systemWordList);
    return *list;
}

}  // namespace

void English::prewarm() {
    platform::TaskPool::shared().submit([] { (void)English::isWord("warm"); });
}

void English::use(std::shared_ptr<const WordList> list) {
    std::lock_guard lock(overrideMutex);
    // The previous override stays alive: a check running on another thread may still read it.
    static std::vector<std::shared_ptr<const WordList>> retired;
    if (overrideList) retired.push_back(overrideList);
    overrideList = std::move(list);
    overridePtr.store(overrideList.get(), std::memory_order_release);
}

std::shared_ptr<const English::WordList> English::current() {
    {
        std::lock_guard lock(overrideMutex);
        if (overrideList) return overrideList;
    }
    return std::shared_ptr<const WordList>(std::shared_ptr<const WordList>{}, &systemList());
}

bool English::isWord(std::string_view word) {
    const WordList* list = overridePtr.load(std::memory_order_acquire);
    return isWord(word, list ? *list : systemList());
}

bool English::isWord(std::string_view word, const WordList& list) {
    const UStr s = trimPunct(lower(u(word)));
    if (s.isEmpty()) return true;
    const std::string key = s8(s);
    if (list.words.count(key) || spoken().count(key)) return true;
    static const std::pair<const char16_t*, const char16_t*> rules[] = {
        {u"ies", u"y"}, {u"es", u""}, {u"s", u""}, {u"ed", u""}, {u"ed", u"e"}, {u"ing", u""}, {u"ing", u"e"}, {u"'s", u""}};
    const int32_t len = length(s);
    for (const auto& [suffix, replacement] : rules) {
        const UStr suf(suffix);
        if (!s.endsWith(suf) || length(suf) + 2 >= len) continue;
        const UStr stem = UStr(s, 0, s.length() - suf.length()) + UStr(replacement);
        if (list.words.count(s8(stem))) return true;
    }
    return false;
}

}  // namespace wendlow
