// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

// Opens a file that a recording (a line trace, a side-tone WAV) writes, without ever waiting in
// open: a regular file is created or emptied, and of the devices only the data sinks (/dev/null,
// /dev/full, /dev/zero) are taken. A FIFO, a terminal or serial port (opening one raises its DTR),
// a folder or a socket is refused. Null with the reason in *error ("No such file or directory",
// "it is a FIFO").
std::FILE* OpenRecordingFile(const std::string& path, std::string* error);

// The first write failure of a recording, said once: "what path: reason". Later failures of the
// same recording are not said again.
class RecordingErrors {
 public:
  RecordingErrors(std::string what, std::string path)
      : what_(std::move(what)), path_(std::move(path)) {}
  // Flushes what was written; true while every write has gone through.
  bool Flush(std::FILE* file);
  bool Failed() const { return failed_; }

 private:
  std::string what_;
  std::string path_;
  bool failed_ = false;
};
