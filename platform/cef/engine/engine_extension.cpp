#include "platform/cef/engine/engine_extension.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "orbitnest-engine-helper";
constexpr const char* kWorkerFile = "orbitnest-engine-helper.js";

// The engine names each page by its DevTools target; its tabs API knows them by tab id, and the
// debugger API tells one from the other without attaching to anything. The engine keeps the
// download setting while the extension is loaded, also when its worker stops; the worker is
// stopped once that is done and started again for a call.
constexpr const char* kWorkerScript = R"(
const orbitnestStarted = chrome.downloads.setUiOptions({enabled: false}).catch(() => {});

// A page's tab goes into a window of its own, which the browser takes into its view as it
// appears (the engine makes none off the screen); gives the window's id.
async function orbitnestOwnWindow(targetId) {
  const targets = await chrome.debugger.getTargets();
  const target = targets.find((t) => t.id === targetId);
  if (!target || target.tabId === undefined) return 'the page has no tab';
  const made = await chrome.windows.create({tabId: target.tabId, focused: false});
  return 'window ' + made.id;
}
)";

// The engine gives an extension its id from the public key of its manifest: the same id
// wherever the profile folder is, so the engine's preferences can let it into private contexts
// (engine_preferences.cpp) before the engine starts. Only the public half was ever kept.
constexpr const char* kExtensionId = "gfjmkbfjckhkhcgndcppajbniaaledmp";

// "split": each private context runs a worker of its own, whose tabs API finds the context's
// tabs; the engine's tabs API finds no tab of a private context made over the DevTools port from
// a worker of the main profile, though its debugger API lists them.
constexpr const char* kManifest = R"({
  "manifest_version": 3,
  "name": "orbitnest engine helper",
  "version": "1",
  "key": "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAvgHlThU9UWB80hIeh8vfDdLR9W+pmCiSLCZKlWPkecRy92fSY+cwamErs0bemhdXUxO687yQ7KULsO5eInxVnsJTnrZVWxM3p+x6l8k3QOE/WIZkqX3z3g0MpgwY3DdiQ00YzaT6ih42A2ABMaCm0Nwst0XEIn5J13ca9gOxjEWfHtAFfS2u+Qcrg9Blh/TTVZ4TyzVwjo3j/dxzcyuy4bN5wRO7hXzklDSjNefmiI1tAEpg4yj36y1QclNd2YCLOXFevR0LZaWf0bZHYoFj8B32LW44fDXkTS++zRBoQDnpSABUKXX4zWa3NMm4EoBSwT9K//GHOLo2bJfK+jSnmwIDAQAB",
  "incognito": "split",
  "permissions": ["debugger", "downloads", "downloads.ui"],
  "background": {"service_worker": "orbitnest-engine-helper.js"}
})";

Result<fs::path> write_extension(const fs::path& profile) {
  std::error_code error;
  const fs::path folder = fs::absolute(profile, error) / kFolderName;
  if (error)
    return Error(fmt::format("{} has no absolute path: {}", profile.string(), error.message()));
  // The engine reads its list of extensions to load split at commas.
  if (folder.string().find(',') != std::string::npos)
    return Error(fmt::format("the engine cannot load an extension from {}", folder.string()));
  fs::create_directories(folder, error);
  if (error)
    return Error(fmt::format("could not make {}: {}", folder.string(), error.message()));
  for (const auto& [name, text] :
       {std::pair{"manifest.json", kManifest}, std::pair{kWorkerFile, kWorkerScript}}) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
      return Error(fmt::format("could not write {}", (folder / name).string()));
  }
  return folder;
}

}  // namespace

std::vector<std::string> engine_extension_switches(const fs::path& profile, bool windows) {
  if (windows) {
    auto folder = write_extension(profile);
    if (folder) {
      // The one extension loaded, and every other one (one installed over the DevTools port, or
      // left in the profile) kept from loading.
      return {"--load-extension=" + folder->string(),
              "--disable-extensions-except=" + folder->string()};
    }
    std::fprintf(stderr,
                 "orbitnest: pages cannot be zoomed in their windows, and the engine may show "
                 "notices of its own: %s\n",
                 folder.error().to_string().c_str());
  }
  return {"--disable-extensions"};
}

std::string engine_extension_id() {
  return kExtensionId;
}

bool is_engine_extension_worker_url(const std::string& url) {
  return url.starts_with("chrome-extension://") && url.ends_with(fmt::format("/{}", kWorkerFile));
}

std::string engine_extension_scope(const std::string& worker_url) {
  const std::string scheme = "chrome-extension://";
  const auto end = worker_url.find('/', scheme.size());
  return end == std::string::npos ? std::string() : worker_url.substr(0, end + 1);
}

}  // namespace orbitnest::cef::detail
