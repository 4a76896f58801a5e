#pragma once

namespace platform {

// Ends the process at once with code: standard streams are flushed, and a
// leak check that exit handlers would run in an instrumented build runs
// first, but no other exit handler or static destructor does. For a process
// that has saved and closed everything of its own while a library it leaves
// behind still runs threads that exit handlers would pull memory from under.
[[noreturn]] void endProcessNow(int code);

} // namespace platform
