// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/actions.h"

#include "protocol/keyer_protocol.h"
#include "utility/item_keys.h"

using namespace ItemKeys;

namespace {

// Ties menu keys to keyer commands in three tables, which the spans at the end make visible to
// other files. CarryOut searches them in the order plain, number, yes/no and returns at the first
// match, so a key belongs in one row only: a second row with it would never be reached.
const PlainAction Plain[] = {
    {PttOnOff, CmdPttToggle},
    {Qrq, CmdQrq},
    {Qrs, CmdQrs},
    {TsrCheck, CmdTsrCheck},
    {ActivateComport, CmdActivate},
    {DeactivateComport, CmdDeactivate},
};

// The tone field starts at 500 although its text names 600.
const NumberAction Number[] = {
    {PttDelay, "PTT DELAY mS [1..(80)..999]:", 1, 999, 80, CmdPttDelay},
    {DotDashRatio, "RATIO DOT/DASH [10..(35)..50]:", 10, 50, 35, CmdDashRatio},
    {DotPauseRatio, "RATIO DOT/PAUSE [2..(10)..50]:", 2, 50, 10, CmdPauseRatio},
    {DotCharPause, "RATIO DOT/CHAR.PAUSE [2..30..100]:", 2, 100, 30, CmdCharPauseRatio},
    {VoxDelay, "VOX DELAY mS [50..(300)..2000]:", 50, 2000, 300, CmdVoxDelay},
    {PresetSpeed, "APROX. SPEED Ch/min [10..(80)..260]:", 10, 260, 80, CmdPresetSpeed},
    {Tone, "CW MONITOR TONE Fq Hz [50..(600)..2000]:", 50, 2000, 500, CmdTone},
};

const YesNoAction YesNo[] = {
    {Squeeze, "IAMBIC KEYING ENABLE [(Y),N]", CmdSqueeze},
    {PaddleInterface, "PADDLE INTERFACE CONNECTED [(Y),N]", CmdPaddle},
    {SpeakerMonitor, "PC SPEAKER MONITOR ENABLE [(Y),N]", CmdMonitor},
};

}  // namespace

// A const at namespace scope is local to its file unless declared extern before; the declarations
// in actions.h give these spans their outside linkage.
const std::span<const PlainAction> PlainActions = Plain;
const std::span<const NumberAction> NumberActions = Number;
const std::span<const YesNoAction> YesNoActions = YesNo;
