// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t DefaultSoftIntNo = 0x60;

// The interrupt number from the utility's first command-line parameter: decimal, or hexadecimal
// after "$", with an optional sign, accepted from 96 to 255. An empty parameter keeps 60h. False
// when the parameter is not accepted; softIntNo is then left as it was.
bool ReadSoftIntParam(const std::string& param, uint8_t& softIntNo);

extern const char* const InvalidParamMessage;
