// Internal: the places a test may step in, to reach states that a real
// system only shows now and then. Never set outside the tests.
#pragma once

namespace files::detail {

struct TestHooks {
  // Called just before the new bytes are flushed to disk (a slow fsync).
  void (*beforeSync)() = nullptr;
  // Acts as a filesystem that lacks renameat2(RENAME_NOREPLACE).
  bool noReplaceRenameMissing = false;
};
extern TestHooks testHooks;

}  // namespace files::detail
