// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer box's serial port: a pseudo-terminal whose device a logger opens as its keyer's
// port, under a stable link (for example winkeyer1 in the runtime folder). Only the keyer's
// user can open the device. The keyer keeps the device open itself, so a logger that closes
// it and opens it again finds the same port, and baud rate and line settings the logger sets
// are taken as a real port would take them (they change nothing: there is no wire). Since the
// keyer's own hold keeps the device from hanging up, a logger's close is seen through inotify.

#include <memory>
#include <string>
#include <string_view>

class BoxPort {
 public:
  // Opens the pseudo-terminal and puts `link` in place of whatever was there. Empty with the
  // reason when it cannot.
  static std::unique_ptr<BoxPort> Open(const std::string& link, std::string* error);
  ~BoxPort();  // removes the link when it still names this port's device
  BoxPort(const BoxPort&) = delete;
  BoxPort& operator=(const BoxPort&) = delete;

  int Descriptor() const { return master_; }  // to poll for input
  // To poll for a logger closing the device (-1: it cannot be watched); then TakeCloses().
  int ClosesDescriptor() const { return closes_; }
  // Whether a logger has closed the device since the last call; never waits.
  bool TakeCloses();
  const std::string& Device() const { return device_; }
  const std::string& Link() const { return link_; }

  // Appends what the logger has written and not yet been read; never waits.
  void Read(std::string& bytes);
  // Sends bytes to the logger; what a logger that does not read leaves no room for is dropped,
  // so the keyer never waits for one.
  void Write(std::string_view bytes);
  // Drops what was sent and not yet read: a logger opening the port sees only its answers.
  void DropUnread();

 private:
  BoxPort(int master, int device, int closes, std::string name, std::string link)
      : master_(master),
        device_fd_(device),
        closes_(closes),
        device_(std::move(name)),
        link_(std::move(link)) {}

  int master_;
  int device_fd_;  // the device held open
  int closes_;     // inotify: the device closed by whoever opened it
  std::string device_;
  std::string link_;
};
