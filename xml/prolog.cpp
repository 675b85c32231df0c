// The prolog: everything before the root element, one node per construct.
#include <string>

#include "block_reader.h"
#include "messages.h"
#include "orq_simple_xml.h"

namespace {

// Splits the bytes before the root element into nodes and writes them back in list order.
// LoadFromStream skips white space, collects bytes from a "<" until classify can tell what has
// begun, then moves back and lets a node from make_prolog_node read the whole construct from the
// same stream. An element or CDATA opening ends the loop with the position moved back, ready for
// the root to be read. SaveToStream calls LocateHeader first, since that puts a default header
// into an empty list.
enum class Opening { undecided, end_of_prolog, comment, sheet, header, doctype, other };

constexpr std::string_view kOpenings[] = {"<![CDATA[", "<!--", "<?xml-stylesheet", "<?xml ", "<!DOCTYPE"};

// Decides what the collected opening text m begins, in the fixed order of the table.
Opening classify(const std::string& m) {
    if (m == kOpenings[0]) return Opening::end_of_prolog;
    if (m == kOpenings[1]) return Opening::comment;
    if (m == kOpenings[2]) return Opening::sheet;
    if (m == kOpenings[3]) return Opening::header;
    if (m == kOpenings[4]) return Opening::doctype;
    // The second byte settles this case: "<r" can only begin an element, so the prolog is over.
    if (m.size() >= 2 && m[1] != '!' && m[1] != '?') return Opening::end_of_prolog;
    // While m is a prefix of some entry, more bytes are needed: "<?xml" fits two entries, and only
    // the sixth byte, a space or "-", tells them apart.
    for (std::string_view text : kOpenings)
        if (text.substr(0, m.size()) == m) return Opening::undecided;
    // Some other "<?" or "<!" construct: it is kept as it stands rather than dropped.
    return Opening::other;
}

std::unique_ptr<TOrqSimpleXMLElem> make_prolog_node(Opening kind) {
    switch (kind) {
    case Opening::comment: return std::make_unique<TOrqSimpleXMLElemComment>(nullptr);
    case Opening::sheet: return std::make_unique<TOrqSimpleXMLElemSheet>(nullptr);
    case Opening::header: return std::make_unique<TOrqSimpleXMLElemHeader>(nullptr);
    case Opening::doctype: return std::make_unique<TOrqSimpleXMLElemDocType>(nullptr);
    case Opening::other: return std::make_unique<PrologRawNode>(nullptr);
    // The loader handles both kinds before it asks for a node, so it never gets the null below.
    case Opening::undecided:
    case Opening::end_of_prolog: break;
    }
    return nullptr;
}

bool is_bom_byte(unsigned char c) {
    return c == 0xEF || c == 0xBB || c == 0xBF;
}

} // namespace

TOrqSimpleXMLElemsProlog::~TOrqSimpleXMLElemsProlog() {
    Clear();
}

void TOrqSimpleXMLElemsProlog::Clear() {
    m_list.clear();
}

TOrqSimpleXMLElem* TOrqSimpleXMLElemsProlog::add(std::unique_ptr<TOrqSimpleXMLElem> node) {
    // The key is copied out first, because node is empty once it has been moved into the list.
    std::string key(node->Name());
    return m_list.append(key, std::move(node));
}

void TOrqSimpleXMLElemsProlog::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    nivlo::BlockReader in(Stream, Document);
    bool collecting = false;
    std::string m;
    bool at_root = false;
    std::int64_t start = 0;

    while (!at_root && in.refill()) {
        while (!at_root && in.has_byte()) {
            unsigned char c = in.next();
            if (!collecting) {
                // Testing single bytes lets a byte order mark pass even when it is split between
                // two blocks.
                if (nivlo::is_white(c) || is_bom_byte(c)) continue;
                if (c != '<') Error(nivlo::msg::kPrologText, in.pos() - 1);
                m.assign(1, '<');
                start = in.pos() - 1;
                collecting = true;
                continue;
            }
            // White space after "<![CDATA" stays out of m, so that a "[" following it still
            // completes the table's entry.
            if (!(m == "<![CDATA" && nivlo::is_white(c))) m.push_back(static_cast<char>(c));
            Opening kind = classify(m);
            if (kind == Opening::undecided) continue;
            if (kind == Opening::end_of_prolog) {
                in.set_pos(in.pos() - static_cast<std::int64_t>(m.size()));
                at_root = true;
                break;
            }
            std::unique_ptr<TOrqSimpleXMLElem> node = make_prolog_node(kind);
            // A construct kept as it stands starts at its own "<", also when white space was
            // dropped from the opening while it still looked like a CDATA section.
            in.hand_off_at(kind == Opening::other ? start : in.pos() - static_cast<std::int64_t>(m.size()));
            // With no document passed, the DOCTYPE reader skips its DoValueParsed call.
            node->LoadFromStream(Stream, nullptr);
            in.take_back();
            add(std::move(node));
            m.clear();
            collecting = false;
            break;
        }
    }
    // An opening cut off by the end of the input would otherwise vanish from the saved file.
    if (collecting && !at_root) Error(nivlo::msg::kDocumentEnd, in.pos());
    in.finish();
}

TOrqSimpleXMLElemHeader* TOrqSimpleXMLElemsProlog::LocateHeader() {
    // Only an empty list gets a default header; a list that holds other nodes but no header gives
    // null.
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
