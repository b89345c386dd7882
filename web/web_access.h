// What the web front answers to whom: the page's own files by their fixed
// names (nothing else on the disk), and the checks that keep other sites'
// pages from opening a caller's connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PageFile {
  std::string_view path;  // as asked for
  std::string_view file;  // in the page's directory
  std::string_view type;  // Content-Type
};

// The page file served at `path`; null for any other path.
const PageFile* FindPageFile(std::string_view path);
// Every file the page needs (the server checks they are there at start).
const std::vector<PageFile>& PageFiles();

// A Host header we answer to: an address literal (which no other site's
// name can be made to point at), "localhost", or one of `names` (the
// hosts of the sysop's --web-origin addresses). A port may follow.
bool HostAllowed(std::string_view host, const std::vector<std::string>& names);

// A browser's Origin that may open a caller's connection: the page's own
// (http or https on the Host it asked for, when that host is allowed), or
// one the sysop named with --web-origin.
bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& origins);

// The host part of an origin ("https://bbs.example.org:8443" gives
// "bbs.example.org"); empty when it is not one.
std::string OriginHost(std::string_view origin);
