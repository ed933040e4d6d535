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
constexpr Field kTextAreaFields[] = {
    {"\n\ttype \"", From::Property, "type", When::Present, Form::Raw},
    {"\n\tvalue \"", From::Property, "value", When::Present, Form::Quoted},
    {"\n\tname \"", From::Property, "name", When::Present, Form::Raw},
};
constexpr Field kButtonFields[] = {
    {"type \"", From::Property, "type", When::Present, Form::Quoted},
    {"disabled ", From::Property, "disabled", When::Always, Form::Boolean},
    {"name \"", From::Property, "name", When::Present, Form::Quoted},
    {"value \"", From::Property, "value", When::Present, Form::Quoted},
    {"status ", From::Property, "status", When::Always, Form::VariantTrue},
};
constexpr Field kAlignFields[] = {
    {"align \"", From::Property, "align", When::Present, Form::Quoted},
};
constexpr Field kLabelFields[] = {
    {"accessKey \"", From::Property, "accessKey", When::Present, Form::Quoted},
    {"htmlFor \"", From::Property, "htmlFor", When::Present, Form::Quoted},
};
constexpr Field kOptionFields[] = {
    {"defaultSelected ", From::Property, "defaultSelected", When::Always, Form::Boolean},
    {"index ", From::Property, "index", When::Positive, Form::Integer},
    {"selected ", From::Property, "selected", When::Always, Form::Boolean},
    {"text \"", From::Property, "text", When::Present, Form::Quoted},
    {"value \"", From::Property, "value", When::Present, Form::Quoted},
};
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
using enum Children;

enum class Row : std::size_t { Form, Input, TextArea, Button, FieldSet, Label, Legend, Option, Select };

// In the order of the walker's tag table.
constexpr ElementNode kNodes[] = {
    // name       check            comment identity placement offset+style fields           children
    {"FORM",      std::nullopt,    "",     true,    0,        true,  kFormFields},
    // INPUT declares no children field: a child added by script would break the file.
    {"INPUT",     InputElement,    "",     true,    0,        true,  kInputFields,    None},
    {"TEXTAREA",  TextAreaElement, "",     true,    0,        true,  kTextAreaFields, None},
    {"BUTTON",    ButtonElement,   "",     true,    0,        true,  kButtonFields},
    {"FIELDSET",  FieldSetElement, "",     true,    0,        true,  kAlignFields},
    {"LABEL",     LabelElement,    "",     true,    0,        true,  kLabelFields},
    {"LEGEND",    LegendElement,   "",     true,    0,        true,  kAlignFields},
    {"OPTION",    OptionElement,   "",     true,    0,        true,  kOptionFields},
    {"SELECT",    SelectElement,   "",     true,    0,        true,  kSelectFields},
};
static_assert(std::size(kNodes) == static_cast<std::size_t>(Row::Select) + 1);

const ElementNode& NodeOf(Row row) { return kNodes[static_cast<std::size_t>(row)]; }

}  // namespace

ORVESSA_NODE_WRITER(WriteForm, NodeOf(Row::Form))
ORVESSA_NODE_WRITER(WriteInput, NodeOf(Row::Input))
ORVESSA_NODE_WRITER(WriteTextArea, NodeOf(Row::TextArea))
ORVESSA_NODE_WRITER(WriteButton, NodeOf(Row::Button))
ORVESSA_NODE_WRITER(WriteFieldSet, NodeOf(Row::FieldSet))
ORVESSA_NODE_WRITER(WriteLabel, NodeOf(Row::Label))
ORVESSA_NODE_WRITER(WriteLegend, NodeOf(Row::Legend))
ORVESSA_NODE_WRITER(WriteOption, NodeOf(Row::Option))
ORVESSA_NODE_WRITER(WriteSelect, NodeOf(Row::Select))

}  // namespace orvessa::writers
