// The tree's side of reading and writing: nodes are built from the tokenizer's tokens, and
// written through the writer's layout. Every node kind's LoadFromStream reads its one construct
// with the tokenizer's reader for it; loads of whole elements, contents, prologs and documents
// consume the tokenizer's sequence with an explicit stack of open elements, and saving an
// element walks its subtree the same way, so nesting depth never costs machine stack.
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "messages.h"
#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "tree_io.h"
#include "write/writer.h"

using nivlo::Token;
using nivlo::TokenKind;
using nivlo::Tokenizer;

namespace {

using NodePtr = std::unique_ptr<TOrqSimpleXMLElem>;

// The document whose value coding applies to nodes under owner, or null when values pass as
// they are (no document, or one that codes nothing).
TOrqSimpleXML* coding_document(const TOrqSimpleXMLElem* owner) {
    TOrqSimpleXML* doc = owner != nullptr ? owner->SimpleXML() : nullptr;
    return doc != nullptr && !doc->plain_values() ? doc : nullptr;
}

// Appends the token's attributes [0, count) to the list, decoding their values as the list's
// document says.
void add_attributes(TOrqSimpleXMLProps& list, const Token& t, std::size_t count) {
    TOrqSimpleXML* doc = list.SimpleXML();
    if (doc != nullptr && doc->plain_values()) doc = nullptr;
    list.reserve_more(count);
    for (std::size_t i = 0; i < count; ++i) {
        const nivlo::Attribute& a = t.attributes[i];
        if (doc == nullptr) {
            TOrqSimpleXMLProp* prop = list.Add(a.name, a.value);
            if (!a.prefix.empty()) prop->NameSpace = a.prefix;
            continue;
        }
        // A decoding handler sees the list as it stands: this attribute is in it already.
        TOrqSimpleXMLProp* prop = list.Add(a.name, {});
        if (!a.prefix.empty()) prop->NameSpace = a.prefix;
        std::string decoded(a.value);
        doc->DoDecodeValue(decoded);
        prop->Value = decoded;
    }
}

// A text's value, decoded as its document says; taken from the builder without a copy when it
// passes as it is.
void set_text_value(TOrqSimpleXMLElem& node, nivlo::ByteBuilder& value) {
    if (TOrqSimpleXML* doc = coding_document(&node)) {
        std::string decoded(value.view());
        doc->DoDecodeValue(decoded);
        node.SetValue(decoded);
        return;
    }
    node.SetValue(value.take());
}

// Whether loads for the document, or else for the node's own document, keep text as read.
bool keeps_text_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own) {
    const TOrqSimpleXML* doc = document != nullptr ? document : own;
    return doc != nullptr && doc->keep_text();
}

// Builds nodes from a tokenizer's sequence. The outermost element read is `target` (an element
// being loaded) or, for content read on its own, the children go to `content`.
class TreeBuilder {
  public:
    TreeBuilder(Tokenizer& tokenizer, TOrqSimpleXML* document, bool keep_text)
        : m_in(tokenizer), m_document(document), m_keep_text(keep_text) {}

    // Reads up to the end of the tokenizer's sequence. Returns the name in the end tag that ended
    // content read on its own ("" when the input ended first).
    std::string run(TOrqSimpleXMLElemsProlog* prolog, TOrqSimpleXMLElemClassic* target,
                    TOrqSimpleXMLElems* content, TOrqSimpleXMLElemsProlog* after_root = nullptr) {
        m_target = target;
        m_after_root = after_root;
        m_content = content;
        if (content != nullptr) m_frames.push_back(Frame{content->Parent(), nullptr, 0, m_keep_text});
        try {
            while (m_in.next(m_token)) {
                if (!take(prolog)) break;
            }
        } catch (...) {
            settle_after_error();
            throw;
        }
        if (content != nullptr) {
            settle(m_frames.front(), *content);
            return m_token.kind == TokenKind::end_tag ? m_token.name : std::string();
        }
        return {};
    }

  private:
    struct Frame {
        TOrqSimpleXMLElem* node;
        // Children are owned here until their element is complete; the target is its caller's.
        std::unique_ptr<TOrqSimpleXMLElemClassic> owned;
        // Where the element's children start among m_pending.
        std::size_t from;
        // Its text runs were read as they stand, and keep their white space.
        bool kept;
    };

    // False when the sequence is done for this builder.
    bool take(TOrqSimpleXMLElemsProlog* prolog) {
        switch (m_token.kind) {
        case TokenKind::declaration:
        case TokenKind::doctype:
        case TokenKind::stylesheet:
        case TokenKind::prolog_other: prolog->add(make_prolog_node(m_token)); return true;
        case TokenKind::comment:
        case TokenKind::instruction:
            if (m_frames.empty()) {
                // Before the root, or after it when the whole document is read.
                (m_root_seen ? m_after_root : prolog)->add(make_prolog_node(m_token));
                return true;
            }
            if (m_token.kind == TokenKind::comment)
                add_leaf(std::make_unique<TOrqSimpleXMLElemComment>(top()));
            else
                add_leaf(std::make_unique<PrologRawNode>(top()));
            return true;
        case TokenKind::cdata: add_leaf(std::make_unique<TOrqSimpleXMLElemCData>(top())); return true;
        case TokenKind::text: {
            auto text = std::make_unique<TOrqSimpleXMLElemText>(top());
            set_text_value(*text, m_token.value);
            m_pending.push_back(std::move(text));
            return true;
        }
        case TokenKind::start_tag: start_element(); return true;
        case TokenKind::end_tag:
            if (m_content != nullptr && m_frames.size() == 1) return false;
            finish_top();
            return true;
        case TokenKind::end_of_input: return false;
        }
        return false;
    }

    TOrqSimpleXMLElem* top() const { return m_frames.back().node; }

    void add_leaf(NodePtr node) {
        node->SetValue(m_token.value.take());
        m_pending.push_back(std::move(node));
    }

    void start_element() {
        const bool outermost = m_frames.empty();
        m_root_seen = true;
        TOrqSimpleXMLElemClassic* element = nullptr;
        std::unique_ptr<TOrqSimpleXMLElemClassic> owned;
        if (outermost) {
            element = m_target;
        } else {
            owned = std::make_unique<TOrqSimpleXMLElemClassic>(top());
            element = owned.get();
        }
        if (m_token.had_attribute_list) {
            element->Properties().Clear();
            add_attributes(element->Properties(), m_token, m_token.attribute_count);
        }
        if (!m_token.complete || m_token.empty_element) {
            finish(*element, m_token.prefix, m_token.name, {}, outermost);
            if (owned) m_pending.push_back(std::move(owned));
            return;
        }
        if (outermost) {
            // Kept until the end tag: an element that fails keeps its old name.
            m_target_prefix = m_token.prefix;
            m_target_name = m_token.name;
            // A list that someone may hold stays; otherwise a list is made only once there are
            // children for it.
            if (TOrqSimpleXMLElems* items = element->items_if_any()) items->Clear();
        } else {
            // Not in any list yet, so naming it now is the same as naming it when it is done.
            element->SetName(m_token.name);
            element->SetNameSpace(m_token.prefix);
        }
        m_frames.push_back(Frame{element, std::move(owned), m_pending.size(), m_token.preserve || m_keep_text});
    }

    void finish_top() {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        auto& element = static_cast<TOrqSimpleXMLElemClassic&>(*frame.node);
        nivlo::CompactString value;
        const std::size_t count = m_pending.size() - frame.from;
        // The reader made every waiting child itself, so its exact type tells the text node apart.
        TOrqSimpleXMLElem* only = count == 1 ? m_pending[frame.from].get() : nullptr;
        if (only != nullptr && typeid(*only) == typeid(TOrqSimpleXMLElemText)) {
            value = only->take_value();
            m_pending.resize(frame.from);
        } else if (count > 0) {
            settle(frame, element.Items());
        }
        if (frame.owned) {
            element.SetValue(std::move(value));
            m_pending.push_back(std::move(frame.owned));
        } else {
            finish(element, m_target_prefix, m_target_name, std::move(value), true);
        }
    }

    void finish(TOrqSimpleXMLElemClassic& element, std::string_view prefix, std::string_view name,
                nivlo::CompactString&& value, bool outermost) {
        const std::string local(name);
        element.SetName(local);
        element.SetValue(std::move(value));
        element.SetNameSpace(std::string(prefix));
        if (outermost && m_document != nullptr) {
            m_document->DoTagParsed(local);
            m_document->DoValueParsed(local, element.Value());
        }
    }

    void settle(const Frame& frame, TOrqSimpleXMLElems& list) {
        const std::size_t count = m_pending.size() - frame.from;
        if (count >= 2 && !frame.kept) {
            for (std::size_t i = frame.from; i < m_pending.size(); ++i) {
                TOrqSimpleXMLElem& child = *m_pending[i];
                if (typeid(child) != typeid(TOrqSimpleXMLElemText)) continue;
                const std::string_view cut = nivlo::text_among_children(child.Value());
                if (cut.size() != child.Value().size()) child.SetValue(std::string(cut));
            }
        }
        if (count > 0) list.adopt(m_pending.data() + frame.from, count);
        m_pending.resize(frame.from);
    }

    // What a failed load keeps: the outermost element's children read so far, and the attributes
    // of its start tag read before an error inside it.
    void settle_after_error() {
        if (m_frames.empty()) {
            if (m_target != nullptr && m_token.kind == TokenKind::start_tag && m_token.had_attribute_list) {
                m_target->Properties().Clear();
                add_attributes(m_target->Properties(), m_token, m_token.attribute_count);
            }
            return;
        }
        Frame& bottom = m_frames.front();
        TOrqSimpleXMLElems& list = m_content != nullptr ? *m_content : bottom.node->Items();
        m_pending.resize(m_frames.size() > 1 ? m_frames[1].from : m_pending.size());
        settle(bottom, list);
    }

    NodePtr make_prolog_node(const Token& t) {
        switch (t.kind) {
        case TokenKind::declaration: {
            auto header = std::make_unique<TOrqSimpleXMLElemHeader>(nullptr);
            nivlo::fill_declaration(*header, t);
            return header;
        }
        case TokenKind::doctype: {
            auto doctype = std::make_unique<TOrqSimpleXMLElemDocType>(nullptr);
            doctype->SetValue(nivlo::trim_doctype(t.value.view()));
            return doctype;
        }
        case TokenKind::stylesheet: {
            auto sheet = std::make_unique<TOrqSimpleXMLElemSheet>(nullptr);
            add_attributes(sheet->Properties(), t, t.attribute_count);
            return sheet;
        }
        case TokenKind::comment: {
            auto comment = std::make_unique<TOrqSimpleXMLElemComment>(nullptr);
            comment->SetValue(t.value.view());
            return comment;
        }
        default: {
            auto raw = std::make_unique<PrologRawNode>(nullptr);
            raw->SetValue(t.value.view());
            return raw;
        }
        }
    }

    Tokenizer& m_in;
    TOrqSimpleXML* m_document;
    bool m_keep_text;
    TOrqSimpleXMLElemsProlog* m_after_root = nullptr;
    bool m_root_seen = false;
    TOrqSimpleXMLElemClassic* m_target = nullptr;
    TOrqSimpleXMLElems* m_content = nullptr;
    std::string m_target_prefix, m_target_name;
    Token m_token;
    std::vector<Frame> m_frames;
    // Children read and not yet given to their element, innermost element's last.
    std::vector<NodePtr> m_pending;
};

} // namespace

// ---------------------------------------------------------------------------------------------

void nivlo::fill_declaration(TOrqSimpleXMLElemHeader& header, const Token& t) {
    const std::string* version = find_attribute(t, "version");
    const std::string* encoding = find_attribute(t, "encoding");
    const std::string* standalone = find_attribute(t, "standalone");
    header.Version = version ? *version : std::string();
    header.Encoding = encoding ? *encoding : std::string();
    header.Standalone = standalone != nullptr && *standalone == "yes";
}

void nivlo::load_document_parts(Tokenizer& tokenizer, TOrqSimpleXMLElemsProlog& prolog,
                                TOrqSimpleXMLElemClassic& root, TOrqSimpleXML* document, bool keep_text,
                                TOrqSimpleXMLElemsProlog* after_root) {
    tokenizer.set_keep_text(keep_text);
    tokenizer.set_read_after_root(after_root != nullptr);
    tokenizer.begin(Tokenizer::Mode::document, document);
    TreeBuilder(tokenizer, document, keep_text).run(&prolog, &root, nullptr, after_root);
}

void TOrqSimpleXMLElemClassic::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    const bool keep = keeps_text_of(Document, SimpleXML());
    in.set_keep_text(keep);
    in.begin(Tokenizer::Mode::element, Document);
    TreeBuilder(in, Document, keep).run(nullptr, this, nullptr);
    in.finish();
}

std::string TOrqSimpleXMLElems::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Clear();
    Tokenizer in(Stream);
    const bool keep = keeps_text_of(Document, Parent() != nullptr ? Parent()->SimpleXML() : nullptr);
    in.set_keep_text(keep);
    in.begin(Tokenizer::Mode::content, Document);
    std::string found = TreeBuilder(in, Document, keep).run(nullptr, nullptr, this);
    in.finish();
    return found;
}

void TOrqSimpleXMLElemsProlog::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.begin(Tokenizer::Mode::prolog, Document);
    TreeBuilder(in, Document, false).run(this, nullptr, nullptr);
    in.finish();
}

void TOrqSimpleXMLProps::LoadFromStream(nivlo::Stream& Stream) {
    Clear();
    Tokenizer in(Stream);
    Token t;
    try {
        in.read_attributes(t);
    } catch (...) {
        add_attributes(*this, t, t.attribute_count);
        throw;
    }
    add_attributes(*this, t, t.attribute_count);
    in.finish();
}

void TOrqSimpleXMLElemText::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    in.read_text(t, Document, keeps_text_of(Document, SimpleXML()));
    set_text_value(*this, t.value);
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemComment::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    in.read_comment(t, Document);
    SetValue(t.value.take());
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemCData::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    in.read_cdata(t, Document);
    SetValue(t.value.take());
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemHeader::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    in.read_declaration(t, Document);
    nivlo::fill_declaration(*this, t);
    SetName("");
    in.finish();
}

void TOrqSimpleXMLElemDocType::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    in.read_doctype(t, Document);
    SetName("");
    SetValue(nivlo::trim_doctype(t.value.view()));
    if (Document != nullptr) Document->DoValueParsed("", t.value.view());
    in.finish();
}

void TOrqSimpleXMLElemSheet::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    Properties().Clear();
    try {
        in.read_stylesheet(t, Document);
    } catch (...) {
        add_attributes(Properties(), t, t.attribute_count);
        throw;
    }
    add_attributes(Properties(), t, t.attribute_count);
    SetName("");
    in.finish();
}

void PrologRawNode::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    Token t;
    in.read_prolog_other(t, Document);
    SetValue(t.value.view());
    SetName("");
    in.finish();
}

// ---------------------------------------------------------------------------------------------
// Writing.

namespace {

namespace layout = nivlo::layout;

void saved(TOrqSimpleXML* Document) {
    if (Document != nullptr) Document->DoSaveProgress();
}

// How an element's name and value are written: as the node holds them, or coded by its
// document's handler when the document codes values.
struct Coded {
    TOrqSimpleXML* doc = nullptr;
    std::string name;
};

Coded code_name(const TOrqSimpleXMLElemClassic& element) {
    Coded c;
    c.doc = coding_document(&element);
    if (c.doc != nullptr && !element.Name().empty()) {
        c.name = element.FullName();
        c.doc->DoEncodeValue(c.name);
    }
    return c;
}

nivlo::WrittenName written(const TOrqSimpleXMLElemClassic& element, const Coded& c) {
    if (c.doc != nullptr) return {{}, c.name};
    return {element.NameSpace(), element.Name()};
}

void write_tag_start(TOrqSimpleXMLElemClassic& element, nivlo::Stream& out, std::string_view indent,
                     const Coded& c) {
    layout::tag_start(out, indent, written(element, c));
    if (TOrqSimpleXMLProps* props = element.properties_if_any()) props->SaveToStream(out);
}

// The unit each level of an element's children adds to the indentation.
std::string_view child_unit(const TOrqSimpleXMLElemClassic& element) {
    TOrqSimpleXML* doc = element.SimpleXML();
    if (doc != nullptr && doc->Options().contains(sxoAutoIndent)) return doc->IndentString();
    return {};
}

struct OpenElement {
    TOrqSimpleXMLElemClassic* element;
    std::int64_t next_child;
    std::size_t indent_length;
    Coded coded;
};

// What xml:space on the element says: 1 preserve, 0 default, -1 nothing.
int space_rule(const TOrqSimpleXMLElemClassic& element) {
    const TOrqSimpleXMLProps* props = element.properties_if_any();
    if (props == nullptr) return -1;
    for (std::int64_t i = props->Count(); i-- > 0;) {
        const TOrqSimpleXMLProp& p = *props->Item(i);
        if (p.NameSpace.view() != "xml" || p.Name.view() != "space") continue;
        if (p.Value.view() == "preserve") return 1;
        if (p.Value.view() == "default") return 0;
    }
    return -1;
}

bool is_text(const TOrqSimpleXMLElem& node) {
    return typeid(node) == typeid(TOrqSimpleXMLElemText);
}

bool keeps_text(const TOrqSimpleXMLElemClassic& element) {
    const TOrqSimpleXML* doc = element.SimpleXML();
    return doc != nullptr && doc->keep_text();
}

// Keeping text, whether the element holds text: a CDATA section, or a text run other than white
// space alone.
bool holds_text(TOrqSimpleXMLElemClassic& element) {
    TOrqSimpleXMLElems* items = element.items_if_any();
    if (items == nullptr || items->Count() == 0) return !nivlo::only_white_space(element.Value());
    for (std::int64_t i = 0; i < items->Count(); ++i) {
        const TOrqSimpleXMLElem& child = *items->Item(i);
        if (is_text(child) && !nivlo::only_white_space(child.Value())) return true;
        // A CDATA section is text to every reader of the file, whatever its data.
        if (typeid(child) == typeid(TOrqSimpleXMLElemCData)) return true;
    }
    return false;
}

// Whether the element's content is kept as read because an element around it says so.
bool preserved_by_ancestors(const TOrqSimpleXMLElemClassic& element) {
    for (const TOrqSimpleXMLElem* up = element.Parent(); up != nullptr; up = up->Parent()) {
        if (typeid(*up) != typeid(TOrqSimpleXMLElemClassic)) continue;
        const int rule = space_rule(static_cast<const TOrqSimpleXMLElemClassic&>(*up));
        if (rule >= 0) return rule == 1;
    }
    return false;
}

// The subtree writer's state: the indentation, the open elements, and the inline part (content
// kept as read, written with no line ends or indentation added).
struct Saving {
    nivlo::Stream& out;
    TOrqSimpleXML* document;
    std::string indent;
    std::vector<OpenElement> open;
    // open.size() when the element whose content is written inline was entered; 0: none is.
    std::size_t inline_from = 0;
    std::string line_end;

    std::string_view indent_now() const { return inline_from != 0 ? std::string_view{} : std::string_view(indent); }
};

// Writes the element's own lines; one with children is left open on the stack.
void enter(TOrqSimpleXMLElemClassic& element, Saving& s, bool preserved) {
    nivlo::Stream& out = s.out;
    Coded c = code_name(element);
    TOrqSimpleXMLElems* items = element.items_if_any();
    const bool named = !element.Name().empty();
    const bool keep_text = keeps_text(element);
    const bool starts_inline = s.inline_from == 0 && (preserved || space_rule(element) == 1 ||
                                                       (keep_text && holds_text(element)));
    if (items == nullptr || items->Count() == 0) {
        if (named) {
            write_tag_start(element, out, s.indent_now(), c);
            // Keeping text, white space alone is layout outside content kept as read.
            const bool layout_only =
                keep_text && s.inline_from == 0 && !starts_inline && nivlo::only_white_space(element.Value());
            if (element.Value().empty() || layout_only) {
                layout::empty_tag_end(out);
            } else if (c.doc != nullptr) {
                std::string w(element.Value());
                c.doc->DoEncodeValue(w);
                layout::value_and_end_tag(out, w, written(element, c));
            } else {
                layout::value_and_end_tag(out, element.Value(), written(element, c));
            }
        }
        saved(s.document);
        return;
    }
    if (named) write_tag_start(element, out, s.indent_now(), c);
    s.open.push_back(OpenElement{&element, 0, s.indent.size(), std::move(c)});
    if (starts_inline) {
        s.inline_from = s.open.size();
        out.set_line_break({});
    }
    if (named) layout::start_tag_end(out);
    s.indent.append(child_unit(element));
}

} // namespace

void TOrqSimpleXMLElemClassic::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    Saving s{Stream, Document, std::string(IndentPrefix), {}, 0, std::string(Stream.line_break())};
    // The stream's line end is lent to the inline part only.
    struct Restore {
        Saving& s;
        ~Restore() { s.out.set_line_break(s.line_end); }
    } restore{s};
    enter(*this, s, preserved_by_ancestors(*this));
    while (!s.open.empty()) {
        OpenElement& top = s.open.back();
        TOrqSimpleXMLElems& items = *top.element->items_if_any();
        if (top.next_child < items.Count()) {
            TOrqSimpleXMLElem* child = items.Item(top.next_child++);
            if (typeid(*child) == typeid(TOrqSimpleXMLElemClassic)) {
                enter(static_cast<TOrqSimpleXMLElemClassic&>(*child), s, false);
            } else if (is_text(*child) && s.inline_from == 0 && keeps_text(*top.element) &&
                       nivlo::only_white_space(child->Value())) {
                // Layout between children, not text: the writer lays them out itself.
                saved(Document);
            } else {
                child->SaveToStream(Stream, s.indent_now(), Document);
            }
            continue;
        }
        s.indent.resize(top.indent_length);
        const bool ends_inline = s.inline_from == s.open.size();
        if (ends_inline) {
            s.inline_from = 0;
            Stream.set_line_break(s.line_end);
        }
        if (!top.element->Name().empty())
            layout::end_tag(Stream, ends_inline ? std::string_view{} : s.indent_now(), written(*top.element, top.coded));
        s.open.pop_back();
        saved(Document);
    }
}

void TOrqSimpleXMLElemText::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                         TOrqSimpleXML* Document) {
    if (TOrqSimpleXML* doc = coding_document(this); doc != nullptr && !Value().empty()) {
        std::string w(Value());
        doc->DoEncodeValue(w);
        layout::text(Stream, IndentPrefix, w);
    } else {
        layout::text(Stream, IndentPrefix, Value());
    }
    saved(Document);
}

void TOrqSimpleXMLElemComment::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    layout::comment(Stream, IndentPrefix, Value());
    saved(Document);
}

void TOrqSimpleXMLElemCData::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                          TOrqSimpleXML* Document) {
    layout::cdata(Stream, IndentPrefix, Value());
    saved(Document);
}

TOrqSimpleXMLElemHeader::TOrqSimpleXMLElemHeader(TOrqSimpleXMLElem* owner)
    : TOrqSimpleXMLElem(owner), Standalone(false), Encoding(layout::kDefaultEncoding),
      Version(layout::kDefaultVersion) {}

void TOrqSimpleXMLElemHeader::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                           TOrqSimpleXML* Document) {
    Stream.write_all(layout::declaration_line(IndentPrefix, Version, Encoding, Standalone, Stream.line_break()));
    saved(Document);
}

void TOrqSimpleXMLElemDocType::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    Stream.write_all(layout::doctype_line(IndentPrefix, Value(), Stream.line_break()));
    saved(Document);
}

void TOrqSimpleXMLElemSheet::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                          TOrqSimpleXML* Document) {
    std::string attributes;
    if (TOrqSimpleXMLProps* props = properties_if_any())
        for (std::int64_t i = 0; i < props->Count(); ++i)
            attributes.append(props->Item(i)->SaveToString());
    Stream.write_all(layout::stylesheet_line(IndentPrefix, attributes, Stream.line_break()));
    saved(Document);
}

void PrologRawNode::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) {
    Stream.write_all(layout::raw_line(IndentPrefix, Value(), Stream.line_break()));
    saved(Document);
}

// ---------------------------------------------------------------------------------------------
// The prolog list.

TOrqSimpleXMLElemsProlog::~TOrqSimpleXMLElemsProlog() {
    Clear();
}

void TOrqSimpleXMLElemsProlog::Clear() {
    m_list.clear();
}

TOrqSimpleXMLElem* TOrqSimpleXMLElemsProlog::add(std::unique_ptr<TOrqSimpleXMLElem> node) {
    std::string key(node->Name());
    return m_list.append(key, std::move(node));
}

TOrqSimpleXMLElemHeader* TOrqSimpleXMLElemsProlog::LocateHeader() {
    if (m_list.empty()) {
        auto header = std::make_unique<TOrqSimpleXMLElemHeader>(nullptr);
        TOrqSimpleXMLElemHeader* raw = header.get();
        m_list.append("", std::move(header));
        return raw;
    }
    for (std::int64_t i = 0; i < m_list.count(); ++i)
        if (auto* header = dynamic_cast<TOrqSimpleXMLElemHeader*>(m_list.object(i))) return header;
    return nullptr;
}

void TOrqSimpleXMLElemsProlog::SaveToStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    LocateHeader();
    for (std::int64_t i = 0; i < m_list.count(); ++i)
        m_list.object(i)->SaveToStream(Stream, "", Document);
}

void TOrqSimpleXMLElemsProlog::Error(std::string_view message, std::int64_t offset) const {
    throw EOrqSimpleXMLError(std::string(message), offset);
}
