// The tree builder: nodes built from the tokenizer's sequence of tokens, with an explicit stack
// of open elements, so nesting depth never costs machine stack. Loads of whole elements,
// contents, prologs and documents all go through it.
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "messages.h"
#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "tree_io.h"

using nivlo::Token;
using nivlo::Tokenizer;
using nivlo::TokenKind;

namespace {

using NodePtr = std::unique_ptr<TOrqSimpleXMLElem>;
using nivlo::add_attributes;
using nivlo::set_text_value;

// The document whose value coding applies to nodes under owner, or null when values pass as
// they are (no document, or one that codes nothing).
TOrqSimpleXML* coding_document(const TOrqSimpleXMLElem* owner) {
    TOrqSimpleXML* doc = owner != nullptr ? owner->SimpleXML() : nullptr;
    return doc != nullptr && !doc->plain_values() ? doc : nullptr;
}

// add_attributes with the coding document given (null: values pass as they are).
void add_coded_attributes(TOrqSimpleXMLProps& list, const Token& t, std::size_t count, TOrqSimpleXML* doc) {
    list.reserve_more(count);
    if (doc == nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            const nivlo::Attribute& a = t.attributes[i];
            list.add_read(std::string_view(a.prefix), std::string_view(a.name), std::string_view(a.value),
                          a.new_line);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const nivlo::Attribute& a = t.attributes[i];
        // A decoding handler sees the list as it stands: this attribute is in it already.
        TOrqSimpleXMLProp* prop = list.Add(a.name, {});
        if (!a.prefix.empty()) prop->NameSpace = a.prefix;
        prop->set_new_line(a.new_line);
        std::string decoded(a.value);
        doc->DoDecodeValue(decoded);
        prop->Value = decoded;
    }
}

// set_text_value with the coding document given.
void set_coded_text_value(TOrqSimpleXMLElem& node, nivlo::LentBytes& value, TOrqSimpleXML* doc) {
    if (doc != nullptr) {
        std::string decoded(value.view());
        doc->DoDecodeValue(decoded);
        node.SetValue(decoded);
        return;
    }
    node.SetValue(value.take());
}

} // namespace

void nivlo::add_attributes(TOrqSimpleXMLProps& list, const Token& t, std::size_t count) {
    add_coded_attributes(list, t, count, coding_document(list.Parent()));
}

void nivlo::set_text_value(TOrqSimpleXMLElem& node, nivlo::LentBytes& value) {
    set_coded_text_value(node, value, coding_document(&node));
}

void nivlo::set_text_value(TOrqSimpleXMLElem& node, std::string_view value) {
    if (TOrqSimpleXML* doc = coding_document(&node)) {
        std::string decoded(value);
        doc->DoDecodeValue(decoded);
        node.SetValue(decoded);
        return;
    }
    node.SetValue(value);
}

bool nivlo::keeps_text_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own) {
    const TOrqSimpleXML* doc = document != nullptr ? document : own;
    return doc != nullptr && doc->keep_text();
}

bool nivlo::notes_layout_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own) {
    const TOrqSimpleXML* doc = document != nullptr ? document : own;
    return doc != nullptr && doc->kept_layout().any();
}

bool nivlo::strict_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own) {
    const TOrqSimpleXML* doc = document != nullptr ? document : own;
    return doc != nullptr && doc->strict();
}

namespace {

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
            make_held_text();
            settle(m_frames.front(), *content);
            return m_token.kind == TokenKind::end_tag ? std::string(m_token.name.view()) : std::string();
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
        // A text run is among its children (most elements with several children have none).
        bool texts = false;
    };

    // False when the sequence is done for this builder.
    bool take(TOrqSimpleXMLElemsProlog* prolog) {
        // Anything but the end tag makes a held text one of the children.
        if (m_held && m_token.kind != TokenKind::end_tag) make_held_text();
        switch (m_token.kind) {
        case TokenKind::declaration:
        case TokenKind::doctype:
        case TokenKind::stylesheet:
        case TokenKind::prolog_other: prolog->add(noted(make_prolog_node(m_token))); return true;
        case TokenKind::comment:
        case TokenKind::instruction:
            if (m_frames.empty()) {
                // Before the root, or after it when the whole document is read.
                (m_root_seen ? m_after_root : prolog)->add(noted(make_prolog_node(m_token)));
                return true;
            }
            if (m_token.kind == TokenKind::comment)
                add_leaf(std::make_unique<TOrqSimpleXMLElemComment>(top()));
            else
                add_leaf(std::make_unique<PrologRawNode>(top()));
            return true;
        case TokenKind::cdata: add_leaf(std::make_unique<TOrqSimpleXMLElemCData>(top())); return true;
        case TokenKind::text: {
            if (hold_text()) return true;
            auto text = std::make_unique<TOrqSimpleXMLElemText>(top());
            set_coded_text_value(*text, m_token.value, coding(top()));
            m_pending.push_back(noted(std::move(text)));
            if (!m_frames.empty()) m_frames.back().texts = true;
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

    // coding_document, asked again only of another document or once the document has told of
    // its progress (the only handler it calls while nodes are built, where what it codes may
    // change): most loads ask once.
    TOrqSimpleXML* coding(const TOrqSimpleXMLElem* owner) {
        // Content read into a list of no element has no owner.
        TOrqSimpleXML* doc = owner != nullptr ? owner->SimpleXML() : nullptr;
        if (doc == nullptr) return nullptr;
        if (doc != m_asked || doc->load_progress_told() != m_asked_at) {
            m_asked = doc;
            m_asked_at = doc->load_progress_told();
            m_coding = doc->plain_values() ? nullptr : doc;
        }
        return m_coding;
    }

    // A new element, in no list yet and nameless, named from the start tag just read.
    void name_new(TOrqSimpleXMLElem& element) {
        element.name_unlisted(std::string_view(m_token.name));
        // A new node has no prefix: only one that has it needs setting.
        if (!m_token.prefix.empty()) element.SetNameSpace(std::string_view(m_token.prefix));
    }

    // Most elements that hold text hold one text run and nothing else, which becomes their
    // value: such a run, as long as it is the only child so far, is held here rather than made
    // a node that would be destroyed at the end tag. Values that a document decodes go the
    // ordinary way.
    bool hold_text() {
        if (m_frames.empty() || m_pending.size() != m_frames.back().from) return false;
        if (coding(top()) != nullptr) return false;
        m_held_text = nivlo::take_bytes(m_token.value);
        m_held_lines = m_token.empty_lines_before;
        m_held = true;
        m_frames.back().texts = true;
        return true;
    }
    // The held text as the node it stands for, first among its element's children.
    void make_held_text() {
        if (!m_held) return;
        m_held = false;
        auto text = std::make_unique<TOrqSimpleXMLElemText>(top());
        text->SetValue(std::move(m_held_text));
        text->set_empty_lines_before(m_held_lines);
        m_pending.push_back(std::move(text));
    }

    void add_leaf(NodePtr node) {
        node->SetValue(nivlo::take_bytes(m_token.value));
        m_pending.push_back(noted(std::move(node)));
    }

    // The empty lines the reader noted before the token a node is made from stay with it.
    template <class Node> std::unique_ptr<Node> noted(std::unique_ptr<Node> node) {
        node->set_empty_lines_before(m_token.empty_lines_before);
        return node;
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
        element->set_empty_lines_before(m_token.empty_lines_before);
        if (m_token.had_attribute_list) {
            TOrqSimpleXMLProps& properties = element->Properties();
            // A new element's list is new; the target's may hold what it had before.
            if (outermost) properties.Clear();
            add_coded_attributes(properties, m_token, m_token.attribute_count, coding(element));
        }
        if (!m_token.complete || m_token.empty_element) {
            if (owned) {
                name_new(*element);
                m_pending.push_back(std::move(owned));
                return;
            }
            finish(*element, m_token.prefix, m_token.name, {}, outermost);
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
            name_new(*element);
        }
        m_frames.push_back(
            Frame{element, std::move(owned), m_pending.size(), m_token.preserve || m_keep_text});
    }

    void finish_top() {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        auto& element = static_cast<TOrqSimpleXMLElemClassic&>(*frame.node);
        nivlo::CompactString value;
        const std::size_t count = m_pending.size() - frame.from;
        // The reader made every waiting child itself, so its exact type tells the text node apart.
        TOrqSimpleXMLElem* only = count == 1 ? m_pending[frame.from] : nullptr;
        if (m_held) {
            // A held text is this element's only child: nothing else came before its end tag.
            value = std::move(m_held_text);
            m_held = false;
        } else if (only != nullptr && typeid(*only) == typeid(TOrqSimpleXMLElemText)) {
            value = only->take_value();
            m_pending.truncate(frame.from);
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
        // The views are the token's or this builder's: nothing of the element's own.
        element.SetName(name);
        element.SetValue(std::move(value));
        element.SetNameSpace(prefix);
        if (outermost && m_document != nullptr) {
            m_document->DoTagParsed(name);
            m_document->DoValueParsed(name, element.Value());
        }
    }

    void settle(const Frame& frame, TOrqSimpleXMLElems& list) {
        const std::size_t count = m_pending.size() - frame.from;
        if (count >= 2 && !frame.kept && frame.texts) {
            for (std::size_t i = frame.from; i < m_pending.size(); ++i) {
                TOrqSimpleXMLElem& child = *m_pending[i];
                if (typeid(child) != typeid(TOrqSimpleXMLElemText)) continue;
                const std::string_view cut = nivlo::text_among_children(child.Value());
                if (cut.size() != child.Value().size()) child.SetValue(std::string(cut));
            }
        }
        if (count > 0) list.adopt(m_pending, frame.from);
        m_pending.truncate(frame.from);
    }

    // What a failed load keeps: the outermost element's children read so far, and the attributes
    // of its start tag read before an error inside it.
    void settle_after_error() {
        make_held_text();
        if (m_frames.empty()) {
            if (m_target != nullptr && m_token.kind == TokenKind::start_tag && m_token.had_attribute_list) {
                m_target->Properties().Clear();
                add_attributes(m_target->Properties(), m_token, m_token.attribute_count);
            }
            return;
        }
        Frame& bottom = m_frames.front();
        TOrqSimpleXMLElems& list = m_content != nullptr ? *m_content : bottom.node->Items();
        m_pending.truncate(m_frames.size() > 1 ? m_frames[1].from : m_pending.size());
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
            doctype->SetValue(nivlo::trim_doctype(std::string_view(t.value)));
            return doctype;
        }
        case TokenKind::stylesheet: {
            auto sheet = std::make_unique<TOrqSimpleXMLElemSheet>(nullptr);
            add_attributes(sheet->Properties(), t, t.attribute_count);
            return sheet;
        }
        case TokenKind::comment: {
            auto comment = std::make_unique<TOrqSimpleXMLElemComment>(nullptr);
            comment->SetValue(std::string_view(t.value));
            return comment;
        }
        default: {
            auto raw = std::make_unique<PrologRawNode>(nullptr);
            raw->SetValue(std::string_view(t.value));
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
    nivlo::OwnedArray<TOrqSimpleXMLElem> m_pending;
    const TOrqSimpleXML* m_asked = nullptr;
    std::uint64_t m_asked_at = 0;
    TOrqSimpleXML* m_coding = nullptr;
    // The innermost element's only child so far, a text run not yet made a node (hold_text).
    bool m_held = false;
    nivlo::CompactString m_held_text;
    std::uint32_t m_held_lines = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

void nivlo::fill_declaration(TOrqSimpleXMLElemHeader& header, const Token& t) {
    const std::string_view* version = find_attribute(t, "version");
    const std::string_view* encoding = find_attribute(t, "encoding");
    const std::string_view* standalone = find_attribute(t, "standalone");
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

std::string nivlo::build_nodes(Tokenizer& tokenizer, TOrqSimpleXML* document, bool keep_text,
                               TOrqSimpleXMLElemsProlog* prolog, TOrqSimpleXMLElemClassic* target,
                               TOrqSimpleXMLElems* content) {
    return TreeBuilder(tokenizer, document, keep_text).run(prolog, target, content);
}
