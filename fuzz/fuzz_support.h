// What the fuzz targets share: a private scratch directory that is the
// current directory of the process, its files, and the check that stops a
// run. The session world of the targets that run a call is fuzz_world.h.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "files/dos_file.h"

namespace fuzz {

// The scratch directory's name once made, for removing it on the way out.
inline const char*& ScratchName() {
  static const char* name = nullptr;
  return name;
}

// The scratch directory (made once; the DOS drive Q: of ScratchFiles), with
// a slash at the end. Files the targets write live here.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quizzaro_fuzz.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("fuzz scratch directory");
      std::abort();
    }
    // Removed at exit; the name is kept apart from this static, which may
    // be gone by then.
    static char removed_at_exit[4096];
    ScratchName() = removed_at_exit;
    std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", tmpl.c_str());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return tmpl + "/";
  }();
  return dir;
}

// The file layer's settings with the scratch directory as the drive Q:.
inline FileSettings ScratchFiles() {
  FileSettings f;
  const std::string& dir = ScratchDir();
  f.drives.Set('Q', dir.substr(0, dir.size() - 1));
  return f;
}

// The scratch directory as the current directory for one input (the
// converter and the door's "$door.err" use names relative to it), then the
// one before again: the fuzzer reads its corpus through relative names.
class InScratchDir {
 public:
  InScratchDir() {
    if (getcwd(saved_, sizeof saved_) == nullptr || chdir(ScratchDir().c_str()) != 0) {
      std::perror("fuzz scratch directory");
      std::abort();
    }
  }
  ~InScratchDir() {
    if (chdir(saved_) != 0) std::abort();
  }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  char saved_[4096];
};

inline void WriteFile(const std::string& name, std::string_view bytes) {
  std::FILE* f = std::fopen((ScratchDir() + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

inline std::string ReadFile(const std::string& name) {
  std::string out;
  std::FILE* f = std::fopen((ScratchDir() + name).c_str(), "rb");
  if (f == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline void RemoveFile(const std::string& name) { std::remove((ScratchDir() + name).c_str()); }

// Stops the run with a message when a property of the code under test
// does not hold (libFuzzer and the replay driver both report the input).
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (ScratchName() != nullptr) {
      std::error_code ec;
      std::filesystem::remove_all(ScratchName(), ec);  // abort() skips the exit handlers
    }
    std::abort();
  }
}

// Splits `data` at the first NUL: the part before it, and the rest after it
// (empty when there is no NUL).
inline std::string_view TakeField(std::string_view& data) {
  std::size_t p = data.find('\0');
  std::string_view field = data.substr(0, p);
  data = p == std::string_view::npos ? std::string_view() : data.substr(p + 1);
  return field;
}

}  // namespace fuzz
