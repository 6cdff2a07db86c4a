#pragma once

// How a launch's URLs reach the application. On a Mac the system runs one instance of an
// application and hands it what every launch asks for, the first one's and each later one's
// (`application:openURLs:`, or a reopen when a launch asks for nothing). On this desktop every
// launch is a process of its own, given its URLs as arguments (a desktop entry's "%U", another
// program's "open link", a command line): the first process of a data folder becomes the
// folder's instance and listens for later launches on a socket of its own; a later one hands its
// URLs to it and has nothing more to do. The socket and the lock that makes one process the
// instance live in the user's runtime folder (user_runtime_folder.h), where no other user can
// take their names; each side also checks that the other is of the same user. An instance that
// ends removes its socket and its lock; those a killed instance left are removed by the next
// instance of any folder, once it holds them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::appkit {

// The URLs among a launch's arguments (argv[0] excluded): the arguments that are no switch (no
// leading "-", or anything after a lone "--"); one with a scheme ("name:" before any "/") as it
// is, the path of a file that exists as its file URL; anything else is left out.
std::vector<std::string> urls_in_arguments(const std::vector<std::string>& arguments);

// What a launch sends the instance: a first line "orbitnest-launch 1", a line "url <url>" for
// each URL (one holding a line break is left out), and "end". The URLs of such a message, in
// order; none for anything else (another greeting, a line of another kind, a carriage return,
// bytes after "end" or no "end").
std::string launch_message(const std::vector<std::string>& urls);
std::optional<std::vector<std::string>> urls_in_launch_message(std::string_view text);

// The folder's instance listening for later launches; they reach the shared application
// (`NSApplication::launched_with`) while this lives.
class LaunchListener {
 public:
  virtual ~LaunchListener() = default;
};

struct LaunchClaim {
  // A running instance of the folder took the launch's URLs.
  bool handed_over = false;
  // Otherwise this process is the folder's instance, listening for later launches...
  std::unique_ptr<LaunchListener> listener;
  // ...or, when it could not listen (no runtime folder of the user's own, a socket that another
  // user answers on), why: it runs all the same, and later launches do not reach it.
  std::string unheard;
};

// Hands `urls` to the running instance of `folder` when there is one; otherwise makes this
// process the folder's instance. An error when an instance of the user runs but did not take
// them.
Result<LaunchClaim> claim_launch(const std::filesystem::path& folder,
                                 const std::vector<std::string>& urls);

}  // namespace orbitnest::appkit
