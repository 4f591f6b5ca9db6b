// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The platform layer's notices: one line each on standard error, under the name the program
// gives (a notice before that, or in a test that names none, stands alone).
void NameNotices(const char* program);

// One notice, formatted as printf does, without its line end.
[[gnu::format(printf, 1, 2)]] void Notice(const char* format, ...);
