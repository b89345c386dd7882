#include "bridge/options.h"

#include <cctype>
#include <functional>
#include <map>

#include "model/ascii.h"

namespace {

std::optional<int> WholeNumber(const std::string& s, int lo, int hi) {
  if (s.size() > 9) return std::nullopt;
  std::optional<int64_t> v = DecimalValue(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<Utf8Mode> Utf8Word(const std::string& v) {
  if (v == "on") return Utf8Mode::kOn;
  if (v == "off") return Utf8Mode::kOff;
  if (v == "auto") return Utf8Mode::kAuto;
  return std::nullopt;
}

}  // namespace

std::string BridgeOptions::StateDir() const {
  if (!state_dir.empty()) return state_dir;
  return (game_dir.empty() || game_dir.back() == '/' ? game_dir : game_dir + "/") + "nodes";
}

Utf8Mode BridgeOptions::Utf8() const {
  if (utf8) return *utf8;
  return listen_port ? Utf8Mode::kAuto : Utf8Mode::kOff;
}

std::string UsageText() {
  return "Usage: zorbdoor [options] DROPFILE|DIRECTORY\n"
         "       zorbdoor --listen PORT [--web PORT] [options]\n"
         "Runs the Quizzaro door (zorb10) for the caller a BBS host describes in its\n"
         "drop file (DOOR32.SYS, DOOR.SYS or PCBOARD.SYS), or for callers of a small\n"
         "telnet listener.\n"
         "  --node N              node number (default: the drop file's)\n"
         "  --game-dir DIR        the game's directory (default: the current one)\n"
         "  --state-dir DIR       where the nodes' directories are kept (default: GAME_DIR/nodes)\n"
         "  --door PATH           the zorb10 program (default: beside zorbdoor, else on PATH)\n"
         "  --telnet on|off|auto  telnet on a socket handed over (default auto: on for TCP)\n"
         "  --socket N            the caller's descriptor, when the drop file has none\n"
         "  --utf8 on|off|auto    the caller's terminal is UTF-8 (on; the word may be left out),\n"
         "                        CP437 (off), or as the terminal answers a probe (auto;\n"
         "                        the default with --listen, off otherwise)\n"
         "  --alias               play under the alias where the host gives both names\n"
         "  --time-unit auto|minutes|seconds   unit of PCBOARD.SYS's time fields\n"
         "  --security N          security level when the host gives none (default 10)\n"
         "  --board-name TEXT     the board's name (default: ZORB10.CNF's second line)\n"
         "  --console             the door's local screen and keys on this terminal (not\n"
         "                        the caller's); without it the sysop uses zorbwatch\n"
         "  --max-drop-age HOURS  refuse a drop file found in a directory when it is older\n"
         "                        (default 24)\n"
         "  --listen PORT         accept telnet callers on PORT\n"
         "  --bind ADDRESS        address to listen on (default 127.0.0.1)\n"
         "  --nodes N             callers at once (default 4)\n"
         "  --minutes N           minutes a listener's caller gets (default 60)\n"
         "  --web PORT            serve the game to browsers on PORT (same nodes as --listen)\n"
         "  --web-origin URL      a further origin whose pages may open calls (repeatable)\n"
         "  --web-dir DIR         the web page's files (default: installed beside zorbdoor)\n";
}

std::optional<BridgeOptions> ParseOptions(const std::vector<std::string>& args,
                                          std::string& error) {
  BridgeOptions o;
  using Setter = std::function<bool(const std::string&)>;
  auto number = [&](std::optional<int>& into, int lo, int hi) {
    return Setter([&into, lo, hi](const std::string& v) {
      return (into = WholeNumber(v, lo, hi)).has_value();
    });
  };
  auto plain = [&](int& into, int lo, int hi) {
    return Setter([&into, lo, hi](const std::string& v) {
      auto n = WholeNumber(v, lo, hi);
      if (n) into = *n;
      return n.has_value();
    });
  };
  auto text = [](std::string& into) {
    return Setter([&into](const std::string& v) {
      into = v;
      return !v.empty();
    });
  };
  // A word from a fixed list, each naming one setting.
  auto one_of = []<typename E>(E& into, std::map<std::string, E> words) {
    return Setter([&into, words = std::move(words)](const std::string& v) {
      auto it = words.find(v);
      if (it == words.end()) return false;
      into = it->second;
      return true;
    });
  };
  const std::map<std::string, Setter> with_value = {
      {"--node", number(o.node, 0, 65535)},
      {"--game-dir", text(o.game_dir)},
      {"--state-dir", text(o.state_dir)},
      {"--door", text(o.door)},
      {"--socket", number(o.socket, 0, 1 << 20)},
      {"--security", plain(o.security, 1, 255)},
      {"--board-name", text(o.board_name)},
      {"--max-drop-age", plain(o.max_drop_age_hours, 1, 24 * 366)},
      {"--listen", number(o.listen_port, 0, 65535)},
      {"--bind", text(o.bind)},
      {"--nodes", plain(o.max_nodes, 1, 250)},
      {"--minutes", plain(o.minutes, 5, kUnlimitedMinutes)},
      {"--web", number(o.web_port, 0, 65535)},
      {"--web-dir", text(o.web_dir)},
      {"--web-origin",
       [&o](const std::string& v) {
         if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0) return false;
         o.web_origins.push_back(v);
         return true;
       }},
      {"--telnet",
       one_of(o.telnet,
              {{"on", TelnetMode::kOn}, {"off", TelnetMode::kOff}, {"auto", TelnetMode::kAuto}})},
      {"--time-unit", one_of(o.time_unit, {{"minutes", TimeUnit::kMinutes},
                                           {"seconds", TimeUnit::kSeconds},
                                           {"auto", TimeUnit::kAuto}})},
  };
  const std::map<std::string, bool*> flags = {
      {"--alias", &o.alias}, {"--console", &o.console}, {"--help", &o.help}, {"-h", &o.help}};

  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i], value;
    bool has_value = false;
    if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    if (arg == "--utf8") {
      // The word is optional: a bare --utf8 is on, as it always was.
      if (!has_value && i + 1 < args.size() && Utf8Word(args[i + 1])) {
        value = args[++i];
        has_value = true;
      }
      auto mode = has_value ? Utf8Word(value) : Utf8Mode::kOn;
      if (!mode) {
        error = "bad value for --utf8: " + value;
        return std::nullopt;
      }
      o.utf8 = mode;
    } else if (auto f = flags.find(arg); f != flags.end() && !has_value) {
      *f->second = true;
    } else if (auto s = with_value.find(arg); s != with_value.end()) {
      if (!has_value) {
        if (i + 1 >= args.size()) {
          error = arg + " needs a value";
          return std::nullopt;
        }
        value = args[++i];
      }
      if (!s->second(value)) {
        error = "bad value for " + arg + ": " + value;
        return std::nullopt;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (o.help) return o;
  if (o.listen_port || o.web_port) {
    if (!positional.empty()) {
      error = std::string(o.listen_port ? "--listen" : "--web") + " takes no drop file";
      return std::nullopt;
    }
  } else if (positional.size() != 1) {
    error = positional.empty() ? "no drop file given" : "more than one drop file given";
    return std::nullopt;
  } else {
    o.drop_path = positional[0];
  }
  return o;
}
