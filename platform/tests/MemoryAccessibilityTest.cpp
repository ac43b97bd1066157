#include "platform/Accessibility/AtspiAccessibility.hpp"
#include "platform/Accessibility/MemoryAccessibility.hpp"
#include "platform/Accessibility/Utf16.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <gtest/gtest.h>

using namespace platform;

TEST(Utf16, ConvertsAndCountsOutsideTheBasicPlane) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(toUtf16(text), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(toUtf8(toUtf16(text)), text);
    EXPECT_EQ(utf16Offset(text, 3), 4u);
    EXPECT_EQ(utf16Offset(text, 99), 5u);
    EXPECT_EQ(codePointOffset(text, 4), 3u);
    EXPECT_EQ(toUtf16("\xFF"), std::u16string(1, 0xFFFD));
    EXPECT_EQ(toUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

TEST(MemoryElement, SettingTheSelectedTextReplacesTheSelectionAndMovesTheCaret) {
    auto field = MemoryElement::field(7, "Hello world", 5);
    field->selection = TextRange{5, 6};  // " world"
    EXPECT_TRUE(field->setSelectedText(" there \xF0\x9F\x98\x80"));
    EXPECT_EQ(field->value(), std::string("Hello there \xF0\x9F\x98\x80"));
    EXPECT_EQ(field->selectedTextRange(), (TextRange{14, 0}));
    EXPECT_EQ(field->numberOfCharacters(), 14);

    field->onSet = MemoryElement::OnSet::ignore;
    EXPECT_TRUE(field->setSelectedText("x"));
    EXPECT_EQ(field->value(), std::string("Hello there \xF0\x9F\x98\x80"));
    field->onSet = MemoryElement::OnSet::refuse;
    EXPECT_FALSE(field->setSelectedText("x"));
    EXPECT_EQ(field->setCalls.size(), 3u);

    auto secret = MemoryElement::passwordField(7);
    EXPECT_TRUE(secret->isSecure());
    EXPECT_FALSE(field->isSecure());
}

TEST(MemoryAccessibility, ActivationTakesEffectAfterTheScriptedDelayAndQuitAppsStayBehind) {
    MemoryAccessibility ax;
    ax.addApp({{10, "Editor", std::string("org.example.Editor")}, ScreenRect{0, 0, 800, 600}, std::nullopt});
    ax.addApp({{20, "Terminal", std::nullopt}, std::nullopt, ScreenRect{10, 10, 300, 200}, true, false, 2});
    ax.setFrontmost(10);
    EXPECT_EQ(ax.frontmostApplication()->name, "Editor");
    EXPECT_EQ(ax.windowFrame(10), (ScreenRect{0, 0, 800, 600}));
    EXPECT_EQ(ax.windowFrame(20), (ScreenRect{10, 10, 300, 200}));

    EXPECT_TRUE(ax.activate(20));
    EXPECT_EQ(ax.frontmostApplication()->pid, 10);
    EXPECT_EQ(ax.frontmostApplication()->pid, 10);
    EXPECT_EQ(ax.frontmostApplication()->pid, 20);

    ax.quit(20);
    EXPECT_FALSE(ax.isRunning(20));
    EXPECT_FALSE(ax.activate(20));
    EXPECT_EQ(ax.frontmostApplication(), std::nullopt);
    EXPECT_EQ(ax.activations(), (std::vector<std::int32_t>{20, 20}));
    EXPECT_FALSE(ax.isRunning(99));
}

TEST(AtspiAccessibility, MapsToolkitRolesToAxNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"push button", "AXButton"}, {"check box", "AXCheckBox"},   {"radio button", "AXRadioButton"},
        {"label", "AXStaticText"},   {"image", "AXImage"},          {"table row", "AXRow"},
        {"table cell", "AXCell"},    {"tree", "AXOutline"},         {"table", "AXTable"},
        {"list", "AXList"},          {"menu", "AXMenu"},            {"menu item", "AXMenuItem"},
        {"menu bar", "AXMenuBar"},   {"frame", "AXWindow"},         {"scroll bar", "AXScrollBar"},
        {"slider", "AXSlider"},      {"page tab list", "AXTabGroup"}, {"tool bar", "AXToolbar"},
        {"combo box", "AXPopUpButton"}, {"link", "AXLink"},         {"scroll pane", "AXScrollArea"},
        {"text", "AXTextField"},     {"password text", "AXTextField"}, {"paragraph", "AXTextArea"},
        {"panel", "AXGroup"},        {"document web", "AXWebArea"}, {"something new", "AXUnknown"}};
    for (const auto& [atspi, ax] : cases) EXPECT_EQ(AtspiAccessibility::axRoleFor(atspi), ax) << atspi;
}

TEST(MemoryPasteboard, CountsEveryWriteAndFindsThePlainText) {
    MemoryPasteboard pasteboard;
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    const auto count = pasteboard.writeString("dictated", {Pasteboard::transient});
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pasteboard.string(), std::string("dictated"));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at(Pasteboard::transient), "");
    EXPECT_EQ(pasteboard.write({{{"UTF8_STRING", "x11 text"}}, {{"image/png", "\x89PNG"}}}), 2);
    EXPECT_EQ(pasteboard.string(), std::string("x11 text"));
    EXPECT_EQ(pasteboard.write({}), 3);
    EXPECT_TRUE(pasteboard.items().empty());
}

// Every length of UTF-8 sequence at its limits, and what is not UTF-8.
TEST(Utf16, DecodesEachSequenceLengthAtItsLimitsAndReplacesWhatIsMalformed) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"U+007F", "\x7F", {0x7F}},
        {"U+0080", "\xC2\x80", {0x80}},
        {"U+07FF", "\xDF\xBF", {0x7FF}},
        {"U+0800", "\xE0\xA0\x80", {0x800}},
        {"U+D7FF", "\xED\x9F\xBF", {0xD7FF}},
        {"U+E000", "\xEE\x80\x80", {0xE000}},
        {"U+FFFF", "\xEF\xBF\xBF", {0xFFFF}},
        {"U+10000", "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"overlong two bytes", "\xC1\xBF", {0xFFFD}},
        {"overlong three bytes", "\xE0\x9F\xBF", {0xFFFD}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {0xFFFD}},
        {"surrogate D800", "\xED\xA0\x80", {0xFFFD}},
        {"surrogate DFFF", "\xED\xBF\xBF", {0xFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"lone continuation", "\x80z", {0xFFFD, u'z'}},
        {"cut short", "\xE2\x82z", {0xFFFD, u'z'}},
        {"cut at the end", "a\xF0\x9F\x98", {u'a', 0xFFFD}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.name;
        if (c.utf16 != std::u16string{0xFFFD} && c.utf16.find(0xFFFD) == std::u16string::npos)
            EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.name;
    }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"high at the end", {u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
        {"low alone", {0xDC00, u'b'}, "\xEF\xBF\xBD" "b"},
        {"high then a letter", {0xD800, u'c'}, "\xEF\xBF\xBD" "c"},
        {"two highs then a low", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"reversed pair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"just below the surrogates", {0xD7FF}, "\xED\x9F\xBF"},
        {"just above them", {0xE000}, "\xEE\x80\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.name;
}

TEST(Utf16, OffsetsCountUnitsAndCodePointsBothWays) {
    const std::string text = "\xF0\x9F\x98\x80" "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 😀 a é € 😀
    struct Case {
        std::size_t points, units;
    };
    for (const auto& c : {Case{0, 0}, Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{4, 5}, Case{5, 7}}) {
        EXPECT_EQ(utf16Offset(text, c.points), c.units) << c.points;
        EXPECT_EQ(codePointOffset(text, c.units), c.points) << c.units;
    }
    EXPECT_EQ(utf16Offset(text, 6), 7u);
    EXPECT_EQ(codePointOffset(text, 8), 5u);
    EXPECT_EQ(codePointOffset(text, 1), 1u) << "half a pair counts its code point";
    EXPECT_EQ(codePointOffset(text, 6), 5u);
    EXPECT_EQ(utf16Offset("", 3), 0u);
    EXPECT_EQ(codePointOffset("", 3), 0u);
}

TEST(MemoryElement, EdgesOfTheScriptedField) {
    // Without a selection the text goes to the end; a selection past the end is clamped.
    auto field = MemoryElement::field(3, "abc", 1);
    EXPECT_EQ(field->pid(), 3);
    EXPECT_EQ(field->selectedTextRange(), (TextRange{1, 0}));
    EXPECT_EQ(field->role(), std::string(axrole::textField));
    EXPECT_EQ(field->nativeRole(), std::string("text"));
    EXPECT_EQ(field->subrole(), std::nullopt);
    field->selection.reset();
    EXPECT_TRUE(field->setSelectedText("d"));
    EXPECT_EQ(field->value(), std::string("abcd"));
    EXPECT_EQ(field->selectedTextRange(), (TextRange{4, 0}));
    field->selection = TextRange{2, 10};
    EXPECT_TRUE(field->setSelectedText("X"));
    EXPECT_EQ(field->value(), std::string("abX"));
    field->selection = TextRange{9, 0};
    EXPECT_TRUE(field->setSelectedText("Y"));
    EXPECT_EQ(field->value(), std::string("abXY"));
    EXPECT_EQ(field->selectedTextRange(), (TextRange{4, 0}));
    field->selection = TextRange{-3, 4};
    EXPECT_TRUE(field->setSelectedText(""));
    EXPECT_EQ(field->value(), std::string("bXY")) << "a selection before the start is clamped to it";
    field->selection = TextRange{1, 0};
    field->settable = false;
    EXPECT_FALSE(field->isSelectedTextSettable());
    EXPECT_FALSE(field->setSelectedText("Z"));
    EXPECT_EQ(field->value(), std::string("bXY"));
    EXPECT_EQ(field->setCalls, (std::vector<std::string>{"d", "X", "Y", "", "Z"}));

    // A field whose value can't be read keeps it unreadable; its count is then 0 or absent.
    auto opaque = MemoryElement::field(4, "", 0);
    opaque->text.reset();
    EXPECT_EQ(opaque->value(), std::nullopt);
    EXPECT_EQ(opaque->numberOfCharacters(), 0);
    EXPECT_TRUE(opaque->setSelectedText("\xF0\x9F\x98\x80"));
    EXPECT_EQ(opaque->value(), std::nullopt);
    EXPECT_EQ(opaque->selectedTextRange(), (TextRange{2, 0}));
    opaque->hasCharacterCount = false;
    EXPECT_EQ(opaque->numberOfCharacters(), std::nullopt);

    auto secret = MemoryElement::passwordField(5);
    EXPECT_EQ(secret->pid(), 5);
    EXPECT_EQ(secret->nativeRole(), std::string("password text"));
    EXPECT_EQ(secret->subrole(), std::string(axrole::secureTextField));
    EXPECT_EQ(secret->value(), std::string(""));
}

TEST(MemoryAccessibility, TheScriptedDesktopAnswersLikeTheRealOne) {
    MemoryAccessibility ax;
    EXPECT_TRUE(ax.isTrusted());
    ax.setTrusted(false);
    EXPECT_FALSE(ax.isTrusted());
    ax.promptTrust();
    ax.promptTrust();
    EXPECT_EQ(ax.trustPrompts(), 2);
    EXPECT_EQ(ax.frontmostApplication(), std::nullopt);
    EXPECT_EQ(ax.focusedElement(), nullptr);
    EXPECT_EQ(ax.secureInputPid(), std::nullopt);

    ax.addApp({{1, "Both", std::nullopt}, ScreenRect{1, 2, 3, 4}, ScreenRect{5, 6, 7, 8}});
    ax.addApp({{2, "None", std::nullopt}, std::nullopt, std::nullopt});
    ax.addApp({{3, "Stubborn", std::nullopt}, std::nullopt, ScreenRect{0, 0, 9, 9}, true, true});
    ax.addApp({{4, "Quick", std::nullopt}, std::nullopt, std::nullopt, true, false, 0});
    ax.addApp({{5, "Slow", std::nullopt}, std::nullopt, std::nullopt, true, false, 1});
    EXPECT_EQ(ax.windowFrame(1), (ScreenRect{1, 2, 3, 4})) << "the focused window comes first";
    EXPECT_EQ(ax.windowFrame(2), std::nullopt);
    EXPECT_EQ(ax.windowFrame(77), std::nullopt);
    ax.setFrontmost(77);
    EXPECT_EQ(ax.frontmostApplication(), std::nullopt) << "an unknown process is no application";
    ax.setFrontmost(1);

    EXPECT_FALSE(ax.activate(3));
    EXPECT_EQ(ax.frontmostApplication()->pid, 1);
    EXPECT_FALSE(ax.activate(99));
    EXPECT_TRUE(ax.activate(4));
    EXPECT_EQ(ax.frontmostApplication()->pid, 4) << "no delay: the next read sees it";
    EXPECT_TRUE(ax.activate(5));
    EXPECT_EQ(ax.frontmostApplication()->pid, 4);
    ax.setFrontmost(2);  // the user moves on first: the pending activation is dropped
    EXPECT_EQ(ax.frontmostApplication()->pid, 2);
    EXPECT_EQ(ax.frontmostApplication()->pid, 2);
    EXPECT_EQ(ax.activations(), (std::vector<std::int32_t>{3, 99, 4, 5}));

    ax.quit(1);
    EXPECT_EQ(ax.windowFrame(1), std::nullopt);
    EXPECT_EQ(ax.frontmostApplication()->pid, 2) << "quitting another application leaves the front one";
    EXPECT_TRUE(ax.isRunning(2));

    auto field = MemoryElement::passwordField(2);
    ax.setFocused(field);
    EXPECT_EQ(ax.focusedElement(), field);
    ax.setSecureInputPid(2);
    EXPECT_EQ(ax.secureInputPid(), 2);
}

TEST(MemoryPasteboard, PlainTextIsFoundByTypeInTheOrderOfPreference) {
    struct Case {
        const char* name;
        std::vector<PasteboardItem> items;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"utf-8 text first", {{{"UTF8_STRING", "u"}, {Pasteboard::plainText, "p"}, {"STRING", "s"}}}, "p"},
        {"then UTF8_STRING", {{{"UTF8_STRING", "u"}, {"text/plain", "t"}, {"STRING", "s"}}}, "u"},
        {"then text/plain", {{{"text/plain", "t"}, {"STRING", "s"}, {"TEXT", "x"}}}, "t"},
        {"then STRING", {{{"STRING", "s"}, {"TEXT", "x"}}}, "s"},
        {"then TEXT", {{{"TEXT", "x"}, {"image/png", "i"}}}, "x"},
        {"none", {{{"image/png", "i"}, {"text/html", "<b>"}}}, std::nullopt},
        {"the first item with text", {{{"image/png", "i"}}, {{"STRING", "second"}}, {{"STRING", "third"}}}, "second"},
        {"empty text is text", {{{"TEXT", ""}}}, ""},
    };
    for (const auto& c : cases) {
        MemoryPasteboard pasteboard;
        pasteboard.write(c.items);
        EXPECT_EQ(pasteboard.string(), c.text) << c.name;
    }
    MemoryPasteboard pasteboard;
    pasteboard.writeString("t", {"a", "b"});
    EXPECT_EQ(pasteboard.items(),
              (std::vector<PasteboardItem>{{{Pasteboard::plainText, "t"}, {"a", ""}, {"b", ""}}}));
    EXPECT_EQ(pasteboard.writeCount(), 1);
    EXPECT_EQ(pasteboard.changeCount(), 1);
}

TEST(AtspiAccessibility, MapsEveryToolkitRoleOfTheTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"toggle button", "AXCheckBox"}, {"static", "AXStaticText"},     {"caption", "AXStaticText"},
        {"icon", "AXImage"},             {"tree table", "AXOutline"},    {"tree item", "AXRow"},
        {"list box", "AXList"},          {"list item", "AXCell"},        {"popup menu", "AXMenu"},
        {"check menu item", "AXMenuItem"}, {"radio menu item", "AXMenuItem"}, {"tearoff menu item", "AXMenuItem"},
        {"window", "AXWindow"},          {"dialog", "AXWindow"},         {"alert", "AXWindow"},
        {"file chooser", "AXWindow"},    {"viewport", "AXScrollArea"},   {"entry", "AXTextField"},
        {"spin button", "AXTextField"},  {"editbar", "AXTextField"},     {"terminal", "AXTextArea"},
        {"filler", "AXGroup"},           {"section", "AXGroup"},         {"form", "AXGroup"},
        {"desktop frame", "AXGroup"},    {"document frame", "AXWebArea"}, {"document text", "AXTextArea"},
        {"application", "AXApplication"}, {"", "AXUnknown"},             {"Push Button", "AXUnknown"}};
    for (const auto& [atspi, ax] : cases) EXPECT_EQ(AtspiAccessibility::axRoleFor(atspi), ax) << atspi;
}

// An application added with nothing but its name runs, takes activation, and comes to the front at once.
TEST(MemoryAccessibility, AnApplicationWithDefaultsRunsAndTakesActivationAtOnce) {
    MemoryAccessibility ax;
    ax.addApp({{6, "Plain", std::nullopt}});
    EXPECT_TRUE(ax.isRunning(6));
    EXPECT_EQ(ax.windowFrame(6), std::nullopt);
    EXPECT_TRUE(ax.activate(6));
    const auto front = ax.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, 6);
    EXPECT_EQ(front->name, "Plain");
}

// A scripted element made with nothing set is an empty text field of no process, its caret at
// the start; a selection inside the text is replaced with the text around it kept.
TEST(MemoryElement, WithDefaultsItIsAnEmptyFieldAndASelectionInsideIsReplacedInPlace) {
    MemoryElement plain;
    EXPECT_EQ(plain.pid(), 0);
    EXPECT_EQ(plain.role(), std::string(axrole::textField));
    EXPECT_EQ(plain.value(), std::string());
    EXPECT_EQ(plain.selectedTextRange(), (TextRange{0, 0}));
    EXPECT_EQ(plain.numberOfCharacters(), 0);
    EXPECT_TRUE(plain.isSelectedTextSettable());
    EXPECT_TRUE(plain.setSelectedText("ab"));
    EXPECT_EQ(plain.value(), std::string("ab"));
    EXPECT_EQ(plain.selectedTextRange(), (TextRange{2, 0}));

    auto field = MemoryElement::field(8, "Hello big world", 0);
    field->selection = TextRange{6, 3};  // "big"
    EXPECT_TRUE(field->setSelectedText("small"));
    EXPECT_EQ(field->value(), std::string("Hello small world"));
    EXPECT_EQ(field->selectedTextRange(), (TextRange{11, 0}));
}
