#pragma once
// Two text operations on URLs shared by the conversion and the control host.

#include <string>
#include <string_view>

namespace orvessa::convert {

// One named part of a URL:
//   "server"   the host name, "%xx" escapes decoded; empty when the URL has
//              no recognised scheme or no host.
//   "trimFile" the URL without its last segment: the text before the last
//              '/' or '\\'; the whole text when there is none or when that
//              separator follows another one (the "//" after a scheme).
// Any other part name gives empty text.
std::string UrlPart(std::string_view url, std::string_view partName);

// The full path of the cache file for the URL: `folder`, a '/' when the
// folder is not empty and ends in neither '/' nor '\\', then a name made of
// at most 124 characters of the URL (after its first "://"), every character
// other than an ASCII letter, digit or '_' written as '.', ended by "." and
// the extension.
std::string CacheFileName(std::string_view url, std::string_view extension, std::string_view folder);

// A cache path with `suffix` put before the extension of its name (after
// the last '.'): "/c/h.a.b.wrl" and "~2" give "/c/h.a.b~2.wrl". A suffix
// holding a character cache names never have ('~') keeps the name apart
// from every URL's. An empty suffix gives the path unchanged.
std::string WithNameSuffix(std::string_view cachePath, std::string_view suffix);

}  // namespace orvessa::convert
