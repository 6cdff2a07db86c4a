#include <algorithm>
#include <mutex>

#include "platform/cef/app.h"
#include "platform/cef/engine/engine_state.h"

namespace orbitnest::cef {

std::shared_ptr<CommandLine> CommandLine::create() {
  return std::make_shared<CommandLine>();
}

std::shared_ptr<CommandLine> CommandLine::get_global() {
  return detail::global_command_line();
}

// "--name=value", "--name" or "-name" are switches; a lone "--" ends the switches, and
// everything after it (and every word without a leading dash) is an argument.
void CommandLine::init_from_argv(const std::vector<std::string>& argv) {
  program_.clear();
  switches_.clear();
  arguments_.clear();
  if (argv.empty())
    return;
  program_ = argv.front();
  bool switches_ended = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (switches_ended || word.size() < 2 || word[0] != '-') {
      arguments_.push_back(word);
      continue;
    }
    if (word == "--") {
      switches_ended = true;
      continue;
    }
    const std::size_t dashes = word[1] == '-' ? 2 : 1;
    const std::string body = word.substr(dashes);
    const auto equals = body.find('=');
    if (equals == std::string::npos)
      switches_.emplace_back(body, std::string());
    else
      switches_.emplace_back(body.substr(0, equals), body.substr(equals + 1));
  }
}

bool CommandLine::has_switch(const std::string& name) const {
  return std::any_of(switches_.begin(), switches_.end(),
                     [&](const auto& entry) { return entry.first == name; });
}

// A switch given twice takes its later value, as the engine reads it.
std::string CommandLine::get_switch_value(const std::string& name) const {
  for (auto it = switches_.rbegin(); it != switches_.rend(); ++it)
    if (it->first == name)
      return it->second;
  return {};
}

void CommandLine::append_switch(const std::string& name) {
  switches_.emplace_back(name, std::string());
}

void CommandLine::append_switch_with_value(const std::string& name, const std::string& value) {
  switches_.emplace_back(name, value);
}

}  // namespace orbitnest::cef
