// Deterministic XML documents of a chosen shape and size, shared by the benchmark and the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace nivlo::bench {

enum class Shape {
    records, // an export of realistic records: nesting, attributes, Japanese text, comments, CDATA
    wide,    // one root with many small children
    deep,    // a chain of nested elements, each level carrying a little content
    text,    // one element holding one long run of text
    attrs,   // elements with thousands of attributes each
    // paragraphs of kana and kanji with some ASCII words and line breaks; the benchmark times it in
    // UTF-8 and in UTF-16
    japanese,
};

inline constexpr Shape kAllShapes[] = {Shape::records, Shape::wide,  Shape::deep,
                                       Shape::text,    Shape::attrs, Shape::japanese};

// How the markup is laid out between tags.
enum class Layout {
    messy,    // wrong indentation levels, tabs and spaces mixed, LF and CR LF mixed, some tags glued
    one_line, // no white space between tags at all
};

struct DocSpec {
    Shape shape = Shape::records;
    // records, text, attrs, japanese: size in bytes, reached at the first whole record, run, element or
    // paragraph past it;
    // wide: number of children of the root; deep: number of levels nested below the root.
    std::uint64_t scale = 0;
    std::uint64_t seed = 1;
    Layout layout = Layout::messy;
};

// The whole document in memory: the same bytes write_document produces. Meant for small sizes.
std::string generate_document(const DocSpec& spec);
// Streams the document to `out` through a bounded buffer; returns the bytes written. Throws
// std::runtime_error when a write fails.
std::uint64_t write_document(const DocSpec& spec, std::FILE* out);
// Creates or truncates `path` and streams the document into it; returns the bytes written. Throws
// std::runtime_error when the file cannot be written.
std::uint64_t write_document_file(const DocSpec& spec, const std::string& path);

std::string_view shape_name(Shape shape);
// The shape of that name (as shape_name spells it), or nothing.
std::optional<Shape> parse_shape(std::string_view name);

} // namespace nivlo::bench
