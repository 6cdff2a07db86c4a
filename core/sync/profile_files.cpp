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

// One file going into place: its staged copy, its target, and where the target's old file is
// kept until every file is in place.
struct Placement {
  fs::path staged;
  fs::path target;
  fs::path kept;
  bool had_target = false;  // a file (or link) was there and is kept
};

// Keeps the target's old file under `kept`. A hard link leaves the target where it is; a copy
// serves where links are not possible. A folder in the target's place is left alone: the
// rename over it fails and so undoes everything.
Result<void> keep_previous(Placement& placement) {
  struct stat info {};
  if (::lstat(placement.target.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return file_error("inspect", placement.target, errno);
  }
  if (S_ISDIR(info.st_mode)) return {};
  if (::unlink(placement.kept.c_str()) != 0 && errno != ENOENT)
    return file_error("replace", placement.kept, errno);
  if (::link(placement.target.c_str(), placement.kept.c_str()) != 0) {
    std::error_code error;
    if (!fs::copy_file(placement.target, placement.kept, fs::copy_options::none, error))
      return Error(fmt::format("could not keep {} aside: {}", placement.target.string(), error.message()));
  }
  placement.had_target = true;
  return {};
}

void forget_previous(const Placement& placement) {
  if (placement.had_target) ::unlink(placement.kept.c_str());
}

// Undoes a placement: the old file goes back, or the new one goes when there was none.
Result<void> put_back(const Placement& placement) {
  if (!placement.had_target) {
    if (::unlink(placement.target.c_str()) != 0 && errno != ENOENT)
      return file_error("remove the new", placement.target, errno);
    return {};
  }
  if (::rename(placement.kept.c_str(), placement.target.c_str()) != 0)
    return Error(fmt::format("the old {} is still at {}: {}", placement.target.filename().string(),
                             placement.kept.string(), system_error(errno).message()));
  return {};
}

void sync_folder(const fs::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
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

  // Each file about to be replaced is first kept under a second name, so that when one rename
  // fails the renames before it are undone and the folder holds its old files again: a restore
  // that stopped halfway would leave, say, a new vault.json beside the old vault.key.
  std::vector<Placement> placements;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Placement placement{.staged = staged[i], .target = folder / files[i].name};
    placement.kept = placement.staged;
    placement.kept += ".previous";
    if (auto kept = keep_previous(placement); !kept.has_value()) {
      for (const auto& done : placements) forget_previous(done);
      discard_staged();
      return std::move(kept).error();
    }
    placements.push_back(std::move(placement));
  }

  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (::rename(placements[i].staged.c_str(), placements[i].target.c_str()) == 0) continue;
    Error error = file_error("replace", placements[i].target, errno);
    for (std::size_t k = i; k < placements.size(); ++k) {
      ::unlink(placements[k].staged.c_str());
      forget_previous(placements[k]);
    }
    for (std::size_t k = i; k-- > 0;) {
      if (auto undone = put_back(placements[k]); !undone.has_value())
        error = Error(error.message() + "; " + undone.error().message());
    }
    sync_folder(folder);
    return error;
  }
  for (const auto& placement : placements) forget_previous(placement);
  sync_folder(folder);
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
