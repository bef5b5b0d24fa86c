// Writing a file so that a failure never leaves part of it: the bytes go to a
// new temporary file beside the target, are checked and flushed to disk, and
// only then take the target's name. Standard C++ and POSIX only.
//
// The texts, each defined once here: "Cannot create file <name>" (a missing
// or read-only folder for a new name, a file we may not write, a folder,
// FIFO, device or socket of that name, a loop of links, a NUL in the name, a
// component over NAME_MAX or a name of PATH_MAX bytes or more, Keep where the
// filesystem has neither a no-replace rename nor link()), "Cannot write file
// <name>" (a short write such as a full disk or the file-size limit, a
// failed flush or close, the temporary file removed meanwhile) and "<name>
// already exists" (Keep). Only a regular file, or a missing one, is replaced;
// a link is followed (Links.h) and its target written, beside it the
// temporary file, and the link keeps pointing at it. A new file gets 0666
// less the umask; a replaced one keeps its mode, and its owner and group
// where the process may give them (an unprivileged user keeps the former
// group where it is one of theirs, and the write goes on). The new file is a
// new inode: a hard link to the former file keeps the former contents. With
// several threads, a signal another thread takes during an in-place write may
// let the writer add a few bytes after the restore; the atomic path has no
// such gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace files {

namespace detail {
class Writer;  // the implementation's access to Prepared
}  // namespace detail

// The one error the writer raises. what() is the text a user is shown;
// detail() says what the system reported, for logs and the simulated board's
// tools ("not a regular file (a FIFO)", "File too large", ...).
class Error : public std::runtime_error {
 public:
  enum class Kind {
    Create,  // "Cannot create file <name>": the file cannot be made or may not be written
    Write,   // "Cannot write file <name>": the bytes could not all be stored
    Exists,  // "<name> already exists": the caller asked to keep an existing file
  };
  Error(Kind kind, const std::string& name, std::string detail = {});
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // as passed, NUL bytes included
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string name_;
  std::string detail_;
};

// The name as a message shows it: byte for byte, except that a NUL (which no
// file name can hold, and which would end the message) shows as U+2400 in
// UTF-8.
std::string ShownName(const std::string& name);

// Why a file of this mode (st_mode) is never written: "not a regular file (a
// FIFO)", "(a device)", "(a folder)", "(a socket)", "(a symbolic link)".
std::string NotRegularReason(unsigned mode);

// Whether a file already under the name may be replaced. Keep never replaces
// one, even one that appears while we write. New is Keep for a name that must
// be a new file in its folder: a symbolic link there is not followed but
// refused ("not a regular file (a symbolic link)", Kind::Create), so a link
// planted under the name can never send the bytes elsewhere.
enum class Existing { Replace, Keep, New };

// Checks, before any work whose result would be lost, that name can be
// written: it holds no NUL, no component is longer than NAME_MAX and the
// whole is shorter than PATH_MAX; links are followed (a loop is refused); the
// file is missing or a regular file (not a folder, FIFO, device or socket)
// that we may write; its folder exists and takes a new file (or, with
// Replace, the former file may be overwritten in place). With Keep an
// existing file is Kind::Exists. Creates nothing that stays (an empty
// temporary file, made and removed, tells whether the folder takes one).
// Throws Error.
void CheckWritable(const std::string& name, Existing existing);

// True when a and b name the same file once links, "." and ".." are
// resolved, whether or not it exists yet ("out.bin", "./sub/../out.bin", a
// link to it), and for existing files when they are one file (same device and
// inode, so hard links too).
bool SameFile(const std::string& a, const std::string& b);

// The first phase of a write, so that several files can be published as one
// result: the constructor follows links to the file name stands for, writes
// every byte to a new temporary file beside it (with the former file's
// permissions), checks every write, fsyncs and closes it. Publish renames it
// into place; with Existing::Keep it uses a no-replace rename (renameat2
// RENAME_NOREPLACE, else link() and unlink()), so two runs can never both
// create the same file: Kind::Exists then, the file that appeared is
// untouched and the temporary file stays, so Publish(Existing::Replace) may
// follow once the user agreed. The destructor removes the temporary file
// unless it was published. Throws Error. While any temporary file exists,
// SIGINT, SIGTERM and SIGHUP (unless ignored) remove it before the process
// ends as it would have.
class Prepared {
 public:
  Prepared(const std::string& name, std::span<const std::uint8_t> bytes);
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  Prepared(Prepared&& other) noexcept;
  Prepared& operator=(Prepared&&) = delete;
  ~Prepared();

  // Once: a call after it succeeded, or after it failed other than with
  // Kind::Exists, throws Kind::Write.
  void Publish(Existing existing);

  // Until Publish or destruction: when signal ends the process, its
  // handler (the writer's, or one calling FinishTemporaries) publishes this
  // file rather than removing it, by existing's rule (Keep: only where no
  // file is), so a run stopped by it still leaves what it prepared. A later
  // call replaces the mark; signal 0 clears it. Throws Kind::Write when
  // there is nothing to publish.
  void PublishOnSignal(int signal, Existing existing);

  const std::string& name() const { return name_; }      // as passed
  const std::string& target() const { return target_; }  // after links were followed
  // The temporary file that holds the bytes until Publish, as a path beside
  // target() (for a program that must read what it is about to publish);
  // empty once published or removed.
  std::string temporaryPath() const;
  bool published() const { return published_; }

 private:
  friend class detail::Writer;
  Prepared() = default;
  void Discard() noexcept;

  std::string name_;
  std::string target_;
  std::string base_;       // target's last component, in folder_
  int folder_ = -1;        // target's folder, open for the *at calls
  std::string temporary_;  // in folder_; empty once published or removed
  int slot_ = -1;          // in the table the signal handler cleans up
  bool published_ = false;
};

// One file: Prepared, then Publish (with Keep, an existing file is refused
// before anything is written). With Existing::Replace, where the folder
// takes no new file but the former regular file may be written, the bytes
// are written over it in place instead (no truncation first, every byte
// checked and flushed, then the file cut to size; on a failure or one of the
// signals above the former bytes are put back where the file may be read).
void Replace(const std::string& name, std::span<const std::uint8_t> bytes, Existing existing = Existing::Replace);

// Text as the bytes it is stored as.
inline std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Removes every temporary file of this process's unfinished writes and puts
// the former bytes back into a file being overwritten in place. Async-signal-
// safe (unlinkat, pwrite, ftruncate, fsync on what was prepared beforehand),
// for programs with signal handlers of their own; a write whose temporary
// file was removed fails with Kind::Write.
void RemoveTemporaries() noexcept;

// The same, for the handler of signal: a Prepared marked for it
// (PublishOnSignal) is published instead of removed. Async-signal-safe.
void FinishTemporaries(int signal) noexcept;

}  // namespace files
