#include "vector_folder_env.h"

#include <cstdlib>
#include <filesystem>

const std::string& TestVectorFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/palvek-test-XXXXXX";
    std::string made = mkdtemp(pattern);
    setenv("TORBA_VECTORS", made.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(TestVectorFolder()); });
    return made;
  }();
  return folder;
}
