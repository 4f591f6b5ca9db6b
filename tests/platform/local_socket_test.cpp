#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace {

TEST(LocalAddressTest, PathsUpToTheSocketNameLimitFit) {
  const size_t room = sizeof(sockaddr_un::sun_path);
  struct Case {
    size_t Length;
    bool Fits;
  } cases[] = {{1, true}, {room - 1, true}, {room, false}, {room + 40, false}};
  for (const Case& c : cases) {
    std::string path(c.Length, 'x');
    path[0] = '/';
    sockaddr_un address;
    EXPECT_EQ(LocalAddress(path, &address), c.Fits) << c.Length;
    if (c.Fits) {
      EXPECT_EQ(address.sun_family, AF_UNIX);
      EXPECT_STREQ(address.sun_path, path.c_str());
    }
  }
}

TEST(LocalAddressTest, ConnectToAMissingSocketFailsAtOnce) {
  EXPECT_EQ(ConnectLocal("/nonexistent/folder/socket", SocketClock::now()), -1);
}

}  // namespace
