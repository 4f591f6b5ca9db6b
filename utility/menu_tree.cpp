// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/menu_tree.h"

#include "utility/item_keys.h"

using namespace ItemKeys;

// Holds the pull-down menu as constant tables linked by pointers: the bar opens the Run and
// Options levels, and Options opens the Define level. BuildMenu starts at MenuBar, and
// AddMenuLevel adds the items in array order, descending wherever Opens is set. The key of a
// chosen item comes back from the menu and selects the action in CarryOut, so keys here and the
// ranges there have to agree. The tables run from the innermost level outwards, because each one
// names items or levels that must already be declared.
const LevelFrame MenuFrame = {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xBA};

//                                 frame header body  selected hotkey help  disabled shadow
const LevelColours BarColours = {0x1E, 0x1B, 0x1E, 0x7E, 0x1E, 0x0E, 0x19, 0x78};
// In a text-mode attribute the high digit is the background and the low digit the foreground: the
// body is 0x1F, white on blue, where the bar has 0x1E, yellow on blue.
const LevelColours PullDownColours = {0x1E, 0x1E, 0x1F, 0x7F, 0x1F, 0x0E, 0x19, 0x78};

namespace {

// The keys 8 to 17 are the range SendPresetFirst to SendPresetLast, and CarryOut computes the
// preset number from them: "F3 text" has key 10, and 10 - 8 + 1 = 3. They must stay consecutive
// and in F-key order.
const MenuItemEntry RunItems[] = {
    {"PTT On/Off", 1, PttOnOff, "SWITCH PTT ON/OFF"},
    {"QRQ", 2, Qrq, "Increase speed"},
    {"QRS", 3, Qrs, "Decrease speed "},
    {"Pass TEXT", 4, PassText, "Enter text to transmit"},
    {"SELECT KBD", 5, SelectKbd, "Transmit characters from keyboard, <ESC> to stop"},
    {"F1 text", 6, 8, "Send F1 preset text"},
    {"F2 text", 7, 9, "Send F2 preset text"},
    {"F3 text", 8, 10, "Send F3 preset text"},
    {"F4 text", 9, 11, "Send F4 preset text"},
    {"F5 text", 10, 12, "Send f5 preset text"},
    {"F6 text", 11, 13, "send f6 preset text"},
    {"F7 text", 12, 14, "Send F7 preset text"},
    {"F8 text", 13, 15, "Send F8 preset text"},
    {"F9 text", 14, 16, "Send F9 preset text"},
    {"F10 text", 15, 17, "Send F10 preset text"},
};

// The same arithmetic applies from DefinePresetFirst: "F5" has key 24, and 24 - 20 + 1 = 5.
const MenuItemEntry DefineItems[] = {
    {"F1", 1, 20, "Enter F1 text"},
    {"F2        ", 2, 21, "Set F2 text"},
    {"F3", 3, 22, ""},
    {"F4", 4, 23, ""},
    {"F5", 5, 24, ""},
    {"F6", 6, 25, ""},
    {"F7", 7, 26, ""},
    {"F8", 8, 27, ""},
    {"F9", 9, 28, ""},
    {"F10", 10, 29, ""},
};

const MenuLevelEntry DefineLevel = {.Left = 29,
                                    .Top = 6,
                                    .HelpRow = 1,
                                    .Orientation = LevelOrientation::Vertical,
                                    .SizeKind = LevelSize::Width,
                                    .Size = 22,
                                    .Colours = &PullDownColours,
                                    .Header = "",
                                    .Items = DefineItems};

// The key needs its ItemKeys:: prefix, because plain DefineLevel finds the level defined above in
// this namespace first.
const MenuItemEntry OptionsItems[] = {
    {"Define F1..F10", 1, ItemKeys::DefineLevel, "Enter text ", &DefineLevel},
    {"PTT Delay", 2, PttDelay, "Set PTT delay in mS"},
    {"DOT/DASH ratio", 3, DotDashRatio, "Set Dot/Dash ratio"},
    {"DOT/PAUSE ratio", 4, DotPauseRatio, "Set Dot to pause ratio (0.5 - 2)"},
    {"DOT/Character PAUSE", 5, DotCharPause, "Set DOT to Character pause ratio"},
    {"VOXDELAY", 6, VoxDelay, "Set VOX delay"},
    {"SQUEEZE ", 7, Squeeze, "Enable / disable iambic keying"},
    {"PRESET SPEED", 8, PresetSpeed, "Preset speed aprox. char/min (15-250)"},
    {"PADDLE INTERFACE", 9, PaddleInterface, "Padle iface enable/disable"},
    {"TSR Check", 10, TsrCheck, "Check if TSR is loaded"},
    {"ACTIVATE COMPORT", 11, ActivateComport, "Activate COM port interrupt triger"},
    {"DEACTIVATE COMPORT", 12, DeactivateComport, "Deactivate TSR COMPORT trigger"},
    {"TONE", 13, Tone, "Set tone frequency in Hz"},
    {"SPEAKER MONITOR", 14, SpeakerMonitor, "Monitor enable/disable"},
};

// With LevelSize::Height the 18 counts rows and has to leave room for fifteen items; the width is
// not set.
const MenuLevelEntry RunLevel = {.Left = 3,
                                 .Top = 4,
                                 .HelpRow = 1,
                                 .Orientation = LevelOrientation::Vertical,
                                 .SizeKind = LevelSize::Height,
                                 .Size = 18,
                                 .Colours = &PullDownColours,
                                 .Header = "",
                                 .Items = RunItems};

// For a fitted level AddMenuLevel makes neither size call, so the Size of 0 is not used.
const MenuLevelEntry OptionsLevel = {.Left = 18,
                                     .Top = 4,
                                     .HelpRow = 1,
                                     .Orientation = LevelOrientation::Vertical,
                                     .SizeKind = LevelSize::Fitted,
                                     .Size = 0,
                                     .Colours = &PullDownColours,
                                     .Header = "",
                                     .Items = OptionsItems};

// Positions are columns here, since the bar is horizontal. None of these four keys has an action
// in CarryOut; after the first three the loop simply runs the menu again, while Exit is compared
// in RunCommandLoop and ends it.
const MenuItemEntry BarItems[] = {
    {"Run", 2, ItemKeys::Run, "Running LUMINTAR", &RunLevel},
    {"Options", 23, ItemKeys::Options, "Set parameters", &OptionsLevel},
    {"About", 50, About, "SETING UTILITY FOR TORBA PROGRAM"},
    {"Exit", 71, ItemKeys::Exit, "Exit LUMINTAR"},
};

}  // namespace

// Stands outside the unnamed namespace so that BuildMenu can reach it; the levels below are found
// through its pointers alone.
const MenuLevelEntry MenuBar = {.Left = 1,
                                .Top = 2,
                                .HelpRow = 1,
                                .Orientation = LevelOrientation::Horizontal,
                                .SizeKind = LevelSize::Width,
                                .Size = 80,
                                .Colours = &BarColours,
                                .Header = "<< ZIRKO TSR CW key >>",
                                .Items = BarItems};
