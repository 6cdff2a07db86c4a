#pragma once

// One factor for every time limit of the tests that wait on something real (the engine, a page,
// a local server, the program itself), so that a slow or loaded machine gives a slow pass.

#include <chrono>
#include <functional>
#include <string>

namespace orbitnest::testing {

// How many times longer than on a quiet machine a test may wait for the engine, a page, a
// server or a program: ORBITNEST_TEST_TIME_SCALE, a number from 1 to 100 (1 when unset or not a
// number). A slow or loaded machine raises it and gets a slow pass instead of a failure.
double wait_scale();
// A test's time limit on this machine: `limit` times the scale.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

// A wait ran out: ends the running test with a message naming what never came and how long it
// was waited for. It throws, so GoogleTest reports it, runs the tear-down and goes on with the
// next test; the test never goes on with what did not come.
[[noreturn]] void wait_expired(const std::string& what, std::chrono::milliseconds limit);

// Checks `done` every `every` until it holds or the scaled `limit` has passed; whether it held.
// For waits off the engine's loop (another process, a file, a server's log).
bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

}  // namespace orbitnest::testing
