// Whole scene files: every golden/<name>.page is converted and compared with
// golden/<name>.wrl (line feeds as LF). On a difference the test shows the
// first differing lines and leaves golden/<name>.wrl.actual beside it;
// ORVESSA_UPDATE_GOLDEN=1 rewrites the expected files instead.
//
// A .page file describes one page, a node per line, nesting by two blanks:
//   url <page url>                        (first lines, optional)
//   title <title>
//   TAG @attribute=value .property=value style.name=value offsets=t,l,w,h
//   "text"                                a text node (the outer quotes taken off)
//   #comment text                         a comment node
// Values run to the next blank; write "%20" for a blank inside a value.
// A property value of digits only is an integer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/converter_harness.h"
#include "convert/page_converter.h"
#include "support/vrml_reader_check.h"

namespace orvessa::convert {
namespace {

namespace fs = std::filesystem;
using fakes::FakeDocument;
using platform::kNoNode;
using platform::NodeId;

// The folder comes from the source path the compiler recorded, so expected files are read and
// rewritten in the source tree, not in the build folder.
fs::path GoldenFolder() { return fs::path(__FILE__).parent_path() / "golden"; }

// Binary mode keeps any CR as it is in the file. A file that cannot be opened gives an empty
// string and no error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Turns "%20" into a blank, going on just past each one; other percent sequences stay as written.
std::string Unescaped(std::string value) {
  for (std::size_t at = value.find("%20"); at != std::string::npos; at = value.find("%20", at + 1))
    value.replace(at, 3, " ");
  return value;
}

// A minus sign counts as a digit, so "-5" is set as an integer, while "10px" and an empty value
// stay text.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
}

// The index in the name table is cast straight to the enum, so names and enumerators must keep the
// same order. The match is exact, letter case included.
std::optional<model::StyleProperty> StyleByName(std::string_view name) {
  for (std::size_t i = 0; i < model::kStylePropertyCount; ++i)
    if (model::kStylePropertyNames[i] == name) return static_cast<model::StyleProperty>(i);
  return std::nullopt;
}

struct PageFile {
  FakeDocument document;
  std::string url = "http://golden.example/page.html";
};

// Builds the page; fails the test on a line it cannot read.
void ReadPage(const std::string& text, PageFile& page) {
  // Holds the path to the node read last: after a line at depth 1 it has two entries, so the next
  // line may be at depth 0, 1 or 2.
  std::vector<NodeId> parents;  // parents[depth]
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    // Matched at the very start of the line, before any indentation is looked at; an indented
    // "title" line is read as an element instead.
    if (line.rfind("url ", 0) == 0) { page.url = line.substr(4); continue; }
    if (line.rfind("title ", 0) == 0) { page.document.setTitle(line.substr(6)); continue; }
    const std::size_t indent = line.find_first_not_of(' ');
    const std::size_t depth = indent / 2;
    // A failed ASSERT leaves only this function, with the page half built, so the caller has to
    // check for it.
    ASSERT_TRUE(indent % 2 == 0 && depth <= parents.size()) << "line " << number << ": bad indentation";
    // Drops the previous sibling and everything under it, which leaves the parent last. With an
    // indent of 2, depth is 1 and parents[0] is the parent.
    parents.resize(depth);
    const NodeId parent = depth == 0 ? kNoNode : parents.back();
    const std::string body = line.substr(indent);
    if (body.front() == '"') {
      // The size check keeps a lone quote from passing as both the opening and the closing one.
      ASSERT_TRUE(body.size() >= 2 && body.back() == '"') << "line " << number << ": unended text";
      parents.push_back(page.document.addText(parent, body.substr(1, body.size() - 2)));
      continue;
    }
    if (body.front() == '#') {
      parents.push_back(page.document.addNode(parent, platform::kCommentNode, "#comment", body.substr(1)));
      continue;
    }
    std::istringstream words(body);
    std::string tag;
    words >> tag;
    const NodeId node = page.document.addElement(parent, tag);
    for (std::string word; words >> word;) {
      // Splits at the first equals sign, so a value may hold more of them: "@href=a?b=c" sets href
      // to "a?b=c".
      const std::size_t equals = word.find('=');
      ASSERT_NE(equals, std::string::npos) << "line " << number << ": " << word;
      const std::string name = word.substr(0, equals);
      const std::string value = Unescaped(word.substr(equals + 1));
      if (name.front() == '@') {
        page.document.setAttribute(node, name.substr(1), value);
      } else if (name.front() == '.') {
        if (IsDigits(value)) page.document.setProperty(node, name.substr(1), std::stoi(value));
        else page.document.setProperty(node, name.substr(1), value);
      } else if (name.rfind("style.", 0) == 0) {
        const auto property = StyleByName(name.substr(6));
        ASSERT_TRUE(property) << "line " << number << ": no style " << name;
        page.document.setStyle(node, *property, value);
      } else if (name == "offsets") {
        int t = 0, l = 0, w = 0, h = 0;
        // The order is top, left, width, height; fewer than four numbers fail the test.
        ASSERT_EQ(std::sscanf(value.c_str(), "%d,%d,%d,%d", &t, &l, &w, &h), 4) << "line " << number;
        page.document.setOffsets(node, t, l, w, h);
      } else {
        FAIL() << "line " << number << ": unknown setting " << name;
      }
    }
    parents.push_back(node);
  }
}

// Compares line by line and shows up to three common lines before the difference and up to three
// more actual lines after it. Texts that differ only in a final line feed give "no difference", as
// getline drops it.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::vector<std::string> before;
  int line = 0;
  for (;;) {
    std::string x, y;
    const bool hasX = static_cast<bool>(std::getline(a, x));
    const bool hasY = static_cast<bool>(std::getline(b, y));
    ++line;
    if (!hasX && !hasY) return "no difference";
    // An ended text leaves its string empty, so hasX and hasY must be compared too, or an end
    // would match an empty line.
    if (hasX != hasY || x != y) {
      std::ostringstream out;
      out << "first difference at line " << line << ":\n";
      for (const std::string& context : before) out << "   " << context << "\n";
      out << "-  " << (hasX ? x : "<end of file>") << "\n+  " << (hasY ? y : "<end of file>") << "\n";
      for (int i = 0; i < 3 && std::getline(b, y); ++i) out << "+  " << y << "\n";
      return out.str();
    }
    before.push_back(x);
    if (before.size() > 3) before.erase(before.begin());
  }
}

// Directory order is unspecified; sorting keeps the order of the cases stable. Adding a .page file
// is enough to add a case.
std::vector<std::string> GoldenCases() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GoldenFolder()))
    if (entry.path().extension() == ".page") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenSceneTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenSceneTest, MatchesTheExpectedScene) {
  const fs::path folder = GoldenFolder();
  PageFile page;
  ReadPage(ReadAll(folder / (GetParam() + ".page")), page);
  if (HasFatalFailure()) return;

  fakes::FakeConverterServices services;
  const ConversionServices bundle = services.services();
  // No method of the converter is called below: constructing and destroying it is the whole
  // conversion, and its block ends before the output is read.
  const std::string scenePath = services.cacheFolder + "golden.wrl";
  { PageConverter converter(page.document, page.url, bundle, scenePath, services.control); }
  const std::string raw = services.files.files[scenePath];
  // The comparison uses LF text, while the raw output is kept for the reader check at the end.
  const std::string actual = testing::Lf(raw);

  const fs::path expectedPath = folder / (GetParam() + ".wrl");
  const fs::path actualPath = folder / (GetParam() + ".wrl.actual");
  const char* update = std::getenv("ORVESSA_UPDATE_GOLDEN");
  // Only the exact value "1" updates; with any other value the files are compared.
  if (update && std::string(update) == "1") {
    WriteAll(expectedPath, actual);
    fs::remove(actualPath);
  } else {
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath << " is missing; run with ORVESSA_UPDATE_GOLDEN=1";
    const std::string expected = ReadAll(expectedPath);
    // The expected text is not passed through Lf, so a .wrl file saved with CR LF would differ
    // from the output.
    if (expected == actual) {
      fs::remove(actualPath);
    } else {
      WriteAll(actualPath, actual);
      // Not fatal, unlike the ASSERT for a missing file, so the reader check still runs after a
      // difference.
      ADD_FAILURE() << GetParam() << ": " << FirstDifference(expected, actual) << "whole output in " << actualPath;
    }
  }
  // Also runs when expected files are rewritten, so an update fails if the reader reports errors
  // in the new scene.
  EXPECT_EQ(support::VrmlReaderErrors(raw), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pages, GoldenSceneTest, ::testing::ValuesIn(GoldenCases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and needs them unique: pages "a-b" and "a_b" would clash.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orvessa::convert
