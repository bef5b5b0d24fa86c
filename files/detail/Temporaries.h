// Internal: the table of unfinished writes that SIGINT, SIGTERM and SIGHUP
// clean up before the process ends. While any entry is in use a handler for
// the three signals is installed (a signal the process ignores is left
// alone); the previous dispositions come back with the last entry released.
// The handler cleans up, restores the previous disposition and raises the
// signal again, so the process ends by it as it would have (a shell sees
// 130, 143, 129) or the program's own handler runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files::detail {

// Longest temporary file name the table holds (without the NUL).
inline constexpr std::size_t MaxTemporaryName = 63;

// A temporary file named name in the folder open as folderFd, registered
// before it is created so that no moment exists when it could be left
// behind. Returns the slot, or -1 when the table is full or name too long.
int RegisterTemporary(int folderFd, const char* name) noexcept;

// A file being overwritten in place: on a signal its former bytes (which
// must stay alive until the slot is released) are written back and its size
// restored. Returns the slot, or -1 when the table is full.
int RegisterRestore(int fd, const std::uint8_t* former, std::size_t size) noexcept;

void Release(int slot) noexcept;

// The temporary file in slot is published as base (in the same folder) when
// signal ends the process, rather than removed: over a regular file only
// with replace, else only where no file is. False for a slot that is no
// temporary file or a base too long. signal 0 clears the mark.
bool MarkPublishOnSignal(int slot, int signal, const char* base, bool replace) noexcept;

// Writes former back over the start of fd and gives the file that size;
// flushes it. Async-signal-safe. False when any step failed.
bool RestoreFormer(int fd, const std::uint8_t* former, std::size_t size) noexcept;

}  // namespace files::detail
