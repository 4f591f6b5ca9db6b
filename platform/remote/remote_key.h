// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The pre-shared key of a remote link: 32 random bytes, kept in a file of its own as one line of
// 64 hexadecimal digits, readable by its owner only. Both ends hold a copy of the same file.
using RemoteKey = std::array<uint8_t, 32>;

// $TORBA_REMOTE_KEY, else $XDG_CONFIG_HOME/torba/remote.key, else ~/.config/torba/remote.key.
std::string DefaultRemoteKeyPath();

// Creates a new key at `path` (mode 0600; never over an existing file). False with the reason.
bool MakeRemoteKey(const std::string& path, std::string* error);

// Reads the key at `path`. Refuses a file that is not a regular file, that group or others may
// read or write, or that does not hold exactly one key; false with the reason.
bool LoadRemoteKey(const std::string& path, RemoteKey* key, std::string* error);

// Parses the file's text (64 hex digits, an optional line end); false when it is anything else.
bool ParseRemoteKey(std::string_view text, RemoteKey* key);
