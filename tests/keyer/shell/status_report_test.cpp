// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/status_report.h"

#include <gtest/gtest.h>

#include "keyer/shell/install_command_line.h"
#include "tests/support/status_reports.h"

namespace {

// Checks the report's text for settings read from a command line and for delays put straight into
// the state. Installed takes parameters through ReadInstallCommandLine and ApplyInstallSettings,
// so its cases cover the whole path from argument to report line. The delay cases skip that path,
// and the last test checks the tick conversion alone.
KeyerState Installed(const std::vector<std::string>& params) {
  InstallCommandLine commandLine = ReadInstallCommandLine(params);
  EXPECT_EQ(commandLine.Fault, CommandLineFault::None);
  KeyerState state;
  ApplyInstallSettings(state, commandLine.Settings);
  return state;
}

TEST(StatusReport, ShowsTheInstalledSettingsLineByLine) {
  const std::string& tail = StatusReportLastLine;
  EXPECT_EQ(StatusReport(Installed({"1"})), DefaultStatusReport);
  EXPECT_EQ(StatusReport(Installed({"2"})).substr(0, 16), "CWPORT = COM2:\r\n");
  // The interrupt goes in as hexadecimal and is reported in decimal: $61 is 6 * 16 + 1 = 97.
  EXPECT_EQ(StatusReport(Installed({"1", "0", "0", "0", "$61"})),
            "CWPORT = COM1:\r\n"
            "Speaker monitor disabled\r\n"
            "Paddle interface disabled\r\n"
            "Iambic keying disabled\r\n"
            "PTT Delay= 52ms   VoxDelay=260ms\r\n"
            "Soft Interrupt 97\r\n" +
                tail);
}

TEST(StatusReport, DelaysAreRightAlignedInThreeColumnsAndLongerOnesWrittenInFull) {
  struct Case {
    int16_t Ptt, Vox;
    const char* Line;
  } cases[] = {
      {0, 1, "PTT Delay=  0ms   VoxDelay=  1ms\r\n"},
      {154, 576, "PTT Delay= 80ms   VoxDelay=300ms\r\n"},
      {1918, 32767, "PTT Delay=999ms   VoxDelay=17066ms\r\n"},
      {3840, 1920, "PTT Delay=2000ms   VoxDelay=1000ms\r\n"},
  };
  for (const Case& c : cases) {
    KeyerState state;
    state.PttDelayTicks = c.Ptt;
    state.VoxDelayTicks = c.Vox;
    const std::string report = StatusReport(state);
    // The slice runs to one past the newline, so the line ending is compared too.
    const size_t start = report.find("PTT");
    EXPECT_EQ(report.substr(start, report.find('\n', start) + 1 - start), c.Line);
  }
}

TEST(StatusReport, TicksBackToMillisecondsRoundToTheNearest) {
  // The pairs fit 1.92 ticks to a millisecond: 1 tick is 0.52 ms and gives 1, where truncation
  // would give 0.
  const int cases[][2] = {{0, 0}, {1, 1}, {2, 1}, {96, 50}, {100, 52}, {500, 260}, {32767, 17066}};
  for (const auto& c : cases) {
    EXPECT_EQ(TicksToMilliseconds(static_cast<int16_t>(c[0])), c[1]) << c[0] << " ticks";
  }
}

}  // namespace
