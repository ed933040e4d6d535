#pragma once
// The texts of the personal-space uploads: the form escapes of the
// decoration and gift forms, the reserved-character escapes and URL escapes
// of the space upload, and the key=value replies of the script server.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvessa::space {

// One whole-text replacement of an escape table.
struct Replacement {
  std::string_view text;
  std::string_view becomes;
};

// Replaces every occurrence of `text` by `becomes`, left to right; what a
// replacement inserted is not scanned again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// The form escapes, applied in table order: "%" first (so that later
// escapes are not escaped again), a line feed as "%0D%0A", a tab as a blank
// and a blank as "+" last. Letters, digits, carriage returns, other control
// bytes and bytes from 0x80 pass.
void FormEncode(std::string& text);
// Undoes FormEncode ("+" first, "%25" last); only its escapes, upper-case.
void FormDecode(std::string& text);

// The reserved characters of RFC 2396 escaped ("$" "&" "+" "," "/" ":" ";"
// "=" "?" "@"; a backslash as "%2F", like a slash); "%" is left.
void ReservedEncode(std::string& text);

// URL escaping of a text that holds no reserved characters any more: every
// byte outside the printable ASCII that URLs carry as they are (controls,
// blank, '"', '<', '>', '\', '^', '`', '{', '|', '}', 0x7F and bytes from
// 0x80) as "%XX", upper-case; "%" as well when `escapePercent`.
std::string UrlEscape(std::string_view text, bool escapePercent);

// The pieces of `text` split at every `separator`: an empty stretch between
// two separators is a piece, a final separator adds none, an empty text has
// none.
std::vector<std::string> SplitPieces(std::string_view text, char separator);

// A key=value reply, split at "&" and then "=": a piece without "=" is a key
// with the empty value, a=b=c is a with b, a later key replaces an earlier
// one. Nothing is decoded.
class ReplyFields {
 public:
  explicit ReplyFields(std::string_view reply);
  // The value of `key`; empty when absent.
  std::string get(const std::string& key) const;
  bool has(const std::string& key) const { return fields_.count(key) != 0; }

 private:
  std::map<std::string, std::string> fields_;
};

}  // namespace orvessa::space
