#include "tests/support/chromium_dump_dom.h"

#include <stdio.h>

#include <array>

namespace orbitnest::testing {

std::string dump_dom_with_chromium(const TempDir& dir, const std::string& html) {
  const auto page = dir / "page.html";
  write_file(page, html);
  const std::string command =
      "timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --virtual-time-budget=5000 --user-data-dir=" + (dir / "profile").string() +
      " --dump-dom file://" + page.string() + " 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
  ::pclose(pipe);
  return out;
}

}  // namespace orbitnest::testing
