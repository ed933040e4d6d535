/*
 * Runs the form element writers on small fake pages and compares fragments of the text they
 * produce. A case names a writer, gives the function that builds its element, and lists fragments
 * expected in order, then fragments that must be absent; a final true marks the cases that expect
 * no fragments. Most elements are built by Properties from name and value pairs, while those with
 * children or a withdrawn interface use Element and a lambda. The cases share no page state, so a
 * new one can be put anywhere in the table.
 */
#include <gtest/gtest.h>

#include "writers/element_writers.h"
#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {
namespace {

using fakes::FakeDocument;

// Builds an element that lacks one interface, for cases where the writer has to do without it. The
// lambda captures by copy because iface is a parameter that is gone once this function has
// returned.
auto Without(std::string tag, ElementInterface iface) {
  return Element(tag, [=](FakeDocument& d, NodeId n) { d.offer(n, iface, false); });
}

// Unset booleans are still written, as FALSE, while unset texts leave no line. Page text has
// double quotes turned into apostrophes, backslashes into slashes and each line break character
// into a space, so a"b, CR, LF, c\d comes out as a'b, two spaces, c/d. BUTTON status is TRUE for
// boolean true and for the integer -1, but FALSE for the integer 1 or no value. An OPTION index of
// 0 and a selectedIndex of -1 are left out, yet a SELECT size of 0 is written once it is set.
TEST(FormWriters, OwnFieldsAndSkeletonItems) {
  RunCases({
      {"FORM action", WriterForTag("FORM"), Properties("FORM", {{"action", std::string("search.cgi")}}),
       {"FORM\n{\n", "offsetNode OFFSET", "\t#action \"search.cgi\"\n}\n"}},
      {"FORM empty action", WriterForTag("FORM"), Properties("FORM", {{"action", std::string("")}}), {"FORM\n{\n"}, {"#action"}},
      {"FORM action cannot break its comment line", WriterForTag("FORM"),
       Properties("FORM", {{"action", std::string("a\"b\r\nc\\d")}}), {"\t#action \"a'b  c/d\"\n}\n"}},
      {"FORM without the form interface", WriterForTag("FORM"),
       Element("FORM",
               [](FakeDocument& d, NodeId n) {
                 // Losing this interface costs a FORM just its #action line; the offset node and
                 // the children still follow. INPUT and LABEL differ, as their cases without an
                 // interface expect no output.
                 d.offer(n, ElementInterface::FormElement, false);
                 // The action is set on purpose: its absence from the text then comes from the
                 // withdrawn interface and not from a missing value.
                 d.setProperty(n, "action", std::string("x.cgi"));
                 // Without a child there would be no children list to find between the offset node
                 // and the closing brace.
                 d.addText(n, "t");
               }),
       {"FORM\n{\n", "offsetNode OFFSET", "children\n\t[\n", "\t]\n}\n"}, {"#action"}},
      {"INPUT checkbox", WriterForTag("INPUT"), Properties("INPUT", {{"type", std::string("checkbox")}, {"checked", true}}),
       {"INPUT\n{\n",
        "\n\ttype \"checkbox\"\n\n\tdefaultChecked FALSE\n\n\tchecked TRUE\n\n\tdisabled FALSE\n}\n"},
       {"name", "value", "vrml"}},
      {"INPUT texts in order", WriterForTag("INPUT"),
       Properties("INPUT", {{"value", std::string("v")},
                            {"vrml", std::string("w")},
                            {"defaultValue", std::string("d")},
                            {"name", std::string("n")},
                            {"type", std::string("text")},
                            {"disabled", true},
                            {"defaultChecked", true}}),
       {"\n\ttype \"text\"\n\n\tname \"n\"\n\n\tdefaultValue \"d\"\n\n\tvrml \"w\"\n\n\tvalue \"v\"\n"
        "\n\tdefaultChecked TRUE\n\n\tchecked FALSE\n\n\tdisabled TRUE\n}\n"}},
      {"INPUT without its interface", WriterForTag("INPUT"), Without("INPUT", ElementInterface::InputElement), {}, {}, true},
      {"TEXTAREA fields, never children", WriterForTag("TEXTAREA"),
       Element("TEXTAREA",
               [](FakeDocument& d, NodeId n) {
                 // The value starts and ends with two spaces and holds quotes, and is expected as
                 // some 'text', so trimming and replacing both apply. The expected order is type,
                 // value, name, whereas INPUT puts name ahead of value.
                 d.setProperty(n, "type", std::string("textarea"))
                     .setProperty(n, "value", std::string("  some \"text\"  "))
                     .setProperty(n, "name", std::string("msg"));
                 // Gives the absent list something to catch: a writer that walked into the element
                 // would print this text or open a children list.
                 d.addText(n, "child text");
               }),
       {"TEXTAREA\n{\n", "\n\ttype \"textarea\"\n\n\tvalue \"some 'text'\"\n\n\tname \"msg\"\n}\n"},
       {"children", "child text"}},
      {"TEXTAREA raw texts cannot end their string", WriterForTag("TEXTAREA"),
       Properties("TEXTAREA", {{"name", std::string("a\"b\\")}, {"type", std::string("x\ny")}}),
       {"\n\ttype \"x y\"\n\n\tname \"a'b/\"\n}\n"}},
      {"BUTTON status true", WriterForTag("BUTTON"),
       Properties("BUTTON", {{"type", std::string("submit")}, {"status", true}, {"name", std::string("b")},
                             {"value", std::string("Go")}}),
       {"BUTTON\n{\n", "type \"submit\"\ndisabled FALSE\nname \"b\"\nvalue \"Go\"\nstatus TRUE\n}\n"}},
      {"BUTTON status -1 of another kind", WriterForTag("BUTTON"), Properties("BUTTON", {{"status", std::int32_t{-1}}}),
       {"disabled FALSE\nstatus TRUE\n}\n"}},
      {"BUTTON status 1 is not the boolean true", WriterForTag("BUTTON"), Properties("BUTTON", {{"status", std::int32_t{1}}}),
       {"status FALSE\n}\n"}},
      {"BUTTON status unreadable", WriterForTag("BUTTON"), Properties("BUTTON", {{"disabled", true}}),
       {"disabled TRUE\nstatus FALSE\n}\n"}},
      {"FIELDSET align", WriterForTag("FIELDSET"), Properties("FIELDSET", {{"align", std::string("left")}}),
       {"FIELDSET\n{\n", "align \"left\"\n}\n"}},
      {"LEGEND align", WriterForTag("LEGEND"), Properties("LEGEND", {{"align", std::string("right")}}),
       {"LEGEND\n{\n", "align \"right\"\n}\n"}},
      {"LABEL fields", WriterForTag("LABEL"), Properties("LABEL", {{"htmlFor", std::string("f")}, {"accessKey", std::string("k")}}),
       {"LABEL\n{\n", "accessKey \"k\"\nhtmlFor \"f\"\n}\n"}},
      {"LABEL without its interface", WriterForTag("LABEL"), Without("LABEL", ElementInterface::LabelElement), {}, {}, true},
      {"first OPTION has no index", WriterForTag("OPTION"),
       Properties("OPTION", {{"index", std::int32_t{0}}, {"text", std::string("One")}, {"value", std::string("1")}}),
       {"OPTION\n{\n", "defaultSelected FALSE\nselected FALSE\ntext \"One\"\nvalue \"1\"\n}\n"}, {"index"}},
      {"second OPTION", WriterForTag("OPTION"), Properties("OPTION", {{"index", std::int32_t{1}}, {"selected", true}}),
       {"defaultSelected FALSE\nindex 1\nselected TRUE\n}\n"}},
      {"SELECT with nothing chosen", WriterForTag("SELECT"),
       Properties("SELECT", {{"length", std::int32_t{3}}, {"selectedIndex", std::int32_t{-1}}, {"size", std::int32_t{0}}}),
       {"SELECT\n{\n", "disabled FALSE\nlength 3\nmultiple FALSE\nsize 0\n}\n"}, {"selectedIndex"}},
      {"SELECT with the second option chosen", WriterForTag("SELECT"),
       Element("SELECT",
               [](FakeDocument& d, NodeId n) {
                 // Values are set in a different order from the one expected, which shows that the
                 // writer fixes the order of the lines. A selectedIndex of 1 gets its line, unlike
                 // the -1 of the case before, and size is left unset so that its line must be
                 // missing.
                 d.setProperty(n, "length", std::int32_t{2})
                     .setProperty(n, "selectedIndex", std::int32_t{1})
                     .setProperty(n, "name", std::string("s"))
                     .setProperty(n, "type", std::string("select-one"))
                     .setProperty(n, "value", std::string("b"));
                 // Two options make the list checkable: the first has to open right after the
                 // value line and the children bracket, the second has to follow it, and the
                 // bracket must close before the brace.
                 d.addElement(n, "OPTION");
                 d.addElement(n, "OPTION");
               }),
       {"disabled FALSE\nlength 2\nmultiple FALSE\nname \"s\"\nselectedIndex 1\ntype \"select-one\"\nvalue \"b\"\n"
        "children\n\t[\nOPTION\n{\n",
        "OPTION\n{\n", "\t]\n}\n"},
       {"size "}},
  });
}

}  // namespace
}  // namespace orvessa::writers::testing
