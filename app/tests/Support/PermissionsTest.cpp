#include "app/Support/Permissions.hpp"
#include "platform/Accessibility/MemoryAccessibility.hpp"

#include <gtest/gtest.h>

using wendlow::Permissions;

TEST(Permissions, MicrophoneStatusMapsRestrictedToDenied) {
    using A = Permissions::MicAuthorization;
    using M = Permissions::Mic;
    EXPECT_EQ(Permissions::micFrom(A::authorized), M::granted);
    EXPECT_EQ(Permissions::micFrom(A::denied), M::denied);
    EXPECT_EQ(Permissions::micFrom(A::restricted), M::denied);
    EXPECT_EQ(Permissions::micFrom(A::notDetermined), M::undetermined);
    EXPECT_EQ(Permissions::mic(), M::granted);
    EXPECT_EQ(Permissions::requestMic(), M::granted);
}

TEST(Permissions, AccessibilityTrustIsReadAndPromptedThroughTheBus) {
    platform::MemoryAccessibility ax;
    ax.setTrusted(false);
    EXPECT_FALSE(Permissions::accessibilityTrusted(ax));
    Permissions::promptAccessibility(ax);
    EXPECT_EQ(ax.trustPrompts(), 1);
    ax.setTrusted(true);
    EXPECT_TRUE(Permissions::accessibilityTrusted(ax));
}

TEST(Permissions, OnlyRealAddressesAreOpened) {
    for (const char* ok : {Permissions::microphonePane, Permissions::accessibilityPane, Permissions::keyboardPane,
                           Permissions::siriPane, "https://example.org/help"})
        EXPECT_TRUE(Permissions::isAddress(ok)) << ok;
    for (const char* bad : {"", "no scheme", ":empty", "1http://x", "https://exa mple.org", "mailto:"})
        EXPECT_FALSE(Permissions::isAddress(bad)) << bad;
    EXPECT_NO_THROW(Permissions::open(""));
}

TEST(Permissions, WebAddressesGoToTheDesktopSettingsPanesAndInvalidOnesDoNot) {
    std::vector<std::string> opened;
    const auto record = [&](const std::string& a) { opened.push_back(a); };
    for (const char* a : {"https://example.org/help", "HTTP://example.org", "mailto:help@example.org",
                          Permissions::accessibilityPane, "", "https://exa mple.org"})
        Permissions::open(a, record);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/help", "HTTP://example.org",
                                                "mailto:help@example.org"}));
}
