#include "core/sync/profile_files.h"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/persistence/store_file.h"
#include "platform/base/text.h"
#include "platform/files/read_file.h"
#include "platform/files/write_new_file.h"

namespace orbitnest::sync {
namespace {

namespace fs = std::filesystem;

Error file_error(std::string_view what, const fs::path& path, int errno_value) {
  return Error(fmt::format("could not {} {}: {}", what, path.string(), system_error(errno_value).message()));
}

// Creates the staged file from nothing, so a stale file or a link planted under its name is
// never written through and its contents are never readable by others, not even for a moment.
Result<void> write_staged(const fs::path& path, std::string_view text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return file_error("replace", path, errno);
  const auto failure = files::write_new_file(path, text, 0600);
  if (!failure) return {};
  switch (failure->step) {
    case files::WriteFailure::Step::create:
      return file_error("create", path, failure->errno_value);
    case files::WriteFailure::Step::restrict_mode:
      return file_error("restrict", path, failure->errno_value);
    case files::WriteFailure::Step::flush:
      return file_error("flush", path, failure->errno_value);
    case files::WriteFailure::Step::write:
    case files::WriteFailure::Step::close:
      break;
  }
  return file_error("write", path, failure->errno_value);
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Result<fs::path> profile_data_dir() {
  auto dir = persistence::data_dir();
  if (!dir) return Error(std::string(kNoDataDirMessage));
  return *dir;
}

Result<std::size_t> place_files(const fs::path& folder, const std::vector<StagedFile>& files,
                                std::string_view staging_suffix) {
  for (const auto& file : files)
    if (!is_plain_file_name(file.name)) return Error(fmt::format("refusing the file name \"{}\"", file.name));

  std::vector<fs::path> staged;
  auto discard_staged = [&] {
    for (const auto& path : staged) ::unlink(path.c_str());
  };
  for (const auto& file : files) {
    fs::path path = folder / file.name;
    path += staging_suffix;
    if (auto written = write_staged(path, file.text); !written.has_value()) {
      ::unlink(path.c_str());
      discard_staged();
      return std::move(written).error();
    }
    staged.push_back(std::move(path));
  }

  // Renames within one folder replace their targets atomically; they fail only when the
  // folder itself changes under us.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path target = folder / files[i].name;
    if (::rename(staged[i].c_str(), target.c_str()) != 0) {
      const Error error = file_error("replace", target, errno);
      for (std::size_t k = i; k < staged.size(); ++k) ::unlink(staged[k].c_str());
      return error;
    }
  }
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return files.size();
}

Result<std::optional<std::string>> read_profile_file(const fs::path& path) {
  files::FileRead read = files::read_file_bytes(path);
  if (read.errno_value == ENOENT) return std::optional<std::string>();
  if (!read.ok()) return file_error("read", path, read.errno_value);
  if (!text::is_valid_utf8(read.bytes))
    return Error(fmt::format("could not read {}: it is not UTF-8 text", path.string()));
  return std::optional<std::string>(std::move(read.bytes));
}

}  // namespace orbitnest::sync
