// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The key code each menu item carries and the menu returns to the command loop.
namespace ItemKeys {
constexpr uint32_t Run = 1;
constexpr uint32_t PttOnOff = 2;
constexpr uint32_t Qrq = 3;
constexpr uint32_t Qrs = 4;
constexpr uint32_t PassText = 5;
constexpr uint32_t SelectKbd = 6;
constexpr uint32_t SendPresetFirst = 8;  // "F1 text" .. "F10 text": 8..17
constexpr uint32_t SendPresetLast = 17;
constexpr uint32_t Options = 18;
constexpr uint32_t DefineLevel = 19;
constexpr uint32_t DefinePresetFirst = 20;  // "F1" .. "F10" in Define: 20..29
constexpr uint32_t DefinePresetLast = 29;
constexpr uint32_t PttDelay = 32;
constexpr uint32_t DotDashRatio = 33;
constexpr uint32_t DotPauseRatio = 34;
constexpr uint32_t DotCharPause = 35;
constexpr uint32_t VoxDelay = 36;
constexpr uint32_t Squeeze = 37;
constexpr uint32_t PresetSpeed = 38;
constexpr uint32_t PaddleInterface = 39;
constexpr uint32_t TsrCheck = 40;
constexpr uint32_t ActivateComport = 41;
constexpr uint32_t DeactivateComport = 42;
constexpr uint32_t Tone = 43;
constexpr uint32_t About = 44;
constexpr uint32_t Exit = 45;
constexpr uint32_t SpeakerMonitor = 46;
}  // namespace ItemKeys
