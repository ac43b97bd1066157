// The words on screen name the trigger the user can press: the globe only on a keyboard with a
// Globe/Fn key, the recorded shortcut once one is chosen, and "your shortcut" in between.

#include "TestEnvironment.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/HUD/HUDContent.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/CheatsheetContent.hpp"
#include "app/UI/HistoryPage.hpp"
#include "app/UI/OnboardingFlow.hpp"
#include "platform/Defaults.hpp"
#include "platform/Keys/KeyboardLayout.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

class TriggerLabel : public ::testing::Test {
protected:
    void SetUp() override { Shortcut::setKeyboardLayout(layout); }
    void TearDown() override { Shortcut::setKeyboardLayout(nullptr); }

    // Every screen's text that names the trigger, as shown now.
    std::vector<std::string> shown() {
        return {HUDContent::triggerLabel(), HistoryPage::triggerText(), OnboardingFlow::triggerLabel(),
                CheatsheetContent::triggerLabel()};
    }
    static std::vector<std::string> all(const std::string& label) { return std::vector<std::string>(4, label); }

    test::TestEnvironment env;
    std::shared_ptr<platform::MemoryKeyboardLayout> layout = std::make_shared<platform::MemoryKeyboardLayout>();
};

TEST_F(TriggerLabel, EveryScreenNamesWhatTheUserCanPress) {
    auto& d = platform::Defaults::standard();
    d.set(Prefs::Key::trigger, std::string("fn"));
    EXPECT_EQ(shown(), all("\U0001F310")) << "a keyboard with the Globe/Fn key";

    layout->remove(Shortcut::globe().keyCode);
    EXPECT_EQ(shown(), all("your shortcut")) << "no Globe key: the globe names nothing to press";

    d.set(Prefs::Key::trigger, std::string("custom"));
    EXPECT_EQ(shown(), all("your shortcut")) << "custom chosen, nothing recorded yet";
    layout = std::make_shared<platform::MemoryKeyboardLayout>();
    Shortcut::setKeyboardLayout(layout);
    EXPECT_EQ(shown(), all("\U0001F310")) << "nothing recorded: the Globe/Fn key still dictates";
    layout->remove(Shortcut::globe().keyCode);

    Shortcut::setStored(Shortcut{61, 0, true});
    const std::string rightAlt = Shortcut{61, 0, true}.description();
    EXPECT_EQ(shown(), all(rightAlt));
    EXPECT_EQ(HUDContent::stopHint(Prefs::TriggerMode::hold, HUDContent::triggerLabel()), rightAlt + " or esc to stop");
    EXPECT_EQ(HistoryPage::emptyHint(HistoryPage::triggerText()),
              "Hold " + rightAlt + " anywhere, say something, and it'll show up here.");
}

}  // namespace
}  // namespace wendlow
