// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/soft_int_param.h"

#include "platform/dos/command_line.h"

const char* const InvalidParamMessage = "Invalid parameter for soft. interrupt, valid $60 - $255";

bool ReadSoftIntParam(const std::string& param, uint8_t& softIntNo) {
  if (param.empty()) {
    softIntNo = DefaultSoftIntNo;
    return true;
  }
  int16_t value = 0;
  // "$60" gives 96 and passes; 256 would narrow to 0.
  if (!StrToInt(param, value) || value < 96 || value > 255)
    return false;
  softIntNo = static_cast<uint8_t>(value);
  return true;
}
