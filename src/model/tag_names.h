#pragma once
// Every tag name the system knows, declared once: the tags the walker writes,
// the tags whose properties and interfaces a document reports, and the tags
// the converter looks for. Code names a tag as `Tag::Td`, so a misspelt tag
// does not compile; the page's tag text becomes a Tag through TagFromName.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace orvessa::model {

// X(enumerator, the tag name as the page reports it: upper case).
#define ORVESSA_TAG_NAMES(X)                                                                             \
  X(A, "A") X(Area, "AREA") X(Base, "BASE") X(BaseFont, "BASEFONT") X(Body, "BODY") X(Br, "BR")          \
  X(Button, "BUTTON") X(Caption, "CAPTION") X(Comment, "COMMENT") X(Dd, "DD") X(Div, "DIV") X(Dt, "DT")  \
  X(Embed, "EMBED") X(FieldSet, "FIELDSET") X(Font, "FONT") X(Form, "FORM") X(Frame, "FRAME")            \
  X(FrameSet, "FRAMESET") X(H1, "H1") X(H2, "H2") X(H3, "H3") X(H4, "H4") X(H5, "H5") X(H6, "H6")        \
  X(Head, "HEAD") X(Hr, "HR") X(Html, "HTML") X(IFrame, "IFRAME") X(Img, "IMG") X(Input, "INPUT")        \
  X(Label, "LABEL") X(Legend, "LEGEND") X(Li, "LI") X(Link, "LINK") X(Map, "MAP") X(Marquee, "MARQUEE")  \
  X(Meta, "META") X(Object, "OBJECT") X(Ol, "OL") X(Option, "OPTION") X(P, "P") X(Param, "PARAM")        \
  X(Script, "SCRIPT") X(Select, "SELECT") X(Span, "SPAN") X(Table, "TABLE") X(Tbody, "TBODY")            \
  X(Td, "TD") X(TextArea, "TEXTAREA") X(Tfoot, "TFOOT") X(Th, "TH") X(Thead, "THEAD") X(Tr, "TR")        \
  X(Ul, "UL") X(X3DInline, "X3D-INLINE") X(X3DString, "X3D-STRING") X(X3DStylesheet, "X3D-STYLESHEET")   \
  X(X3DTransform, "X3D-TRANSFORM")

enum class Tag : std::uint8_t {
#define ORVESSA_TAG_ENUMERATOR(tag, name) tag,
  ORVESSA_TAG_NAMES(ORVESSA_TAG_ENUMERATOR)
#undef ORVESSA_TAG_ENUMERATOR
};

inline constexpr std::string_view kTagNames[] = {
#define ORVESSA_TAG_NAME(tag, name) name,
    ORVESSA_TAG_NAMES(ORVESSA_TAG_NAME)
#undef ORVESSA_TAG_NAME
};
inline constexpr std::size_t kTagCount = std::size(kTagNames);

// The tag's name as the page reports it ("TD").
constexpr std::string_view TagName(Tag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

namespace tag_lookup {

// FNV-1a; the slots hold the tags by the hash of their names.
constexpr std::uint32_t hash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

inline constexpr std::size_t kSlotCount = 256;  // a power of two well above kTagCount: short probes

// Each slot holds a tag + 1, or 0 where no tag lies; collisions take the next slot.
inline constexpr auto kSlots = [] {
  std::array<std::uint8_t, kSlotCount> slots{};
  for (std::size_t tag = 0; tag < kTagCount; ++tag) {
    std::size_t slot = hash(kTagNames[tag]) % kSlotCount;
    while (slots[slot] != 0) slot = (slot + 1) % kSlotCount;
    slots[slot] = static_cast<std::uint8_t>(tag + 1);
  }
  return slots;
}();

}  // namespace tag_lookup

// The tag whose name is `name`, compared exactly (case-sensitive, as the page
// reports its tags); nothing for any other text.
constexpr std::optional<Tag> TagFromName(std::string_view name) {
  for (std::size_t slot = tag_lookup::hash(name) % tag_lookup::kSlotCount;;
       slot = (slot + 1) % tag_lookup::kSlotCount) {
    const std::uint8_t entry = tag_lookup::kSlots[slot];
    if (entry == 0) return std::nullopt;
    if (kTagNames[entry - 1] == name) return static_cast<Tag>(entry - 1);
  }
}

// No two tags share a name, and every name finds its tag.
static_assert([] {
  for (std::size_t tag = 0; tag < kTagCount; ++tag)
    if (TagFromName(kTagNames[tag]) != static_cast<Tag>(tag)) return false;
  return true;
}());

// A set of tags, or every element (known tag or not).
class TagSet {
 public:
  constexpr TagSet() = default;
  constexpr TagSet(std::initializer_list<Tag> tags) {
    for (Tag tag : tags) words_[word(tag)] |= bit(tag);
  }
  // The set that holds every element, whatever its tag.
  static constexpr TagSet everyElement() {
    TagSet every;
    every.every_ = true;
    return every;
  }

  constexpr bool holdsEveryElement() const { return every_; }
  constexpr bool contains(Tag tag) const { return every_ || (words_[word(tag)] & bit(tag)) != 0; }
  // Calls `each` with every tag of the set in declaration order; the set of
  // every element names none.
  template <typename Each>
  constexpr void forEach(Each each) const {
    if (every_) return;
    for (std::size_t tag = 0; tag < kTagCount; ++tag)
      if (contains(static_cast<Tag>(tag))) each(static_cast<Tag>(tag));
  }

  friend constexpr bool operator==(const TagSet&, const TagSet&) = default;

 private:
  static constexpr std::size_t word(Tag tag) { return static_cast<std::size_t>(tag) / 64; }
  static constexpr std::uint64_t bit(Tag tag) { return std::uint64_t(1) << (static_cast<std::size_t>(tag) % 64); }

  std::array<std::uint64_t, (kTagCount + 63) / 64> words_{};
  bool every_ = false;
};

}  // namespace orvessa::model
