#include "vector_folder_env.h"

#include <cstdlib>
#include <filesystem>

namespace {
char folderName[] = "/tmp/palvek-test-XXXXXX";
}

const std::string& TestVectorFolder() {
  // Never destroyed, so the removal at exit still knows the name.
  static const std::string* folder = [] {
    auto* made = new std::string(mkdtemp(folderName));
    setenv("TORBA_VECTORS", made->c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folderName, ignored);
    });
    return made;
  }();
  return *folder;
}
