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

}  // namespace orvessa::convert
