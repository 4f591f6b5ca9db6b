// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The names of the vector folder: one socket per vector (int60 .. intFF) and the private names
// a process uses while it binds a socket or keeps a saved vector reachable.

#include <cstdint>
#include <string>

constexpr uint8_t FirstProgramVector = 0x60;

std::string VectorPath(const std::string& folder, uint8_t vector);

// A name in the vector folder that only this process uses: a socket being bound ("new"), a hard
// link that keeps a handler reachable after its vector has been set to another one ("old"), or
// one that puts a saved handler back ("back").
std::string PrivatePath(const std::string& folder, const char* kind, uint8_t vector);

// Removes the private names of processes that ended without removing them (killed, or ended by
// _exit).
void RemoveStaleNames(const std::string& folder);
