// Work a call starts and does not wait for (a send to an outside service):
// each piece runs on a thread of its own, and the server waits for what is
// still running before it stops, so that no piece is cut off halfway through
// or outlives the database it writes to.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace dms::os {

// Runs work on a new thread. What the work raises is dropped (the work
// reports its own failures). Throws std::system_error when no thread can
// be started; the work has then not run.
void RunInBackground(std::function<void()> work);

// Waits until no background work runs or limit has passed; answers how many
// pieces are still running.
std::size_t WaitForBackgroundWork(std::chrono::milliseconds limit);

}  // namespace dms::os
