#pragma once

// One-shot worker threads the main thread does not wait for, counted so that tests and shutdown
// can wait until every one has finished (a thread still running at process exit would crash it).

#include <functional>

namespace orbitnest::mac {

// Runs the job on a new detached thread. Any thread.
void start_tracked_job(std::function<void()> job);
// Blocks until every job started so far has returned. Not from a job.
void wait_for_tracked_jobs();

}  // namespace orbitnest::mac
