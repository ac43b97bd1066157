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
