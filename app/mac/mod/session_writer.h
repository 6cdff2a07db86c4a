#pragma once

// The session file is written after nearly every change to a window's tabs; writing it on the UI
// thread would put two flushes to stable storage into every tab switch. Writes go to one
// background thread instead, in order, and a write still waiting is replaced by a newer one: the
// file only ever needs the latest layout.

#include <filesystem>

namespace orbitnest::state {
struct SessionSnapshot;
}

namespace orbitnest::mac {

// Queues the snapshot to be written to `path`. A snapshot still waiting is dropped for this one.
// When no thread can be started the snapshot is written at once. UI thread.
void save_session_in_background(state::SessionSnapshot snapshot, std::filesystem::path path);

// Blocks until every snapshot queued so far is on disk: before the file is read back, and before
// the process ends. Any thread but the writer's own.
void flush_session_saves();

}  // namespace orbitnest::mac
