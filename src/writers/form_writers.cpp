// Form controls: FORM, INPUT, TEXTAREA, BUTTON, FIELDSET, LABEL, LEGEND,
// OPTION and SELECT.

#include "scene/text_values.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"

namespace orvessa::writers {

namespace {

// Every FORM gets its node; only the action needs the form interface.
constexpr Field kFormFields[] = {
    {"\t#action \"", From::Property, "action", When::NotEmpty, Form::Raw, ElementInterface::FormElement},
};
// Prefixes here begin with a line break and a tab, and the forms used end with a line break, so a
// blank line separates the fields: a type of "text" comes out as an empty line, then type "text".
// Strings that are absent leave no line, but the three booleans are written for each INPUT.
constexpr Field kInputFields[] = {
    {"\n\ttype \"", From::Property, "type", When::Present, Form::Quoted},
    {"\n\tname \"", From::Property, "name", When::Present, Form::Quoted},
    {"\n\tdefaultValue \"", From::Property, "defaultValue", When::Present, Form::Quoted},
    {"\n\tvrml \"", From::Property, "vrml", When::Present, Form::Quoted},
    {"\n\tvalue \"", From::Property, "value", When::Present, Form::Quoted},
    {"\n\tdefaultChecked ", From::Property, "defaultChecked", When::Always, Form::Boolean},
    {"\n\tchecked ", From::Property, "checked", When::Always, Form::Boolean},
    {"\n\tdisabled ", From::Property, "disabled", When::Always, Form::Boolean},
};
// The prefix opens the quote and the form closes it, so a prefix ending in a quote must keep a
// quoting form such as Raw or Quoted.
constexpr Field kTextAreaFields[] = {
    {"\n\ttype \"", From::Property, "type", When::Present, Form::Raw},
    {"\n\tvalue \"", From::Property, "value", When::Present, Form::Quoted},
    {"\n\tname \"", From::Property, "name", When::Present, Form::Raw},
};
// These prefixes have no leading break and rely on the text before them ending its line. The
// status differs from disabled: it is TRUE just when the variant's 16-bit boolean is -1, and FALSE
// for any other value.
constexpr Field kButtonFields[] = {
    {"type \"", From::Property, "type", When::Present, Form::Quoted},
    {"disabled ", From::Property, "disabled", When::Always, Form::Boolean},
    {"name \"", From::Property, "name", When::Present, Form::Quoted},
    {"value \"", From::Property, "value", When::Present, Form::Quoted},
    {"status ", From::Property, "status", When::Always, Form::VariantTrue},
};
// Used by both FIELDSET and LEGEND, so a field added here appears in both nodes.
constexpr Field kAlignFields[] = {
    {"align \"", From::Property, "align", When::Present, Form::Quoted},
};
constexpr Field kLabelFields[] = {
    {"accessKey \"", From::Property, "accessKey", When::Present, Form::Quoted},
    {"htmlFor \"", From::Property, "htmlFor", When::Present, Form::Quoted},
};
// With Positive, the option at index 0 gets no index line, while the option at index 3 gets "index
// 3".
constexpr Field kOptionFields[] = {
    {"defaultSelected ", From::Property, "defaultSelected", When::Always, Form::Boolean},
    {"index ", From::Property, "index", When::Positive, Form::Integer},
    {"selected ", From::Property, "selected", When::Always, Form::Boolean},
    {"text \"", From::Property, "text", When::Present, Form::Quoted},
    {"value \"", From::Property, "value", When::Present, Form::Quoted},
};
// The selectedIndex is NonNegative because 0 is a real choice, the first option; -1, nothing
// selected, leaves the line out. The length is Positive, so a SELECT without options has no length
// line.
constexpr Field kSelectFields[] = {
    {"disabled ", From::Property, "disabled", When::Always, Form::Boolean},
    {"length ", From::Property, "length", When::Positive, Form::Integer},
    {"multiple ", From::Property, "multiple", When::Always, Form::Boolean},
    {"name \"", From::Property, "name", When::Present, Form::Quoted},
    {"selectedIndex ", From::Property, "selectedIndex", When::NonNegative, Form::Integer},
    {"size ", From::Property, "size", When::NonNegative, Form::Integer},
    {"type \"", From::Property, "type", When::Present, Form::Quoted},
    {"value \"", From::Property, "value", When::Present, Form::Quoted},
};

using enum ElementInterface;
using model::Tag;

// FORM is the one row without a check, so it is written whatever interfaces the node offers.
// TEXTAREA does not walk its children because its text is already written through the value field.
// The other rows keep the default walk, which is how the OPTION nodes get inside their SELECT.
constexpr TagWriter kTags[] = {
    {.tag = Tag::Form, .writtenAs = "FORM", .fields = kFormFields},
    // INPUT declares no children field: a child added by script would break the file.
    {.tag = Tag::Input, .writtenAs = "INPUT", .check = InputElement, .fields = kInputFields,
     .children = Children::None},
    {.tag = Tag::TextArea, .writtenAs = "TEXTAREA", .check = TextAreaElement, .fields = kTextAreaFields,
     .children = Children::None},
    {.tag = Tag::Button, .writtenAs = "BUTTON", .check = ButtonElement, .fields = kButtonFields},
    {.tag = Tag::FieldSet, .writtenAs = "FIELDSET", .check = FieldSetElement, .fields = kAlignFields},
    {.tag = Tag::Label, .writtenAs = "LABEL", .check = LabelElement, .fields = kLabelFields},
    {.tag = Tag::Legend, .writtenAs = "LEGEND", .check = LegendElement, .fields = kAlignFields},
    {.tag = Tag::Option, .writtenAs = "OPTION", .check = OptionElement, .fields = kOptionFields},
    {.tag = Tag::Select, .writtenAs = "SELECT", .check = SelectElement, .fields = kSelectFields},
};

}  // namespace

// The span views a constant array with static storage, so callers may keep it, and its length
// follows the table when a row is added.
std::span<const TagWriter> FormTags() { return kTags; }

}  // namespace orvessa::writers
