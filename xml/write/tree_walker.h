// The tree as a token source: a walk over nodes that gives the layout engine the same tokens the
// tokenizer gives for the file those nodes were read from, so that saving a tree and
// re-indenting a file are one layout.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "write/writer.h"

namespace nivlo {

class TreeWalker final : public TokenSource {
  public:
    // progress: the document told of every node written (null: none is told).
    explicit TreeWalker(TOrqSimpleXML* progress) : m_progress(progress) {
        m_tells_progress = progress != nullptr;
    }

    // The nodes walked at the outermost level, in order. An element added with add_element is
    // walked as an element whatever its class; add_node walks a node by its kind, and a node of
    // a kind the walker does not know writes itself through its own SaveToStream. in_prolog: a
    // raw construct there is one of the prolog.
    void add_element(TOrqSimpleXMLElemClassic& element);
    void add_node(TOrqSimpleXMLElem& node, bool in_prolog = false);

    bool next(Token& t, TokenFacts& facts) override;
    void written_through(std::uint64_t serial) override;
    void write_node(Stream& out, std::string_view indent) override;

  private:
    struct Outermost {
        TOrqSimpleXMLElem* node;
        bool as_element;
        bool in_prolog;
    };
    struct Open {
        TOrqSimpleXMLElemClassic* element;
        std::int64_t next_child;
        // The name as coded by the document ("" when the element has no name or values pass as
        // they are: the end tag then names it itself).
        std::string coded_name;
    };
    // The tokens of one node; an element's tokens after its start tag follow from next().
    void give(TOrqSimpleXMLElem& node, bool as_element, bool in_prolog, Token& t, TokenFacts& facts);
    void give_element(TOrqSimpleXMLElemClassic& element, bool outermost, Token& t, TokenFacts& facts);
    void give_end_tag(const TOrqSimpleXMLElemClassic& element, const std::string& coded_name, Token& t);
    // A node written once the token just given is: its progress is told then.
    void counts();
    // The document whose value coding applies to the node, or null when values pass as they are.
    TOrqSimpleXML* coding_document(const TOrqSimpleXMLElem& node);

    TOrqSimpleXML* m_progress;
    std::vector<Outermost> m_outermost;
    std::size_t m_next_outermost = 0;
    std::vector<Open> m_open;
    // An element holding one value: its value and end tag are still to come.
    TOrqSimpleXMLElemClassic* m_leaf = nullptr;
    std::string m_leaf_name;
    bool m_leaf_value_due = false;
    TOrqSimpleXMLElem* m_foreign = nullptr;
    std::uint64_t m_given = 0;
    // The last document asked about for coding, and the answer (most walks meet one document).
    const TOrqSimpleXML* m_asked = nullptr;
    TOrqSimpleXML* m_coding = nullptr;
    // Names made for a token rather than held by a node: a coded start tag's, and an end tag's
    // that is coded or has a prefix.
    std::string m_coded_start;
    std::string m_composed_end;
    // The tokens given that complete a node, by number, until they are written.
    std::deque<std::uint64_t> m_counting;
};

// Writes the walker's nodes through the layout engine, each line beginning with indent_prefix.
// document (or null) gives the indentation (its IndentString under sxoAutoIndent) and, with
// keep_text, whether white space between children is layout.
void write_walk(TreeWalker& walker, Stream& out, std::string_view indent_prefix,
                const TOrqSimpleXML* document, bool keep_text);

} // namespace nivlo
