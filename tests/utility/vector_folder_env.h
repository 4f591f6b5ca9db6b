// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Gives this test program its own vector folder (TORBA_VECTORS), made once, before the first use.
const std::string& TestVectorFolder();
