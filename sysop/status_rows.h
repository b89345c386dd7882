// The two status rows at the foot of the local screen: taken from the
// caller's area, drawn in the status colours, a message standing on the
// lower row for ten seconds, the key help in place of both, and a line the
// sysop types on the lower row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/session.h"

class StatusRows {
 public:
  static constexpr int kRows = 2;

  // What the rows show when neither a message nor the help stands.
  struct Texts {
    std::string caller;    // the upper row: the caller and the call
    std::string switches;  // the lower row: the sysop's switches
  };

  explicit StatusRows(Session& s) : s_(s) {}

  // Takes the rows from the caller's area, which keeps its cursor; false
  // (nothing taken) on a screen too small to keep a caller's area.
  bool Setup();
  // The rows blanked and the whole screen the caller's again.
  void Clear();
  bool Shown() const { return shown_; }

  // Draws both rows, when shown.
  void Draw(const Texts& texts);
  void ToggleHelp() { help_ = !help_; }
  bool HelpShown() const { return help_; }
  // A message on the lower row for the next ten seconds.
  void ShowMessage(const std::string& text);

  // A line the sysop types on the lower row after `prompt`: Enter gives it,
  // ESC, a minute without a key, a lost carrier or the end of the session
  // gives it up (nullopt). `drawn` runs after each drawing of the row.
  std::optional<std::string> Ask(std::string_view prompt, const std::function<void()>& drawn);

 private:
  void DrawRow(int row, std::string_view text);
  int32_t NowSeconds() const;

  Session& s_;
  bool shown_ = false;
  bool help_ = false;
  std::string message_;
  int32_t message_until_ = 0;
};
