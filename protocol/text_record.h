// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "protocol/keyer_protocol.h"

// Fills a text area with a length-prefixed text: at most 80 characters are kept, the rest of the
// area is zero.
void SetTextRecord(TextRecord& record, std::string_view text);

std::string TextOf(const TextRecord& record);
