/*
 * Turns the command line into a BridgeOptions and prints the help from the same table.
 * ParseOptions reads the words from left to right: a known option goes to its table row, whose
 * setter checks and stores the value, and words that are not options are kept aside as drop files.
 * Only after the last word is the combination judged, so options and drop file may come in any
 * order. The table is built once, on first use, and shared by parsing and help.
 */
#include "bridge/options.h"

#include <cctype>
#include <map>

#include "model/ascii.h"

namespace {

// Both bounds are inclusive ints, so a value that passes them fits the cast below. The length
// limit counts leading zeros too: with 0 and 65535, "70000" fails on the range and "0000000001" on
// its ten characters.
std::optional<int> WholeNumber(const std::string& s, int lo, int hi) {
  if (s.size() > 9) return std::nullopt;
  std::optional<int64_t> v = DecimalValue(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<int>(*v);
}

// Matches exactly, so "ON" gives nullopt. So does an empty string; the --utf8 row deals with that
// before it calls here.
std::optional<Utf8Mode> Utf8Word(const std::string& v) {
  if (v == "on") return Utf8Mode::kOn;
  if (v == "off") return Utf8Mode::kOff;
  if (v == "auto") return Utf8Mode::kAuto;
  return std::nullopt;
}

using Setter = OptionRow::Setter;

// For fields where not given differs from any number: --node 0 stores 0, while no --node leaves
// nullopt. A refused value leaves the field empty, as the assignment comes before the test.
Setter Number(std::optional<int> BridgeOptions::*field, int lo, int hi) {
  return [field, lo, hi](BridgeOptions& o, const std::string& v) {
    return (o.*field = WholeNumber(v, lo, hi)).has_value();
  };
}

// For fields that start with a default: the field is written only once the number has passed, so a
// refused one leaves the default standing.
Setter Plain(int BridgeOptions::*field, int lo, int hi) {
  return [field, lo, hi](BridgeOptions& o, const std::string& v) {
    auto n = WholeNumber(v, lo, hi);
    if (n) o.*field = *n;
    return n.has_value();
  };
}

// Empty text is refused because an empty field stands for "not given": CombinationFault tests
// init_game and boards_file that way, and StateDir tests state_dir.
Setter Text(std::string BridgeOptions::*field) {
  return [field](BridgeOptions& o, const std::string& v) {
    o.*field = v;
    return !v.empty();
  };
}

// The value is ignored here; TakeOption has already turned away a switch written with "=".
Setter Flag(bool BridgeOptions::*field) {
  return [field](BridgeOptions& o, const std::string&) {
    o.*field = true;
    return true;
  };
}

// A word from a fixed list, each naming one setting.
template <typename E>
Setter OneOf(E BridgeOptions::*field, std::map<std::string, E> words) {
  // The closure owns its map, since the setters live on in the table after MakeTable has returned.
  return [field, words = std::move(words)](BridgeOptions& o, const std::string& v) {
    auto it = words.find(v);
    if (it == words.end()) return false;
    o.*field = it->second;
    return true;
  };
}

// A row added here is parsed and listed in the help with no further code; only a rule between
// options needs a change in CombinationFault. Number suits optional fields and Plain those with a
// default.
std::vector<OptionRow> MakeTable() {
  using T = OptionRow::Takes;
  return {
      {"--node", T::kValue, "N", "node number (default: the drop file's)",
       Number(&BridgeOptions::node, 0, 65535)},
      {"--game-dir", T::kValue, "DIR", "the game's directory (default: the current one)",
       Text(&BridgeOptions::game_dir)},
      {"--state-dir", T::kValue, "DIR",
       "where the nodes' directories are kept (default: GAME_DIR/nodes)",
       Text(&BridgeOptions::state_dir)},
      {"--door", T::kValue, "PATH", "the zorb10 program (default: beside zorbdoor, else on PATH)",
       Text(&BridgeOptions::door)},
      {"--telnet", T::kValue, "on|off|auto",
       "telnet on a socket handed over (default auto: on for TCP)",
       OneOf(&BridgeOptions::telnet,
             std::map<std::string, TelnetMode>{
                 {"on", TelnetMode::kOn}, {"off", TelnetMode::kOff}, {"auto", TelnetMode::kAuto}})},
      {"--socket", T::kValue, "N",
       "the caller's descriptor, when the drop file has none or beside a terminal on "
       "standard input",
       Number(&BridgeOptions::socket, 0, 1 << 20)},
      // The word is optional: a bare --utf8 is on, as it always was.
      {"--utf8", T::kOptionalWord, "on|off|auto",
       "the caller's terminal is UTF-8 (on; the word may be left out), CP437 (off), or as "
       "the terminal answers a probe (auto; the default with --listen and --rlogin, off otherwise)",
       [](BridgeOptions& o, const std::string& v) {
         // TakeOption may call this twice for one --utf8: first with the next word, which leaves
         // the field empty if it is no mode, then with an empty string, which sets kOn.
         o.utf8 = v.empty() ? std::optional<Utf8Mode>(Utf8Mode::kOn) : Utf8Word(v);
         return o.utf8.has_value();
       }},
      {"--alias", T::kNothing, "", "play under the alias where the host gives both names",
       Flag(&BridgeOptions::alias)},
      {"--time-unit", T::kValue, "auto|minutes|seconds", "unit of PCBOARD.SYS's time fields",
       OneOf(&BridgeOptions::time_unit,
             std::map<std::string, TimeUnit>{{"minutes", TimeUnit::kMinutes},
                                             {"seconds", TimeUnit::kSeconds},
                                             {"auto", TimeUnit::kAuto}})},
      {"--security", T::kValue, "N", "security level when the host gives none (default 10)",
       Plain(&BridgeOptions::security, 1, 255)},
      {"--board-name", T::kValue, "TEXT", "the board's name (default: ZORB10.CNF's second line)",
       Text(&BridgeOptions::board_name)},
      {"--console", T::kNothing, "",
       "the door's local screen and keys on this terminal, which must not be the caller's "
       "(without it the sysop uses zorbwatch)",
       Flag(&BridgeOptions::console)},
      {"--max-drop-age", T::kValue, "HOURS",
       "refuse a drop file found in a directory when it is older (default 24)",
       Plain(&BridgeOptions::max_drop_age_hours, 1, 24 * 366)},
      {"--listen", T::kValue, "PORT", "accept telnet callers on PORT",
       Number(&BridgeOptions::listen_port, 0, 65535)},
      {"--bind", T::kValue, "ADDRESS", "address to listen on (default 127.0.0.1)",
       Text(&BridgeOptions::bind)},
      {"--nodes", T::kValue, "N", "callers at once (default 4)",
       Plain(&BridgeOptions::max_nodes, 1, 250)},
      {"--minutes", T::kValue, "N", "minutes a listener's caller gets (default 60)",
       Plain(&BridgeOptions::minutes, 5, kUnlimitedMinutes)},
      {"--web", T::kValue, "PORT", "serve the game to browsers on PORT (same nodes as --listen)",
       Number(&BridgeOptions::web_port, 0, 65535)},
      {"--web-origin", T::kValue, "URL", "a further origin whose pages may open calls (repeatable)",
       [](BridgeOptions& o, const std::string& v) {
         // rfind with position 0 tests only the start, so "bbs.example.org" without a scheme is
         // refused. Accepted origins are appended, which makes the option repeatable.
         if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0) return false;
         o.web_origins.push_back(v);
         return true;
       }},
      {"--web-dir", T::kValue, "DIR", "the web page's files (default: installed beside zorbdoor)",
       Text(&BridgeOptions::web_dir)},
      {"--rlogin", T::kValue, "PORT", "accept other boards' callers over RLogin on PORT",
       Number(&BridgeOptions::rlogin_port, 0, 65535)},
      {"--boards", T::kValue, "FILE", "the boards that may send callers (with --rlogin)",
       Text(&BridgeOptions::boards_file)},
      {"--hash-secret", T::kNothing, "",
       "read a board's secret on standard input, print its hash for the boards file",
       Flag(&BridgeOptions::hash_secret)},
      {"--init-game", T::kValue, "DIR",
       "lay out a new game directory (ZORB10.CNF, QUESTION.DAT) and end",
       Text(&BridgeOptions::init_game)},
      {"--help", T::kNothing, "", "show this text and end", Flag(&BridgeOptions::help)},
  };
}

// Names must match in full; there are no abbreviations. The pointer stays good for the whole run
// because the table is static and const.
const OptionRow* FindOption(const std::string& name) {
  if (name == "-h") return FindOption("--help");
  for (const auto& row : OptionTable())
    if (name == row.name) return &row;
  return nullptr;
}

// The help column: the option and its value, then the line wrapped at 79.
void AppendHelp(std::string& out, const OptionRow& row) {
  constexpr std::size_t kColumn = 24, kWidth = 79;
  std::string head = std::string("  ") + row.name;
  if (row.takes != OptionRow::Takes::kNothing) head += std::string(" ") + row.value;
  out += head;
  std::size_t at = head.size();
  // At least one space must part the head from the help column. "  --utf8 on|off|auto" is 20
  // characters and gets 4 spaces; a head of 24 or more, such as the 34 of --time-unit, has its
  // line to itself and the help starts on the next.
  if (at + 1 > kColumn) {
    out += "\n";
    at = 0;
  }
  out += std::string(kColumn - at, ' ');
  at = kColumn;
  std::string_view text = row.help;
  while (!text.empty()) {
    std::size_t word_end = text.find(' ');
    std::string_view word = text.substr(0, word_end);
    // The extra 1 is the space before the word: from column 70 a word of 8 ends at 79 and stays,
    // one of 9 wraps. The first test keeps a line's first word in place however long it is, so no
    // line is left blank.
    if (at > kColumn && at + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kColumn, ' ');
      at = kColumn;
    } else if (at > kColumn) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    // The last word has no space after it, and npos + 1 would wrap round to 0 and start the same
    // text again without end; emptying the text stops the loop.
    text = word_end == std::string_view::npos ? std::string_view() : text.substr(word_end + 1);
  }
  out += "\n";
}

}  // namespace

const std::vector<OptionRow>& OptionTable() {
  static const std::vector<OptionRow> table = MakeTable();
  return table;
}

// "/bbs" and "/bbs/" both give "/bbs/nodes", and the default "." gives "./nodes". An empty game
// directory gets no slash, which would otherwise make the path "/nodes" at the root.
std::string BridgeOptions::StateDir() const {
  if (!state_dir.empty()) return state_dir;
  return (game_dir.empty() || game_dir.back() == '/' ? game_dir : game_dir + "/") + "nodes";
}

Utf8Mode BridgeOptions::Utf8() const {
  if (utf8) return *utf8;
  // What counts is that a port was given, not its number, so --listen 0 also means auto. A web
  // port alone leaves the mode off.
  return listen_port || rlogin_port ? Utf8Mode::kAuto : Utf8Mode::kOff;
}

std::string UsageText() {
  std::string out =
      "Usage: zorbdoor [options] DROPFILE|DIRECTORY\n"
      "       zorbdoor --listen PORT [--web PORT] [options]\n"
      "       zorbdoor --init-game DIR\n"
      "Runs the Quizzaro door (zorb10) for the caller a BBS host describes in its\n"
      "drop file (DOOR32.SYS, DOOR.SYS or PCBOARD.SYS), or for callers of a small\n"
      "telnet listener and a web page.\n";
  for (const auto& row : OptionTable()) AppendHelp(out, row);
  return out;
}

namespace {

// A word of the command line, "--name=value" split at its '='.
struct Word {
  std::string name, value;
  // Tells "--utf8=" from "--utf8": value is empty in both, but the first is an error and the
  // second means on.
  bool has_value = false;
};

// Only words that begin with "--" are split, so a drop file path may hold an '='. The first '=' is
// the cut: "--board-name=a=b" has the value "a=b".
Word SplitWord(const std::string& arg) {
  Word w{arg, {}, false};
  if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos)
    w = {arg.substr(0, eq), arg.substr(eq + 1), true};
  return w;
}

// Why the options and drop files given do not go together; empty when
// they do.
std::string CombinationFault(const BridgeOptions& o, const std::vector<std::string>& positional) {
  // The modes are tested in a fixed order and the first that applies decides; the drop file count
  // at the end is reached only when none does.
  if (!o.init_game.empty()) {
    if (!positional.empty() || o.listen_port || o.web_port)
      return "--init-game takes no drop file, --listen or --web";
    return {};
  }
  if (o.hash_secret) return {};
  // True when exactly one of the two was given; the message then names the missing one.
  if (o.rlogin_port.has_value() != !o.boards_file.empty())
    return o.rlogin_port ? "--rlogin needs --boards FILE" : "--boards goes with --rlogin PORT";
  if (o.listen_port || o.web_port || o.rlogin_port) {
    if (positional.empty()) return {};
    return std::string(o.listen_port ? "--listen"
                       : o.web_port  ? "--web"
                                     : "--rlogin") +
           " takes no drop file";
  }
  if (positional.size() != 1)
    return positional.empty() ? "no drop file given" : "more than one drop file given";
  return {};
}

// A call from a host: the one word that is not an option names its drop file.
bool TakesDropFile(const BridgeOptions& o) {
  // Must stay in step with CombinationFault: these are the cases in which it insists on exactly
  // one positional word, and Decide relies on that when it takes the first.
  return o.init_game.empty() && !o.hash_secret && !o.listen_port && !o.web_port && !o.rlogin_port;
}

// The command line's words read in order into the options and the words
// that are not options.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& args) : args_(args) {}

  // False and `error` at the first word that is wrong.
  bool Read(std::string& error) {
    // The index is a member because TakeOption moves it past a value it has used.
    for (i_ = 0; i_ < args_.size(); ++i_) {
      Word w = SplitWord(args_[i_]);
      const OptionRow* row = FindOption(w.name);
      if (row != nullptr) {
        if (!TakeOption(*row, w, error)) return false;
      } else if (w.name.size() > 1 && w.name[0] == '-') {
        error = "unknown option " + w.name;
        return false;
      } else {
        // A lone "-" lands here as well. Longer words with a leading dash are taken for options,
        // so a file of such a name has to be written as "./-name".
        positional_.push_back(w.name);
      }
    }
    return true;
  }

  // After Read: the options, once they are seen to go together.
  std::optional<BridgeOptions> Decide(std::string& error) {
    // Help needs no drop file and overrides a bad combination, but not a bad word, since Read has
    // stopped at that already.
    if (o_.help) return o_;
    if (std::string why = CombinationFault(o_, positional_); !why.empty()) {
      // With "--utf8 maybe DOOR.SYS" the positional words are "maybe" and "DOOR.SYS", and the
      // plain fault would be more than one drop file. The index kept for the word after --utf8 is
      // 0, so the error names "maybe" instead.
      error = after_bare_utf8_ && *after_bare_utf8_ < positional_.size()
                  ? "bad value for --utf8: " + positional_[*after_bare_utf8_]
                  : why;
      return std::nullopt;
    }
    if (TakesDropFile(o_)) o_.drop_path = positional_[0];
    return o_;
  }

 private:
  // The option's value: after its '=', the next word, or none; an optional
  // word is taken only when the option takes it.
  bool TakeOption(const OptionRow& row, Word& w, std::string& error) {
    switch (row.takes) {
      case OptionRow::Takes::kNothing:
        if (w.has_value) {
          error = w.name + " takes no value";
          return false;
        }
        break;
      case OptionRow::Takes::kOptionalWord:
        // A next word with a leading dash is left for Read, so "--utf8 --alias" is a bare --utf8
        // and a switch.
        if (!w.has_value && i_ + 1 < args_.size() && args_[i_ + 1].rfind('-', 0) != 0) {
          // The setter itself decides whether the word belongs to the option. If it refuses, the
          // word stays unread and the call at the end of this method sets the bare form.
          if (row.set(o_, args_[i_ + 1])) {
            ++i_;
            return true;
          }
          // The refused word is the next one Read handles, so it will get this index.
          after_bare_utf8_ = positional_.size();
        }
        // Without this, "--utf8=" would reach the setter as an empty string and pass for the bare
        // option.
        if (w.has_value && w.value.empty()) {
          error = "bad value for " + w.name + ": (empty)";
          return false;
        }
        break;
      case OptionRow::Takes::kValue:
        if (!w.has_value) {
          if (i_ + 1 >= args_.size()) {
            error = w.name + " needs a value";
            return false;
          }
          // The next word is taken whatever it begins with, so "--node -1" fails as a bad value,
          // not as an unknown option. The index is left on the value, and Read's loop steps past
          // it.
          w.value = args_[++i_];
        }
        break;
    }
    if (row.set(o_, w.value)) return true;
    error = "bad value for " + w.name + ": " + w.value;
    return false;
  }

  // A reference, so the caller's vector must outlive this object, as it does inside ParseOptions.
  const std::vector<std::string>& args_;
  std::size_t i_ = 0;
  BridgeOptions o_;
  std::vector<std::string> positional_;
  // A word that followed a bare --utf8 and was taken for a drop file: named
  // in the error when the command line turns out wrong.
  std::optional<std::size_t> after_bare_utf8_;
};

}  // namespace

// Decide may run only after Read has succeeded. The error text is written only on failure; on
// success it keeps whatever the caller had in it.
std::optional<BridgeOptions> ParseOptions(const std::vector<std::string>& args,
                                          std::string& error) {
  CommandLine line(args);
  if (!line.Read(error)) return std::nullopt;
  return line.Decide(error);
}
