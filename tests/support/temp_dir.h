#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbitnest::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

// A file under tests/data/ in the source tree.
std::filesystem::path test_data_path(std::string_view relative);
// A file under the shared data folder beside the repository, which may be absent.
std::filesystem::path shared_data_path(std::string_view relative);

}  // namespace orbitnest::testing
