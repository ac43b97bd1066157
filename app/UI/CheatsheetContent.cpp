#include "app/UI/CheatsheetContent.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/Support/Prefs.hpp"

#include <cctype>

namespace wendlow {

std::string CheatsheetContent::triggerLabel() { return Shortcut::triggerLabel(); }

std::string CheatsheetContent::capitals(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

CheatsheetContent CheatsheetContent::build() { return build(triggerLabel()); }

CheatsheetContent CheatsheetContent::build(const std::string& label) {
    CheatsheetContent c;
    c.title = "What you can say";
    c.subtitle = "Hold " + label + ", talk, let go. The rest is optional.";
    c.groups = {
        {"The trigger",
         {{"Hold " + label, "Dictate while held; the words are typed when you let go."},
          {"Tap twice", "Keep listening hands-free; tap once to finish."},
          {"Esc", "Cancel; nothing is typed."}}},
        {"While talking",
         {{"\u201Cnew line\u201D \u00B7 \u201Cnew paragraph\u201D", "A line or paragraph break."},
          {"\u201Cbullet \u2026\u201D", "A bulleted line; say \u201Cbullet\u201D before each item."},
          {"\u201Cnumber one \u2026, number two \u2026\u201D", "A numbered list."},
          {"A pause after a sentence", "Starts a new paragraph on its own."}}},
        {"After",
         {{"Copy glyph on the pill", "Copies the words if you'd rather paste them yourself."},
          {"Drag audio", "With the audio option on, drag your voice into any chat."},
          {"Summary", "Every dictation, searchable, with time saved."}}},
        {"From other apps",
         {{"wendlow://toggle",
           "Start or stop hands-free dictation from a desktop shortcut, a launcher, a Stream Deck or a script."},
          {"wendlow://start \u00B7 stop \u00B7 cancel", "The same, one action each."}}},
    };
    c.footnote = "Voice commands and pause paragraphs can be turned off on the Style page.";
    return c;
}

}  // namespace wendlow
