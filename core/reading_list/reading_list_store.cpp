#include "core/reading_list/reading_list_store.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/cdp/utf8_lossy.h"
#include "core/persistence/entries_json.h"
#include "core/persistence/entry_ids.h"
#include "core/persistence/json_store.h"
#include "core/privacy/url_rules.h"
#include "core/reading_list/offline_page.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::reading_list {

Result<void> read_json(const json::Value& value, ReadingListEntry& entry) {
  json::ObjectReader reader(value);
  reader.required("id", entry.id)
      .required("url", entry.url)
      .required("title", entry.title)
      .required("domain", entry.domain)
      .required("excerpt", entry.excerpt)
      .required("saved_ms", entry.saved_ms)
      .optional("read", entry.read)
      .optional("markdown_file", entry.markdown_file)
      .optional("html_file", entry.html_file);
  return reader.result();
}

json::Value to_json(const ReadingListEntry& entry) {
  json::Value value = json::Value::object();
  value["id"] = entry.id;
  value["url"] = entry.url;
  value["title"] = entry.title;
  value["domain"] = entry.domain;
  value["excerpt"] = entry.excerpt;
  value["saved_ms"] = entry.saved_ms;
  value["read"] = entry.read;
  value["markdown_file"] = entry.markdown_file;
  value["html_file"] = entry.html_file;
  return value;
}

Result<void> read_json(const json::Value& value, ReadingListStore& store) {
  return persistence::read_entries_object(value, store.entries);
}

json::Value to_json(const ReadingListStore& store) { return persistence::entries_object_to_json(store.entries); }

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "reading_list.json";
constexpr std::size_t kExcerptChars = 180;
// How long a copy no entry names may belong to a save still under way in another instance.
constexpr auto kUnnamedCopyGrace = std::chrono::minutes(10);

// A copy is replaced in one step, as the stores are: saving an address again must never leave
// the copy the list points to empty or half written.
Result<void> write_copy(const fs::path& path, std::string_view contents) {
  return persistence::write_file_atomic(path, contents);
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_own_id(std::string_view id) {
  if (!id.starts_with("rl_")) return false;
  id.remove_prefix(3);
  const std::size_t separator = id.find('_');
  return separator != std::string_view::npos && is_digits(id.substr(0, separator)) &&
         is_digits(id.substr(separator + 1));
}

// The id of a file named as a copy, or as the temporary file a copy is written through; none
// for any other name.
std::optional<std::string_view> copy_id_of(std::string_view name) {
  for (std::string_view suffix : {".md", ".html", ".json.tmp"}) {
    if (!name.ends_with(suffix)) continue;
    const std::string_view id = name.substr(0, name.size() - suffix.size());
    if (is_own_id(id)) return id;
  }
  return std::nullopt;
}

void delete_copy(const fs::path& folder, const ReadingListEntry& entry, const std::string& name) {
  if (name.empty() || !is_own_copy_name(entry, name)) return;
  std::error_code ignored;
  fs::remove(folder / name, ignored);
}

// Whether no list was ever written: no file, and no damaged one kept aside. A list that is there
// but does not load, or one kept aside, may still name copies the user can bring back with it.
bool list_never_saved(const fs::path& list) {
  std::error_code error;
  if (fs::symlink_status(list, error).type() != fs::file_type::not_found) return false;
  const std::string aside = persistence::unloadable_copy_path(list, 0).filename().string();
  const std::string_view aside_prefix(aside.data(), aside.size() - 1);  // without its "0"
  for (fs::directory_iterator it(list.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with(aside_prefix)) return false;
  }
  return !error;
}

}  // namespace

bool is_own_copy_name(const ReadingListEntry& entry, std::string_view name) {
  return is_own_id(entry.id) && (name == entry.id + ".md" || name == entry.id + ".html");
}

ReadingListStore ReadingListStore::load() {
  const auto list = persistence::data_file_path(kFileName);
  if (!list) return ReadingListStore{};
  // Looked at before the load, which moves a damaged list aside.
  const bool never_saved = list_never_saved(*list);
  auto loaded = persistence::load_json_from<ReadingListStore>(*list);
  // A process that ended during the first save of an article leaves copies and no list.
  if (!loaded && never_saved) loaded.emplace();
  if (!loaded) return ReadingListStore{};
  if (const auto folder = archive_dir()) loaded->remove_unnamed_copies_in_dir(*folder);
  return std::move(*loaded);
}

std::size_t ReadingListStore::remove_unnamed_copies_in_dir(const fs::path& folder) const {
  std::set<std::string_view> ids;
  for (const auto& entry : entries) ids.insert(entry.id);
  const auto written_before = fs::file_time_type::clock::now() - kUnnamedCopyGrace;
  std::vector<fs::path> unnamed;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto id = copy_id_of(name);
    if (!id || ids.contains(*id)) continue;
    std::error_code unreadable;
    // Links and folders under such a name are nothing this store wrote.
    if (it->symlink_status(unreadable).type() != fs::file_type::regular || unreadable) continue;
    const auto written = it->last_write_time(unreadable);
    if (unreadable || written > written_before) continue;
    unnamed.push_back(it->path());
  }
  std::size_t removed = 0;
  for (const auto& path : unnamed) {
    std::error_code ignored;
    if (fs::remove(path, ignored)) ++removed;
  }
  return removed;
}

Result<void> ReadingListStore::save() const {
  return persistence::save_json_named(kFileName, *this);
}

std::optional<fs::path> ReadingListStore::archive_dir() {
  auto data = persistence::data_dir();
  if (!data) return std::nullopt;
  return *data / "reading_list_archive";
}

Result<ReadingListEntry> ReadingListStore::save_article(std::string_view url,
                                                        std::string_view title,
                                                        std::string_view excerpt,
                                                        std::string_view markdown, bool dark) {
  const auto folder = archive_dir();
  if (!folder) return Error("could not locate archive directory");
  auto entry = save_article_in_dir(*folder, url, title, excerpt, markdown, dark);
  if (!entry) return entry;
  // The entry stays in memory when the list cannot be written; the next save carries it.
  if (auto saved = save(); !saved) return std::move(saved).error();
  return entry;
}

Result<ReadingListEntry> ReadingListStore::save_article_in_dir(
    const fs::path& folder, std::string_view url, std::string_view title,
    std::string_view excerpt, std::string_view markdown, bool dark) {
  const std::string address(text::trim(url));
  if (address.empty()) return Error("cannot save empty URL");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Error(error.message());

  const std::uint64_t now = state::now_unix_ms();
  const auto same_address =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.url == address; });
  // The id names the copies on disk. One read from a synced or restored list that is not of
  // our own making (say "../vault") would write outside the folder: that entry gets a new id.
  const bool reuse_id = same_address != entries.end() && is_own_id(same_address->id);
  const std::string id = reuse_id ? same_address->id : persistence::unused_entry_id("rl_", now, entries);
  const std::string_view trimmed_title = text::trim(title);
  const std::string shown_title(trimmed_title.empty() ? std::string_view(address) : trimmed_title);

  std::string text_copy(markdown);
  if (text::trim(markdown).empty()) {
    text_copy = "# " + shown_title + "\n\nSource: " + address + "\n\n" + std::string(excerpt) + "\n";
  }
  const std::string markdown_file = id + ".md";
  const std::string html_file = id + ".html";
  OB_TRY(write_copy(folder / markdown_file, text_copy));
  OB_TRY(write_copy(folder / html_file,
                    offline_page_html(shown_title, address, markdown_to_html_body(text_copy), dark)));

  ReadingListEntry entry;
  entry.id = id;
  entry.url = address;
  entry.title = shown_title;
  entry.domain = privacy::normalize_domain_host(address);
  entry.excerpt = text::first_chars(text::trim(excerpt), kExcerptChars);
  entry.saved_ms = now;
  entry.read = false;
  entry.markdown_file = markdown_file;
  entry.html_file = html_file;
  if (same_address != entries.end() && !reuse_id) entries.erase(same_address);
  std::erase_if(entries, [&](const auto& e) { return e.id == id; });
  entries.insert(entries.begin(), entry);
  return entry;
}

std::optional<bool> ReadingListStore::toggle_read(std::string_view id) {
  for (auto& entry : entries) {
    if (entry.id == id) {
      entry.read = !entry.read;
      return entry.read;
    }
  }
  return std::nullopt;
}

bool ReadingListStore::remove(std::string_view id) { return remove_in_dir(archive_dir(), id); }

bool ReadingListStore::remove_in_dir(const std::optional<fs::path>& folder, std::string_view id) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
  if (found == entries.end()) return false;
  const ReadingListEntry entry = *found;
  entries.erase(found);
  if (folder) {
    delete_copy(*folder, entry, entry.markdown_file);
    delete_copy(*folder, entry, entry.html_file);
  }
  return true;
}

std::optional<std::string> ReadingListStore::archive_html_url(const ReadingListEntry& entry) {
  const auto folder = archive_dir();
  if (!folder) return std::nullopt;
  return archive_html_url_in_dir(*folder, entry);
}

std::optional<std::string> ReadingListStore::archive_html_url_in_dir(const fs::path& folder,
                                                                     const ReadingListEntry& entry) {
  if (entry.html_file.empty() || !is_own_copy_name(entry, entry.html_file)) return std::nullopt;
  const fs::path page = folder / entry.html_file;
  std::error_code error;
  if (!fs::exists(page, error) || error) return std::nullopt;
  // Paths are bytes; the address is text, so bytes that are not UTF-8 become U+FFFD.
  return "file://" + cdp::utf8_lossy(page.string());
}

}  // namespace orbitnest::reading_list
