#include "bridge/game_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bridge/door_process.h"
#include "bridge/drop_files.h"
#include "platform/unique_fd.h"

namespace {

constexpr const char* kConfigName = "ZORB10.CNF";
constexpr const char* kQuestionsName = "QUESTION.DAT";
// The files the game writes as it runs; a directory holding any of them
// holds a game.
constexpr const char* kGameFiles[] = {kConfigName, kQuestionsName, "PLAYER.DAT", "HS.DAT"};

std::string Reason() { return std::strerror(errno); }

// Lines as the door's text reader counts them: each ended by LF, and a
// last one without its LF.
int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text)
    if (c == '\n') ++lines;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

// Writes a new file (never one that is there), mode 0640.
bool WriteNew(const std::string& path, const std::string& bytes, const struct stat* owner,
              std::string& error) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
  if (!fd.Valid()) {
    error = "cannot create " + path + ": " + Reason();
    return false;
  }
  // The mode as asked, whatever the umask took away from it.
  fchmod(fd.Get(), 0640);
  if (owner != nullptr && fchown(fd.Get(), owner->st_uid, owner->st_gid) != 0) {
    error = "cannot give " + path + " to the board's user: " + Reason();
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path + ": " + Reason();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd.Get()) != 0) {
    error = "cannot write " + path + ": " + Reason();
    return false;
  }
  return true;
}

std::string ConfigText(const std::string& board_name) {
  // DOS line ends, as a sysop's editor on the board would write them. The
  // door reads three lines and no more; what follows is for the sysop.
  const char* notes[] = {
      "",
      "; Only the first three lines above are read. Everything from here on is",
      "; for the sysop and is ignored by the door.",
      ";",
      "; Line 1: the serial driver. A word starting with I or H takes the door's",
      ";         own port driver, anything else the FOSSIL driver. Under zorbdoor",
      ";         both speak on the caller's line alike; leave it as it is.",
      "; Line 2: the board's name, shown in the farewell (\"Returning you to...\")",
      ";         and on the web page; at most 76 characters are shown.",
      "; Line 3: not read by the game; it must be there all the same (two lines",
      ";         only is a configuration error).",
  };
  std::string out = "FOSSIL\r\n" + board_name + "\r\nQuizzaro\r\n";
  for (const char* n : notes) out += std::string(n) + "\r\n";
  return out;
}

}  // namespace

const char kGameUnavailable[] = "The game is unavailable just now. Please call again later.";

bool CheckGameDir(const std::string& dir, std::string& why) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    why = "game directory " + dir + ": " + Reason();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = "game directory " + dir + " is not a directory";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    why = "the game directory " + dir + " is not writable by this user: " + Reason();
    return false;
  }
  auto config = FindInDirectory(dir, kConfigName);
  std::string text;
  if (!config) {
    why = std::string("no ") + kConfigName + " in the game directory " + dir;
    return false;
  }
  if (!ReadWhole(*config, text)) {
    why = "cannot read " + *config + ": " + Reason();
    return false;
  }
  if (LineCount(text) < 3) {
    why = *config + " has " + std::to_string(LineCount(text)) +
          " line(s); the game needs three (the serial driver, the board's name, one more)";
    return false;
  }
  auto questions = FindInDirectory(dir, kQuestionsName);
  if (!questions) {
    why = std::string("no ") + kQuestionsName + " in the game directory " + dir +
          " (zorbconv /D makes it from QUESTION.TXT)";
    return false;
  }
  if (stat(questions->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    why = *questions + " is empty or not a file";
    return false;
  }
  // The game opens its files for reading and writing, QUESTION.DAT too.
  for (const char* name : kGameFiles) {
    auto path = FindInDirectory(dir, name);
    if (path && access(path->c_str(), R_OK | W_OK) != 0) {
      why = *path + " cannot be read and written by this user: " + Reason();
      return false;
    }
  }
  return true;
}

std::string BundledDataDir() {
  std::string dir = ProgramDirectory();
  if (dir.empty()) return "share/quizzaro";
  return (std::filesystem::path(dir).parent_path() / "share" / "quizzaro").string();
}

namespace {

// Who a new game's files go to: made by root for a board, whoever owns the
// directory (or, for a new one, the directory above it), the board's user.
struct GameOwner {
  struct stat owner {};
  bool give = false;
};

GameOwner OwnerOf(const std::string& dir, const std::filesystem::path& parent) {
  GameOwner o;
  if (stat(dir.c_str(), &o.owner) != 0) stat(parent.empty() ? "." : parent.c_str(), &o.owner);
  o.give = geteuid() == 0 && o.owner.st_uid != 0;
  return o;
}

// The game's own directory 0750, made unless it is there; false when it
// cannot be, or is not a directory.
bool MakeGameDir(const std::string& dir, std::string& error) {
  if (mkdir(dir.c_str(), 0750) == 0) {
    chmod(dir.c_str(), 0750);
  } else if (errno != EEXIST) {
    error = "cannot create " + dir + ": " + Reason();
    return false;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir + " is not a directory";
    return false;
  }
  return true;
}

// A directory holding any of the game's files holds a game: left alone.
bool HoldsNoGame(const std::string& dir, std::string& error) {
  for (const char* name : kGameFiles) {
    if (auto there = FindInDirectory(dir, name)) {
      error = dir + " holds a game already (" + *there + "); nothing was changed";
      return false;
    }
  }
  return true;
}

bool GiveToOwner(const std::string& dir, const GameOwner& o, std::string& error) {
  if (!o.give || chown(dir.c_str(), o.owner.st_uid, o.owner.st_gid) == 0) return true;
  error = "cannot give " + dir + " to its board's user: " + Reason();
  return false;
}

bool WriteGameFiles(const NewGame& game, const std::string& questions, const GameOwner& o,
                    std::string& error) {
  const std::string& dir = game.dir;
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const struct stat* to = o.give ? &o.owner : nullptr;
  if (!WriteNew(base + kConfigName, ConfigText(game.board_name), to, error) ||
      !WriteNew(base + kQuestionsName, questions, to, error))
    return false;
  // A QUESTION.TXT of the sysop's own stays as it is.
  std::string text;
  return game.question_text.empty() || FindInDirectory(dir, "QUESTION.TXT") ||
         !ReadWhole(game.question_text, text) || WriteNew(base + "QUESTION.TXT", text, to, error);
}

}  // namespace

bool InitGameDir(const NewGame& game, std::string& error) {
  std::string questions;
  if (!ReadWhole(game.questions, questions) || questions.empty()) {
    error = "cannot read the question set " + game.questions;
    return false;
  }
  // Parents as the umask makes them.
  std::error_code ec;
  const auto parent = std::filesystem::path(game.dir).lexically_normal().parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const GameOwner owner = OwnerOf(game.dir, parent);
  return MakeGameDir(game.dir, error) && HoldsNoGame(game.dir, error) &&
         GiveToOwner(game.dir, owner, error) && WriteGameFiles(game, questions, owner, error);
}
