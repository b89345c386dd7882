/*
 * Turns a DOS name into a host path by reading the disk as it is at the moment of the call,
 * without creating anything. HostPath first swaps a leading directory for the spelling the sysop
 * typed, takes its starting point from the DriveMap or a leading separator, then walks the
 * components from left to right. Each is tried exactly first and by a case-blind directory scan
 * second. The first one found by neither ends the lookups, and the rest is appended as given.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

#include "model/ascii.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Equal but for the case of A to Z and the kind of separator.
bool SamePathIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsSeparator(a[i]) && IsSeparator(b[i])) continue;
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// `name` with its leading directory put back as the sysop typed it, when
// it is one of `as_typed` but for case (the longest such one).
std::string WithTypedDirectory(std::string_view name, const std::vector<std::string>& as_typed) {
  std::string_view best;
  for (const std::string& typed : as_typed) {
    std::string_view dir = typed;
    while (dir.size() > 1 && IsSeparator(dir.back())) dir.remove_suffix(1);
    // A single character is at most the root, which has no case to put back. A directory no longer
    // than the best so far is passed over, so of equally long matches the first in the list wins.
    if (dir.size() < 2 || dir.size() > name.size() || dir.size() <= best.size()) continue;
    // The match must end at a separator or at the end of the name: /sys does not match
    // /SYSX/A.TXT, where an X follows.
    if (dir.size() < name.size() && !IsSeparator(name[dir.size()])) continue;
    if (SamePathIgnoringCase(name.substr(0, dir.size()), dir)) best = dir;
  }
  return std::string(best) + std::string(name.substr(best.size()));
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a dangling link still counts as an existing entry.
  return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& base, std::string_view component) {
  if (base.empty()) return std::string(component);
  if (base.back() == '/') return base + std::string(component);
  return base + "/" + std::string(component);
}

// The entry of `directory` that equals `component` but for case; the
// smallest such name when several do, so the choice is stable.
std::optional<std::string> FindIgnoringCase(const std::string& directory,
                                            std::string_view component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    // The name is copied because the next readdir may overwrite the entry it points into.
    if (SameIgnoringCase(name, component) && (!found || name < *found)) found = std::string(name);
  }
  closedir(dir);
  return found;
}

}  // namespace

void DriveMap::Set(char letter, std::string directory) {
  const char upper = UpperAscii(letter);
  if (upper >= 'A' && upper <= 'Z')
    roots_[static_cast<std::size_t>(upper - 'A')] = std::move(directory);
}

const std::string& DriveMap::Root(char letter) const {
  static const std::string kRoot = "/";
  const char upper = UpperAscii(letter);
  if (upper < 'A' || upper > 'Z') return kRoot;
  const std::string& root = roots_[static_cast<std::size_t>(upper - 'A')];
  return root.empty() ? kRoot : root;
}

std::string HostPath(std::string_view dos_name, const DriveMap& drives,
                     const std::vector<std::string>& as_typed) {
  if (dos_name.empty()) return {};
  const std::string typed = WithTypedDirectory(dos_name, as_typed);
  std::string_view name = typed;
  std::string path;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    path = drives.Root(name[0]);
    name.remove_prefix(2);
  } else if (IsSeparator(name.front())) {
    path = "/";
  }

  bool searching = true;  // once a component is missing, nothing below it exists
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view component = name.substr(0, end);
    name.remove_prefix(end < name.size() ? end + 1 : end);
    if (component.empty()) continue;

    std::string exact = Join(path, component);
    if (!searching || component == "." || component == ".." || Exists(exact)) {
      path = std::move(exact);
      continue;
    }
    if (auto match = FindIgnoringCase(path, component)) {
      path = Join(path, *match);
    } else {
      path = std::move(exact);
      searching = false;
    }
  }
  return path;
}

bool HostParentExists(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current directory
  // For /top-level the slash is at 0 and the substring would be empty, so the root is named
  // outright.
  std::string parent = slash == 0 ? "/" : host_path.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
