#include "write/tree_walker.h"

#include <type_traits>
#include <typeinfo>

namespace nivlo {

namespace {

// A token's name or value set from bytes that stay put while the token is in use: the node's
// own strings, or the walker's. A string field copies them; a view, a token's lent bytes and a
// byte builder point at them (the writer reads a value several times and writes it, never changes it in place).
template <class Field> void hand(Field& to, std::string_view from) {
    if constexpr (std::is_same_v<Field, std::string_view>) {
        to = from;
    } else if constexpr (std::is_same_v<Field, LentBytes>) {
        to.lend(from);
    } else if constexpr (std::is_same_v<Field, ByteBuilder>) {
        to.clear();
        to.point_at(from);
    } else if (from.empty()) {
        // Most prefixes are empty: clearing costs no call into the string library.
        to.clear();
    } else {
        to.assign(from);
    }
}

// A value made here cannot be pointed at where it lies: the token keeps a copy of its own (a
// plain view, this thread's last such value).
template <class Field> void keep_copy(Field& to, std::string_view made) {
    if constexpr (std::is_same_v<Field, LentBytes>) {
        to.assign(made);
    } else if constexpr (std::is_same_v<Field, ByteBuilder>) {
        to.clear();
        to.append(made);
    } else {
        static thread_local std::string t_made;
        t_made.assign(made);
        hand(to, t_made);
    }
}

// A value for the token, pointed at where the node holds it. The writer tells progress (whose
// handler may change the tree) before it reads on, holding no token given before; a test of a
// handler that changes values during a save holds it to that.
void set_value(Token& t, std::string_view value) {
    hand(t.value, value);
}

// The value as written: coded by doc when it codes values (a string of the walk's own, copied).
void set_coded_value(Token& t, std::string_view value, TOrqSimpleXML* doc) {
    if (doc == nullptr || value.empty()) {
        set_value(t, value);
        return;
    }
    std::string coded(value);
    doc->DoEncodeValue(coded);
    keep_copy(t.value, coded);
}

// lay_out reuses its tokens, so every flag is reset here. The value, prefix, name and closes
// strings are not: they still hold the last token's content, and the caller must set those its
// kind uses.
void begin_token(Token& t, TokenKind kind) {
    t.kind = kind;
    t.offset = -1;
    t.attribute_count = 0;
    t.empty_element = false;
    t.complete = true;
    t.preserve = false;
    t.kept = false;
    t.empty_lines_before = 0;
}

// The strings are the node's, which stay as they are while the tree is written: the token
// points at them. A value built here (kept_value) is copied into the attribute.
void add_attribute(Token& t, std::string_view prefix, std::string_view name, std::string_view value,
                   bool new_line = false, bool kept_value = false) {
    if (t.attributes.size() <= t.attribute_count) t.attributes.resize(t.attribute_count + 1);
    Attribute& a = t.attributes[t.attribute_count++];
    a.prefix = prefix;
    a.name = name;
    if (kept_value)
        a.keep_value(value);
    else
        a.value = value;
    a.new_line = new_line;
}

// The list's attributes into the token, values coded by doc when it codes them (null: as held).
void add_attributes(Token& t, const TOrqSimpleXMLProps* props, TOrqSimpleXML* doc) {
    if (props == nullptr || props->Count() == 0) return;
    if (doc == nullptr) {
        // Every field a view of the attribute's own strings, in one pass over the list.
        const std::size_t n = static_cast<std::size_t>(props->Count());
        if (t.attributes.size() < t.attribute_count + n) t.attributes.resize(t.attribute_count + n);
        Attribute* a = t.attributes.data() + t.attribute_count;
        for (const TOrqSimpleXMLProp* p : props->entries()) {
            a->prefix = p->NameSpace.view();
            a->name = p->Name.view();
            a->value = p->Value.view();
            a->new_line = p->new_line();
            ++a;
        }
        t.attribute_count += n;
        return;
    }
    std::string coded;
    for (std::int64_t i = 0; i < props->Count(); ++i) {
        const TOrqSimpleXMLProp& p = *props->Item(i);
        if (doc == nullptr) {
            add_attribute(t, p.NameSpace.view(), p.Name.view(), p.Value.view(), p.new_line());
            continue;
        }
        coded.assign(p.Value.view());
        doc->DoEncodeValue(coded);
        add_attribute(t, p.NameSpace.view(), p.Name.view(), coded, p.new_line(), true);
    }
}

// The exact class is compared, as in give(): a class derived from the text node is not text here,
// and give() lets it write itself.
bool is_text(const TOrqSimpleXMLElem& node) {
    return typeid(node) == typeid(TOrqSimpleXMLElemText);
}

// Keeping text, whether the element holds text: a CDATA section, or a text run other than
// white space alone (the same test find_text_holders makes of a file).
bool holds_text(const TOrqSimpleXMLElemClassic& element) {
    const TOrqSimpleXMLElems* items = element.items_if_any();
    // Without children the element's own value decides; with children that value is ignored, as
    // give_element does not write it either.
    if (items == nullptr || items->Count() == 0) return !only_white_space(element.Value());
    // Only direct children are looked at; text inside a nested element makes that element a
    // holder, not this one.
    for (std::int64_t i = 0; i < items->Count(); ++i) {
        const TOrqSimpleXMLElem& child = *items->Item(i);
        if (is_text(child) && !only_white_space(child.Value())) return true;
        if (typeid(child) == typeid(TOrqSimpleXMLElemCData)) return true;
    }
    return false;
}

// Whether the element's content is kept as read because an element around it says so, by the
// tokenizer's rule for xml:space.
bool preserved_by_ancestors(const TOrqSimpleXMLElemClassic& element) {
    std::vector<const TOrqSimpleXMLElemClassic*> chain;
    for (const TOrqSimpleXMLElem* up = element.Parent(); up != nullptr; up = up->Parent())
        if (typeid(*up) == typeid(TOrqSimpleXMLElemClassic))
            chain.push_back(static_cast<const TOrqSimpleXMLElemClassic*>(up));
    bool preserve = false;
    Token scratch;
    // The chain was gathered from the inside out, so it is run backwards: each nearer ancestor's
    // attributes are applied to the state inherited from those around it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        scratch.attribute_count = 0;
        // The values are taken as held, so this look upwards raises no coding calls for attributes
        // that are not being written.
        add_attributes(scratch, (*it)->properties_if_any(), nullptr);
        preserve = preserve_after(scratch, preserve);
    }
    return preserve;
}

} // namespace

void TreeWalker::add_element(TOrqSimpleXMLElemClassic& element) {
    m_outermost.push_back(Outermost{&element, true, false});
}

void TreeWalker::add_node(TOrqSimpleXMLElem& node, bool in_prolog) {
    m_outermost.push_back(Outermost{&node, false, in_prolog});
}

TOrqSimpleXML* TreeWalker::coding_document(const TOrqSimpleXMLElem& node) {
    TOrqSimpleXML* doc = node.SimpleXML();
    // Both fields start as null, which is already the right answer for a node without a document.
    // plain_values() is asked again only when the document differs from the last one.
    if (doc != m_asked) {
        m_asked = doc;
        m_coding = doc != nullptr && !doc->plain_values() ? doc : nullptr;
    }
    return m_coding;
}

void TreeWalker::counts() {
    // The number matches lay_out's own serial, since both go up by one with each call of next(),
    // even for white space that lay_out then drops. Numbers are added in rising order, so the
    // front of the queue is the lowest.
    if (m_progress != nullptr) m_counting.push_back(m_given);
}

void TreeWalker::written_through(std::uint64_t serial) {
    // One call may settle several nodes or none. For an element a with the value x, the start tag
    // is 1, the text 2 and the end tag 3; only 3 is queued, so progress comes once the whole
    // element is out. The queue stays empty without a progress document, so m_progress is not null
    // inside the loop.
    while (!m_counting.empty() && m_counting.front() <= serial) {
        m_counting.pop_front();
        m_progress->DoSaveProgress();
    }
}

void TreeWalker::write_node(Stream& out, std::string_view indent) {
    // Valid only right after next() gave a token marked written_by_source, as that is what sets
    // m_foreign.
    TOrqSimpleXMLElem* node = m_foreign;
    m_foreign = nullptr;
    node->SaveToStream(out, indent, m_progress);
}

bool TreeWalker::next(Token& t, TokenFacts& facts) {
    ++m_given;
    if (m_leaf != nullptr) {
        if (m_leaf_value_due) {
            m_leaf_value_due = false;
            begin_token(t, TokenKind::text);
            t.kept = true;
            set_coded_value(t, m_leaf->Value(), coding_document(*m_leaf));
            return true;
        }
        give_end_tag(*m_leaf, m_leaf_name, t);
        m_leaf = nullptr;
        counts();
        return true;
    }
    while (!m_open.empty()) {
        Open& top = m_open.back();
        const TOrqSimpleXMLElems& items = *top.element->items_if_any();
        if (top.next_child < items.Count()) {
            TOrqSimpleXMLElem* child = items.entries()[static_cast<std::size_t>(top.next_child++)];
            give(*child, false, false, t, facts);
            return true;
        }
        give_end_tag(*top.element, top.coded_name, t);
        m_open.pop_back();
        counts();
        return true;
    }
    if (m_next_outermost < m_outermost.size()) {
        const Outermost& o = m_outermost[m_next_outermost++];
        give(*o.node, o.as_element, o.in_prolog, t, facts);
        return true;
    }
    begin_token(t, TokenKind::end_of_input);
    return false;
}

void TreeWalker::give(TOrqSimpleXMLElem& node, bool as_element, bool in_prolog, Token& t, TokenFacts& facts) {
    const std::type_info& type = typeid(node);
    if (as_element || type == typeid(TOrqSimpleXMLElemClassic)) {
        give_element(static_cast<TOrqSimpleXMLElemClassic&>(node), as_element, t, facts);
        // Set after give_element, whose begin_token clears it. Progress is left to give_element,
        // as an element with content is complete only at its end tag.
        t.empty_lines_before = node.empty_lines_before();
        return;
    }
    if (type == typeid(TOrqSimpleXMLElemText)) {
        begin_token(t, TokenKind::text);
        // Its value was cut where the reader cuts text among children; it is written as held.
        t.kept = true;
        set_coded_value(t, node.Value(), coding_document(node));
    } else if (type == typeid(TOrqSimpleXMLElemComment)) {
        // Comments, CDATA sections and DOCTYPE text go out as held; value coding applies to text,
        // attributes and element names.
        begin_token(t, TokenKind::comment);
        set_value(t, node.Value());
    } else if (type == typeid(TOrqSimpleXMLElemCData)) {
        begin_token(t, TokenKind::cdata);
        set_value(t, node.Value());
    } else if (type == typeid(TOrqSimpleXMLElemHeader)) {
        const auto& header = static_cast<const TOrqSimpleXMLElemHeader&>(node);
        begin_token(t, TokenKind::declaration);
        add_attribute(t, {}, "version", header.Version);
        // An empty encoding may be passed on: declaration_line leaves it out.
        add_attribute(t, {}, "encoding", header.Encoding);
        if (header.Standalone) add_attribute(t, {}, "standalone", "yes");
    } else if (type == typeid(TOrqSimpleXMLElemDocType)) {
        begin_token(t, TokenKind::doctype);
        set_value(t, node.Value());
    } else if (type == typeid(TOrqSimpleXMLElemSheet)) {
        begin_token(t, TokenKind::stylesheet);
        add_attributes(t, node.properties_if_any(), coding_document(node));
    } else if (type == typeid(PrologRawNode)) {
        begin_token(t, in_prolog ? TokenKind::prolog_other : TokenKind::instruction);
        set_value(t, node.Value());
    } else {
        // A kind of node defined elsewhere writes itself, and tells its own progress.
        begin_token(t, TokenKind::comment);
        // lay_out checks this flag before the kind, so the token is not written as a comment. The
        // kind still matters: as text, a stale value of white space could be dropped when text is
        // kept. Returning early skips counts(), which would tell the node's progress a second
        // time.
        facts.written_by_source = true;
        m_foreign = &node;
        return;
    }
    t.empty_lines_before = node.empty_lines_before();
    counts();
}

void TreeWalker::give_element(TOrqSimpleXMLElemClassic& element, bool outermost, Token& t,
                              TokenFacts& facts) {
    begin_token(t, TokenKind::start_tag);
    const TOrqSimpleXMLElems* items = element.items_if_any();
    const bool listed = items != nullptr && items->Count() > 0;
    std::string coded_name;
    if (element.Name().empty()) {
        // No tags are written for it, so nothing of it is coded.
        hand(t.prefix, {});
        hand(t.name, {});
        add_attributes(t, element.properties_if_any(), nullptr);
    } else {
        TOrqSimpleXML* doc = coding_document(element);
        if (doc != nullptr) {
            coded_name = element.FullName();
            doc->DoEncodeValue(coded_name);
            // Kept by the walker until its next start tag: coded_name itself moves on below.
            m_coded_start.assign(coded_name);
            hand(t.prefix, {});
            hand(t.name, m_coded_start);
        } else {
            hand(t.prefix, element.NameSpace());
            hand(t.name, element.Name());
        }
        add_attributes(t, element.properties_if_any(), doc);
    }
    t.preserve = (outermost && preserved_by_ancestors(element)) || preserve_after(t, false);
    const TOrqSimpleXML* own = element.SimpleXML();
    facts.holds_text = own != nullptr && own->keep_text() && holds_text(element);
    if (listed) {
        facts.listed = true;
        m_open.push_back(Open{&element, 0, std::move(coded_name)});
        return;
    }
    if (element.Name().empty() || element.Value().empty()) {
        t.empty_element = true;
        counts();
        return;
    }
    m_leaf = &element;
    m_leaf_name = std::move(coded_name);
    m_leaf_value_due = true;
}

void TreeWalker::give_end_tag(const TOrqSimpleXMLElemClassic& element, const std::string& coded_name,
                              Token& t) {
    begin_token(t, TokenKind::end_tag);
    if (element.NameSpace().empty() && coded_name.empty()) {
        hand(t.closes, element.Name());
        return;
    }
    // Kept by the walker until its next end tag: the open element that holds a coded name goes.
    if (!coded_name.empty()) {
        m_composed_end.assign(coded_name);
    } else {
        m_composed_end.assign(element.NameSpace());
        m_composed_end.append(":");
        m_composed_end.append(element.Name());
    }
    hand(t.closes, m_composed_end);
}

void write_walk(TreeWalker& walker, Stream& out, std::string_view indent_prefix,
                const TOrqSimpleXML* document, bool keep_text) {
    LayoutSettings settings;
    settings.indent_prefix = indent_prefix;
    if (document != nullptr && document->Options().contains(sxoAutoIndent))
        settings.indent_unit = document->IndentString();
    // Both must agree: the caller by saving an element, and the document by keeping text.
    settings.keep_text = keep_text && document != nullptr && document->keep_text();
    if (document != nullptr) settings.kept = document->kept_layout();
    lay_out(walker, out, settings);
}

} // namespace nivlo

// ---------------------------------------------------------------------------------------------
// The node kinds' SaveToStream: each walks its node, or its subtree, through the layout engine.

namespace {

// A node other than an element, on its own: its white space is never layout.
void save_one(TOrqSimpleXMLElem& node, nivlo::Stream& out, std::string_view indent_prefix,
              TOrqSimpleXML* progress) {
    nivlo::TreeWalker walker(progress);
    walker.add_node(node);
    // Passing false matters for a text node of blanks alone: with text kept, lay_out would take it
    // for layout and write nothing.
    nivlo::write_walk(walker, out, indent_prefix, node.SimpleXML(), false);
}

} // namespace

void TOrqSimpleXMLElemClassic::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    nivlo::TreeWalker walker(Document);
    // Added as an element, not by kind: a derived class that inherits this method would otherwise
    // be handed back to its own SaveToStream without end. Document is only told of progress; the
    // layout comes from the element's own document.
    walker.add_element(*this);
    nivlo::write_walk(walker, Stream, IndentPrefix, SimpleXML(), true);
}

void TOrqSimpleXMLElemText::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                         TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

void TOrqSimpleXMLElemComment::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

void TOrqSimpleXMLElemCData::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                          TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

void TOrqSimpleXMLElemHeader::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                           TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

void TOrqSimpleXMLElemDocType::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

void TOrqSimpleXMLElemSheet::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                          TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

// Saved on its own, the node is not marked as part of the prolog and goes out as an instruction,
// with the same bytes.
void PrologRawNode::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                 TOrqSimpleXML* Document) {
    save_one(*this, Stream, IndentPrefix, Document);
}

void TOrqSimpleXMLElemsProlog::SaveToStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    // Runs before Count() is read, so the walk takes the list as this call leaves it.
    LocateHeader();
    nivlo::TreeWalker walker(Document);
    for (std::int64_t i = 0; i < Count(); ++i)
        walker.add_node(*Item(i), true);
    // With no document given, no indentation option or kept empty lines apply to the prolog.
    // Values are still coded, as the walker asks each node for its own document.
    nivlo::write_walk(walker, Stream, {}, nullptr, false);
}
