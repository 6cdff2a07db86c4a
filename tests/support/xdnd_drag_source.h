#pragma once

// Another program's side of a drag and drop over XDND, on a connection of its own: it holds
// XdndSelection with one text offered as the given targets, sends the drag's messages to a
// window as the test says, and keeps the answers it gets, served by a thread of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

namespace orbitnest::testing {

class XdndDragSource {
 public:
  XdndDragSource(const std::string& display, std::string data, std::vector<std::string> targets);
  ~XdndDragSource();
  XdndDragSource(const XdndDragSource&) = delete;
  XdndDragSource& operator=(const XdndDragSource&) = delete;

  void enter(uint32_t target);
  // The pointer at (root_x, root_y) of the screen.
  void position(uint32_t target, int root_x, int root_y);
  void leave(uint32_t target);
  void drop(uint32_t target);

  struct Answers {
    int statuses = 0;
    bool accepted = false;  // by the last status
    int finished = 0;
    bool drop_accepted = false;
  };
  Answers answers();

 private:
  xcb_atom_t atom(const char* name) const;
  void send(uint32_t to, const char* type, std::array<uint32_t, 5> data);
  void serve();
  void answer(const xcb_selection_request_event_t& request);

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
  xcb_atom_t targets_atom_ = 0;
  std::vector<xcb_atom_t> targets_;
  std::vector<xcb_atom_t> atoms_;
  std::string data_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Answers answers_;
};

}  // namespace orbitnest::testing
