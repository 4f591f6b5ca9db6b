// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/modem_line.h"

// The virtual line's protocol: lines of text over a local stream socket.
//   keyer to client:  "line TICK NS DTR=b RTS=b"          a DTR/RTS state from tick TICK on
//                     "inputs CTS=b DSR=b RI=b DCD=b"     the inputs, after every request
//                     "error TEXT"                         a request that was refused
//   client to keyer:  "NAME=b ..." with NAME one of CTS DSR RI DCD, b 1 (asserted) or 0;
//                     an empty line only asks for the inputs.

std::string FormatLineChange(LineStamp at, uint8_t outputs);
std::string FormatInputs(uint8_t inputs);

// Applies a client's request to `inputs`; empty on success, else the reason.
std::optional<std::string> ApplySettings(std::string_view request, uint8_t* inputs);

// The inputs a request names (whether or not it is valid).
uint8_t SettingsMask(std::string_view request);

// Reads "line ..." and "inputs ..." messages; false for anything else.
bool ParseLineChange(std::string_view message, LineStamp* at, uint8_t* outputs);
bool ParseInputs(std::string_view message, uint8_t* inputs);
