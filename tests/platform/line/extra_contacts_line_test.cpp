// SPDX-License-Identifier: GPL-3.0-or-later
// The line with extra contacts: the device's line behind it, the held contacts read closed,
// and their changes told to the watch.

#include "platform/line/extra_contacts_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct DeviceLine final : ModemLine {
  void Post(const LineEdge& edge) override { Posted.push_back(edge.Outputs); }
  uint8_t Inputs(LineStamp) override { return Held; }
  void WatchInputs(std::shared_ptr<LineWatch> watch) override { Watch = std::move(watch); }
  std::vector<uint8_t> Posted;
  uint8_t Held = LineInputsIdle;
  std::shared_ptr<LineWatch> Watch;
};

struct CountingWatch final : LineWatch {
  void InputsChanged() override { ++Told; }
  int Told = 0;
};

TEST(ExtraContactsLine, HeldContactsReadClosedBesideTheDevicesAndTheirChangesAreTold) {
  DeviceLine device;
  ExtraContactsLine line(device);
  const auto watch = std::make_shared<CountingWatch>();
  line.WatchInputs(watch);
  EXPECT_EQ(device.Watch, watch);  // the device's own changes are told as before

  line.Post({LineRts | LineDtr, {}, LineEdge::DueNow});
  EXPECT_EQ(device.Posted, std::vector<uint8_t>{LineRts | LineDtr});
  EXPECT_EQ(line.Inputs({}), LineInputsIdle);

  line.Hold(LineDsr);
  EXPECT_EQ(line.Inputs({}), LineInputsIdle & ~LineDsr);
  EXPECT_EQ(watch->Told, 1);
  line.Hold(LineDsr);  // no change, nothing told
  EXPECT_EQ(watch->Told, 1);

  device.Held = LineInputsIdle & ~LineDcd;  // the device's dash contact closes too
  EXPECT_EQ(line.Inputs({}), LineInputsIdle & ~(LineDsr | LineDcd));
  line.Hold(0);
  EXPECT_EQ(line.Inputs({}), LineInputsIdle & ~LineDcd);  // the device's stays closed
  EXPECT_EQ(watch->Told, 2);

  line.Hold(0xFF);  // only inputs can be held
  EXPECT_EQ(line.Held(), LineInputs);
  EXPECT_EQ(line.Inputs({}), 0);
}

}  // namespace
