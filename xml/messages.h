// Every message text of the library, in one place. "%s" is replaced by format_message.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace nivlo::msg {

inline constexpr std::string_view kElemExpectedBegin =
    "Invalid XML Element: Expected beginning of tag but \"%s\" found";
inline constexpr std::string_view kElemExpectedEnd =
    "Invalid XML Element: Expected end of tag but \"%s\" found";
inline constexpr std::string_view kElemNoName = "Invalid XML Element: malformed tag found (no valid name)";
inline constexpr std::string_view kElemBadEndTag =
    "Invalid XML Element: Erroneous end of tag, expecting </%s> but </%s> found";
inline constexpr std::string_view kElemTooDeep =
    "Invalid XML Element: elements nested too deeply (more than %s levels)";
inline constexpr std::string_view kPropUnexpected =
    "Invalid XML Element: Unexpected character in property declaration (\"%s\" found)";
inline constexpr std::string_view kPropExpectQuote =
    "Invalid XML Element: Unexpected character in property declaration. Expecting \" or ' but \"%s\"  found";
inline constexpr std::string_view kCommentExpected = "Invalid Comment: expected \"%s\" but found \"%s\"";
inline constexpr std::string_view kCommentDoubleHyphen =
    "Invalid Comment: \"--\" not allowed inside comments";
inline constexpr std::string_view kCommentEnd = "Invalid Comment: Unexpected end of data";
inline constexpr std::string_view kCDataExpected = "Invalid CDATA: expected \"%s\" but found \"%s\"";
inline constexpr std::string_view kCDataEnd = "Invalid CDATA: Unexpected end of data";
inline constexpr std::string_view kHeaderExpected = "Invalid Header: expected \"%s\" but found \"%s\"";
inline constexpr std::string_view kSheetExpected = "Invalid Stylesheet: expected \"%s\" but found \"%s\"";
inline constexpr std::string_view kSheetEnd = "Invalid Stylesheet: Unexpected end of data";
inline constexpr std::string_view kPrologText = "Invalid Document: Unexpected text in file prolog";
inline constexpr std::string_view kPrologConstructEnd =
    "Invalid Document: Unexpected end of data in file prolog";
inline constexpr std::string_view kDocumentEnd = "Invalid Document: Unexpected end of data";
inline constexpr std::string_view kInstructionEnd = "Invalid Processing Instruction: Unexpected end of data";
inline constexpr std::string_view kNoRoot = "Invalid Document: No root element found";
inline constexpr std::string_view kDocumentTrailing =
    "Invalid Document: Unexpected data after the root element";
// A strict reading: what XML with namespaces does not allow, though the lenient reading takes it.
inline constexpr std::string_view kElemLtInValue =
    "Invalid XML Element: \"<\" not allowed in attribute value";
inline constexpr std::string_view kElemBadReference =
    "Invalid XML Element: \"&\" does not start a reference (&name;, &#N; or &#xH;)";
inline constexpr std::string_view kElemUndeclaredEntity =
    "Invalid XML Element: entity \"%s\" is not declared";
inline constexpr std::string_view kElemBadCharReference =
    "Invalid XML Element: character reference \"%s\" names a character XML does not allow";
inline constexpr std::string_view kElemCDataEndInText = "Invalid XML Element: \"]]>\" not allowed in text";
inline constexpr std::string_view kElemDuplicateAttribute =
    "Invalid XML Element: attribute \"%s\" given twice";
inline constexpr std::string_view kElemBadName = "Invalid XML Element: \"%s\" not allowed in a name (\"%s\")";
inline constexpr std::string_view kElemUndeclaredPrefix =
    "Invalid XML Element: namespace prefix \"%s\" is not declared";
inline constexpr std::string_view kElemReservedNamespace =
    "Invalid XML Element: namespace declaration \"%s\" misuses a reserved prefix or name";
inline constexpr std::string_view kElemNoWhiteBetweenAttributes =
    "Invalid XML Element: Expected white space before attribute but \"%s\" found";
inline constexpr std::string_view kElemEntityNotWellFormed =
    "Invalid XML Element: entity \"%s\" does not expand to well-formed text here (%s)";
inline constexpr std::string_view kElemEntityNotAllowed =
    "Invalid XML Element: entity \"%s\" cannot be used %s";
inline constexpr std::string_view kElemEntityRecursive =
    "Invalid XML Element: entity \"%s\" refers to itself";
inline constexpr std::string_view kElemEntitiesTooLarge =
    "Invalid XML Element: entities expand to more than %s bytes in all";
inline constexpr std::string_view kElemEntitiesTooDeep =
    "Invalid XML Element: entities nested too deeply (more than %s levels)";
inline constexpr std::string_view kHeaderNotFirst =
    "Invalid Header: the XML declaration must open the file, before anything else";
inline constexpr std::string_view kHeaderBadValue = "Invalid Header: \"%s\" is not a valid %s";
inline constexpr std::string_view kInstructionBadTarget =
    "Invalid Processing Instruction: \"%s\" is not a valid target";
inline constexpr std::string_view kPrologMarkup = "Invalid Document: Unexpected markup in file prolog";
inline constexpr std::string_view kDocTypeSyntax =
    "Invalid DOCTYPE: Unexpected \"%s\" in the document type declaration (expected %s)";
inline constexpr std::string_view kDocTypeReference =
    "Invalid DOCTYPE: parameter entity reference \"%s\" not allowed inside a declaration";
inline constexpr std::string_view kDocumentBadBytes =
    "Invalid Document: byte %s does not start a valid %s character";
inline constexpr std::string_view kDocumentBadCharacter =
    "Invalid Document: character %s is not allowed in XML";

inline constexpr std::string_view kFileOpen = "ファイル \"%s\" は開けません。%s";
inline constexpr std::string_view kFileCreate = "ファイル \"%s\" を作成できません。%s";
inline constexpr std::string_view kWriteFailed = "ファイル \"%s\" に書き込めません。%s";
inline constexpr std::string_view kStreamShortWrite = "Stream write error: %s of %s bytes written";
inline constexpr std::string_view kListIndex = "List index out of bounds (%s)";

// Text forms: encodings that cannot pass through as bytes, and faults in UTF-16.
inline constexpr std::string_view kUnsupportedEncoding =
    "Invalid Document: %s files are not supported; save the file as UTF-8 or UTF-16";
// Encodings that keep a state between characters write them with "<", "&", quotes and ">".
inline constexpr std::string_view kStatefulEncoding =
    "Invalid Document: %s files are not supported; save the file as UTF-8, UTF-16 or Shift_JIS";
inline constexpr std::string_view kUtf16Unpaired =
    "Invalid Document: unpaired UTF-16 surrogate %s on line %s";
inline constexpr std::string_view kUtf16OddLength =
    "Invalid Document: the UTF-16 text ends in half a character (an odd number of bytes) on line %s";
inline constexpr std::string_view kUtf16NotUtf8 = "Cannot write the document as UTF-16: byte %s is not UTF-8";

// The offending character a message names, from bytes that start with its first byte: the whole
// character when they start a UTF-8 one, its code ("0x83") for any other byte of 128 or above and
// for a control byte ("0x00", "0x09": below 0x20, and 0x7F), so that no screen shows a stray byte
// as garbage, a NUL never cuts a message short and a message stays on one line; any other byte
// below 128 as itself.
std::string shown_character(std::string_view bytes);

// A name or other run of bytes as a message quotes it: every control byte (below 0x20, and 0x7F)
// by its code, as shown_character names it, every other byte as it is.
std::string shown_bytes(std::string_view bytes);

// A message whose quoted names are taken to be UTF-8, for display: every UTF-8 character as it
// is, every other byte of 128 or above by its code.
std::string shown_as_utf8(std::string_view bytes);

// Replaces each "%s" in fmt by the next argument, in order.
std::string format_message(std::string_view fmt, std::initializer_list<std::string_view> args);

} // namespace nivlo::msg
