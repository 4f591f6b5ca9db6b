// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/notice.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

const char* programName = nullptr;

}  // namespace

void NameNotices(const char* program) {
  programName = program;
}

void Notice(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // One write, so that notices of two threads never mix within a line.
  std::string line = programName ? std::string(programName) + ": " + text : std::string(text);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}
