/*
 * Decides which paths have a page file and which Host and Origin headers are accepted. Hosts and
 * origins are compared in lower case, and HostPart gives an empty string for a malformed host,
 * which HostAllowed refuses. OriginAllowed tries the listed origins first, then takes the host
 * names out of those same origins and puts the Host header to HostAllowed.
 */
#include "web/web_access.h"

#include <arpa/inet.h>

#include <cctype>

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host of "host", "host:port", "[v6]" or "[v6]:port"; empty when the
// text is none of these.
std::string HostPart(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    return std::string(host.substr(1, close - 1));
  }
  std::size_t colon = host.find(':');
  // A second colon outside brackets, as in a bare "::1", leaves no way to tell address from port,
  // so it is refused.
  if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos)
    return {};
  std::string_view name = host.substr(0, colon);
  std::string_view port =
      colon == std::string_view::npos ? std::string_view() : host.substr(colon + 1);
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  return std::string(name);
}

bool AddressLiteral(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms. HostPart has already taken
  // off the brackets, which inet_pton would not accept.
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string WithoutSlash(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

const std::vector<PageFile>& PageFiles() {
  static const std::vector<PageFile> files = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/quizzaro.js", "quizzaro.js", "text/javascript; charset=utf-8"},
      {"/quizzaro.css", "quizzaro.css", "text/css; charset=utf-8"},
      {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
      {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
  };
  return files;
}

const PageFile* FindPageFile(std::string_view path) {
  if (path == "/index.html") path = "/";
  for (const PageFile& f : PageFiles()) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

bool HostAllowed(std::string_view host, const std::vector<std::string>& names) {
  std::string name = Lower(HostPart(host));
  if (name.empty()) return false;
  if (name == "localhost" || AddressLiteral(name)) return true;
  for (const std::string& n : names) {
    if (Lower(n) == name) return true;
  }
  return false;
}

std::string OriginHost(std::string_view origin) {
  std::string o = Lower(WithoutSlash(origin));
  for (std::string_view scheme : {"http://", "https://"}) {
    if (o.rfind(scheme, 0) == 0) {
      std::string rest = o.substr(scheme.size());
      // One or more trailing slashes are gone by now, so a slash left here means a path, and an
      // origin has none.
      if (rest.find('/') != std::string::npos) return {};
      return HostPart(rest);
    }
  }
  return {};
}

bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& origins) {
  std::string o = Lower(WithoutSlash(origin));
  // Refused before the list is searched, so a blank entry in origins cannot match a blank Origin.
  if (o.empty()) return false;
  for (const std::string& allowed : origins) {
    if (Lower(WithoutSlash(allowed)) == o) return true;
  }
  std::vector<std::string> names;
  // An entry that is not an origin adds an empty name, which matches nothing because HostAllowed
  // turns away empty hosts first.
  for (const std::string& allowed : origins) names.push_back(OriginHost(allowed));
  if (!HostAllowed(host, names)) return false;
  std::string h = Lower(host);
  return o == "http://" + h || o == "https://" + h;
}
