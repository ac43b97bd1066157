#include "platform/Keys/KeysymMap.hpp"

#include "platform/Keys/KeyCodes.hpp"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace platform::x11 {

namespace {

// XF86XK_Fn is defined through a helper macro that the header undefines again.
constexpr unsigned long kXF86Fn = 0x10081000 + 0x1D0;

struct Pair {
    std::uint16_t code;
    unsigned long keysym;
};

// First entry per code is the keysym sent for it; further entries are accepted on input.
constexpr Pair table[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x}, {8, XK_c},
    {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y}, {17, XK_t},
    {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal}, {25, XK_9},
    {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o}, {32, XK_u},
    {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
    {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},
    {44, XK_slash}, {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {48, XK_ISO_Left_Tab},
    {49, XK_space}, {50, XK_grave}, {51, XK_BackSpace}, {53, XK_Escape},
    {54, XK_Super_R}, {54, XK_Meta_R}, {55, XK_Super_L}, {55, XK_Meta_L}, {56, XK_Shift_L},
    {57, XK_Caps_Lock}, {58, XK_Alt_L}, {59, XK_Control_L}, {60, XK_Shift_R}, {61, XK_Alt_R},
    {61, XK_ISO_Level3_Shift}, {62, XK_Control_R}, {63, kXF86Fn},
    {64, XK_F17}, {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add}, {71, XK_Clear},
    {71, XK_Num_Lock}, {72, XF86XK_AudioRaiseVolume}, {73, XF86XK_AudioLowerVolume},
    {74, XF86XK_AudioMute}, {75, XK_KP_Divide}, {76, XK_KP_Enter}, {78, XK_KP_Subtract}, {79, XK_F18},
    {80, XK_F19}, {81, XK_KP_Equal}, {82, XK_KP_0}, {82, XK_KP_Insert}, {83, XK_KP_1}, {83, XK_KP_End},
    {84, XK_KP_2}, {84, XK_KP_Down}, {85, XK_KP_3}, {85, XK_KP_Next}, {86, XK_KP_4}, {86, XK_KP_Left},
    {87, XK_KP_5}, {87, XK_KP_Begin}, {88, XK_KP_6}, {88, XK_KP_Right}, {89, XK_KP_7}, {89, XK_KP_Home},
    {90, XK_F20}, {91, XK_KP_8}, {91, XK_KP_Up}, {92, XK_KP_9}, {92, XK_KP_Prior}, {96, XK_F5},
    {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11}, {105, XK_F13},
    {105, XK_Print}, {106, XK_F16}, {107, XK_F14}, {107, XK_Scroll_Lock}, {109, XK_F10}, {111, XK_F12},
    {113, XK_F15}, {113, XK_Pause}, {114, XK_Help}, {114, XK_Insert}, {115, XK_Home}, {116, XK_Prior},
    {117, XK_Delete}, {118, XK_F4}, {119, XK_End}, {120, XK_F2}, {121, XK_Next}, {122, XK_F1},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
};

}  // namespace

std::optional<std::uint16_t> keyCodeForKeysym(unsigned long keysym) {
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    for (const auto& p : table)
        if (p.keysym == keysym) return p.code;
    return std::nullopt;
}

std::optional<unsigned long> keysymForKeyCode(std::uint16_t keyCode) {
    for (const auto& p : table)
        if (p.code == keyCode) return p.keysym;
    return std::nullopt;
}

std::optional<std::string> keyNameForKeyCode(std::uint16_t keyCode) {
    const auto sym = keysymForKeyCode(keyCode);
    if (!sym) return std::nullopt;
    // Latin-1 keysyms are their characters.
    if (*sym == XK_space) return "Space";
    if (*sym > XK_space && *sym <= XK_asciitilde) {
        char c = static_cast<char>(*sym);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    if (*sym >= XK_F1 && *sym <= XK_F35) return "F" + std::to_string(*sym - XK_F1 + 1);
    switch (*sym) {
        case XK_Escape: return "Escape";
        case XK_Return: return "Return";
        case XK_KP_Enter: return "Enter";
        case XK_Tab: return "Tab";
        case XK_BackSpace: return "Backspace";
        case XK_Delete: return "Delete";
        case XK_Insert: return "Insert";
        case XK_Home: return "Home";
        case XK_End: return "End";
        case XK_Prior: return "Page Up";
        case XK_Next: return "Page Down";
        case XK_Left: return "Left";
        case XK_Right: return "Right";
        case XK_Up: return "Up";
        case XK_Down: return "Down";
        case XK_Num_Lock: return "Num Lock";
        case XK_Caps_Lock: return "Caps Lock";
        case kXF86Fn: return "Fn";
        default: return std::nullopt;
    }
}

unsigned int xModifiersForFlags(std::uint64_t flags) {
    unsigned int mods = 0;
    if (flags & keys::flagShift) mods |= ShiftMask;
    if (flags & keys::flagControl) mods |= ControlMask;
    if (flags & keys::flagOption) mods |= Mod1Mask;
    if (flags & keys::flagCommand) mods |= Mod4Mask;
    return mods;
}

}  // namespace platform::x11
