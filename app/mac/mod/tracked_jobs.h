#pragma once

// One-shot background jobs the main thread does not wait for, on a pool of their own so that
// tests and shutdown can wait until every one has finished.

#include <functional>

namespace orbitnest::mac {

// Runs the job on the pool's thread (on the caller's when no thread can be started). Any thread.
void start_tracked_job(std::function<void()> job);
// Blocks until every job started so far has returned. Not from a job.
void wait_for_tracked_jobs();

}  // namespace orbitnest::mac
