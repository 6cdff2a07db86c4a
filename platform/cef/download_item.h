#pragma once

// One download as the download handler sees it: a snapshot taken when the handler is called.

#include <cstdint>
#include <string>

namespace orbitnest::cef {

struct DownloadItem {
  bool valid = true;
  bool in_progress = false;
  bool complete = false;
  bool canceled = false;
  // Ended without the whole file and without anyone cancelling it.
  bool interrupted = false;
  std::uint32_t id = 0;
  std::int64_t total_bytes = -1;
  std::int64_t received_bytes = 0;
  std::string url;
  std::string suggested_file_name;
  std::string mime_type;
  // Where the file is (or will be, once complete); empty until the handler chose a path.
  std::string full_path;

  bool is_valid() const { return valid; }
  bool is_in_progress() const { return in_progress; }
  bool is_complete() const { return complete; }
  bool is_canceled() const { return canceled; }
  bool is_interrupted() const { return interrupted; }
  std::uint32_t get_id() const { return id; }
  std::int64_t get_total_bytes() const { return total_bytes; }
  std::int64_t get_received_bytes() const { return received_bytes; }
  // -1 while the total size is unknown.
  int get_percent_complete() const {
    return total_bytes > 0 ? static_cast<int>(received_bytes * 100 / total_bytes) : -1;
  }
  const std::string& get_url() const { return url; }
  const std::string& get_suggested_file_name() const { return suggested_file_name; }
  const std::string& get_full_path() const { return full_path; }
};

}  // namespace orbitnest::cef
