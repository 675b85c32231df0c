// Elements: the start-tag reader, the child scanner that reads the content, and the indenting writer.
//
// The reader and the scanner call each other once per nesting level, each keeping only a few
// strings on the machine stack (blocks are views into the stream). The document runs them on a
// thread with a large stack, and the depth guard below turns anything deeper than that stack
// can take into an error instead of a crash.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "block_reader.h"
#include "case_compare.h"
#include "deep_stack.h"
#include "element_reader.h"
#include "messages.h"
#include "orq_simple_xml.h"

using nivlo::BlockReader;
using nivlo::one_byte;

namespace {

// Length of the run at the start of rest that holds none of the stop bytes.
struct StopSet {
    bool stop[256] = {};
    constexpr explicit StopSet(std::string_view bytes) {
        for (char c : bytes)
            stop[static_cast<unsigned char>(c)] = true;
    }
};
constexpr StopSet kNameStops(" \t\n\r/:>");
constexpr StopSet kMarkupStops("/ :>");
constexpr StopSet kEndTagStops(":>");

std::size_t run_length(std::string_view rest, const StopSet& set) {
    std::size_t i = 0;
    while (i < rest.size() && !set.stop[static_cast<unsigned char>(rest[i])])
        ++i;
    return i;
}

thread_local std::int64_t t_load_depth = 0;
thread_local std::int64_t t_save_depth = 0;

class DepthGuard {
  public:
    DepthGuard(std::int64_t& depth, const TOrqSimpleXMLElem& node, std::int64_t offset) : m_depth(depth) {
        if (++m_depth > nivlo::kMaxNestingDepth) {
            --m_depth;
            node.FmtError(nivlo::msg::kElemTooDeep, {std::to_string(nivlo::kMaxNestingDepth)}, offset);
        }
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    std::int64_t& m_depth;
};

// Child prefixes are the parent's prefix plus one indent unit. Building a new string per level
// would copy O(depth^2) bytes on deep trees, so prefixes are views into shared buffers holding
// "prefix + indent + indent + ...". A buffer is never changed once made, and buffers live until
// the outermost save ends, so every view handed down stays valid.
class PrefixLadder {
  public:
    std::string_view child_prefix(std::string_view prefix, std::string_view indent) {
        if (indent.empty()) return prefix;
        const std::size_t want = prefix.size() + indent.size();
        for (auto it = m_buffers.rbegin(); it != m_buffers.rend(); ++it) {
            const std::string& b = *it;
            if (b.data() == prefix.data() && b.size() >= want &&
                std::string_view(b).substr(prefix.size(), indent.size()) == indent)
                return std::string_view(b.data(), want);
        }
        std::string fresh(prefix);
        const std::size_t units = 64 + prefix.size() / indent.size();
        for (std::size_t i = 0; i < units; ++i)
            fresh.append(indent);
        m_buffers.push_back(std::move(fresh));
        return std::string_view(m_buffers.back().data(), want);
    }
    void clear() { m_buffers.clear(); }

  private:
    std::deque<std::string> m_buffers;
};

thread_local PrefixLadder t_prefixes;

void save_element(TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream, std::string_view IndentPrefix,
                  TOrqSimpleXML* Document);

// Children read by the scanners of this thread wait here until their element's content is
// complete: the list's array is then allocated once, at its final size, and an element that holds
// only text gets no list at all. Scanners nest strictly (a handler that starts another read on
// this thread finishes it before returning), so each one owns the entries above where it began.
thread_local std::vector<std::unique_ptr<TOrqSimpleXMLElem>> t_pending;

class PendingChildren {
  public:
    // On an error the children read so far still go to the list (owner's, made if need be), as
    // they did when each was added at once.
    PendingChildren(TOrqSimpleXMLElem* owner, TOrqSimpleXMLElems* list)
        : m_owner(owner), m_list(list), m_from(t_pending.size()) {}
    PendingChildren(const PendingChildren&) = delete;
    PendingChildren& operator=(const PendingChildren&) = delete;
    ~PendingChildren() {
        if (count() == 0) return;
        try {
            settle(m_list != nullptr ? *m_list : m_owner->Items());
        } catch (...) {
            discard();
        }
    }

    TOrqSimpleXMLElem* owner() const { return m_owner; }
    void add(std::unique_ptr<TOrqSimpleXMLElem> node) { t_pending.push_back(std::move(node)); }
    std::size_t count() const { return t_pending.size() - m_from; }
    TOrqSimpleXMLElem* first() const { return t_pending[m_from].get(); }
    // Moves the children into the list in one step.
    void settle(TOrqSimpleXMLElems& list) {
        list.adopt(t_pending.data() + m_from, count());
        discard();
    }
    void discard() {
        t_pending.resize(m_from);
        // A very wide element leaves a large array behind; give it back once nothing waits.
        if (m_from == 0 && t_pending.capacity() > (1u << 16)) t_pending.shrink_to_fit();
    }

  private:
    TOrqSimpleXMLElem* m_owner;
    TOrqSimpleXMLElems* m_list;
    std::size_t m_from;
};

// Runs the child scanner; end_offset receives the offset of the end tag's ">" (or the end).
std::string scan_children(PendingChildren& children, nivlo::Stream& stream, TOrqSimpleXML* document,
                          std::int64_t& end_offset);

} // namespace

// ---------------------------------------------------------------------------------------------

bool nivlo::load_element(TOrqSimpleXMLElemClassic& element, Stream& stream, TOrqSimpleXML* document) {
    BlockReader in(stream, document);
    DepthGuard depth(t_load_depth, element, in.pos());
    // A list that someone may hold stays; otherwise a list is made only for an element that has
    // children (most hold text alone, and a list object per element costs memory).
    constexpr int kAfterSlash = -1, kExpectLt = 1, kNoNameYet = 2;
    int state = kExpectLt;
    std::string token, local, prefix;
    nivlo::CompactString value;
    bool attributes_read = false;
    unsigned char after_attributes = 0;
    bool complete = false;

    while (!complete && in.refill()) {
        if (attributes_read && after_attributes == 0 && in.has_byte())
            after_attributes = static_cast<unsigned char>(in.rest()[0]);
        while (!complete && in.has_byte()) {
            if (state >= kNoNameYet) {
                // Name bytes are everything but white space, "/", ":" and ">": take the run at once.
                std::size_t run = run_length(in.rest(), kNameStops);
                if (run > 0) {
                    token.append(in.rest().data(), run);
                    in.skip(run);
                    state = kNoNameYet + 1;
                    if (!in.has_byte()) break;
                }
            }
            unsigned char c = in.next();
            std::int64_t at = in.pos() - 1;
            if (state == kExpectLt) {
                if (c != '<') element.FmtError(msg::kElemExpectedBegin, {one_byte(c)}, at);
                state = kNoNameYet;
            } else if (state == kAfterSlash) {
                if (c != '>') element.FmtError(msg::kElemExpectedEnd, {one_byte(c)}, at);
                complete = true;
            } else if (is_white(c)) {
                if (state == kNoNameYet) element.Error(msg::kElemNoName, at);
                // A second attribute list would replace the first one and lose it.
                if (attributes_read) element.FmtError(msg::kPropUnexpected, {one_byte(after_attributes)}, at);
                in.hand_off_at(in.pos());
                element.Properties().LoadFromStream(stream);
                in.take_back();
                attributes_read = true;
                break;
            } else if (c == '/') {
                local = token;
                if (local.empty()) element.Error(msg::kElemNoName, at);
                state = kAfterSlash;
            } else if (c == ':') {
                prefix = token;
                token.clear();
            } else if (c == '>') {
                local = token;
                // A tag without a name would be written back as nothing, losing its content.
                if (local.empty()) element.Error(msg::kElemNoName, at);
                in.hand_off_at(in.pos());
                std::int64_t end_offset = -1;
                TOrqSimpleXMLElems* items = element.items_if_any();
                if (items != nullptr) items->Clear();
                PendingChildren children(&element, items);
                std::string found = scan_children(children, stream, document, end_offset);
                const bool matches = prefix.empty() ? equal_ignoring_ascii_case(local, found)
                                                    : equal_ignoring_ascii_case(prefix + ":" + local, found);
                if (!matches) {
                    std::string expected = prefix.empty() ? local : prefix + ":" + local;
                    element.FmtError(msg::kElemBadEndTag, {expected, found}, end_offset);
                }
                in.take_back();
                auto* text =
                    children.count() == 1 ? dynamic_cast<TOrqSimpleXMLElemText*>(children.first()) : nullptr;
                if (text != nullptr) {
                    value = text->take_value();
                    children.discard();
                } else if (children.count() > 0) {
                    children.settle(element.Items());
                }
                complete = true;
            } else {
                token.push_back(static_cast<char>(c));
                state = kNoNameYet + 1;
            }
        }
    }
    element.SetName(local);
    element.SetValue(std::move(value));
    element.SetNameSpace(std::move(prefix));
    if (document != nullptr) {
        document->DoTagParsed(local);
        document->DoValueParsed(local, element.Value());
    }
    in.finish();
    return complete;
}

// Readers and writers entered from outside a load or save move to the large stack first, so a
// caller using a single node directly gets the same depth guarantee as the document.
void TOrqSimpleXMLElemClassic::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    if (t_load_depth == 0)
        nivlo::run_with_deep_stack([&] { nivlo::load_element(*this, Stream, Document); });
    else
        nivlo::load_element(*this, Stream, Document);
}

std::string TOrqSimpleXMLElems::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    std::int64_t end_offset = -1;
    std::string found;
    auto scan = [&] {
        Clear();
        PendingChildren children(Parent(), this);
        found = scan_children(children, Stream, Document, end_offset);
        children.settle(*this);
    };
    if (t_load_depth == 0)
        nivlo::run_with_deep_stack(scan);
    else
        scan();
    return found;
}

namespace {

enum class ChildKind { none, element, comment, cdata };

std::unique_ptr<TOrqSimpleXMLElem> make_child(ChildKind kind, TOrqSimpleXMLElem* owner) {
    switch (kind) {
    case ChildKind::element: return std::make_unique<TOrqSimpleXMLElemClassic>(owner);
    case ChildKind::comment: return std::make_unique<TOrqSimpleXMLElemComment>(owner);
    case ChildKind::cdata: return std::make_unique<TOrqSimpleXMLElemCData>(owner);
    case ChildKind::none: break;
    }
    return nullptr;
}

std::string scan_children(PendingChildren& children, nivlo::Stream& stream, TOrqSimpleXML* document,
                          std::int64_t& end_offset) {
    constexpr int kBetween = 0, kMarkup = 1, kEndTag = 2;
    BlockReader in(stream, document);
    int state = kBetween;
    std::string markup, end_prefix, result;
    bool done = false;
    TOrqSimpleXMLElem* owner = children.owner();

    while (!done && in.refill()) {
        while (!done && in.has_byte()) {
            if (state == kBetween) {
                // Between children nothing read so far is needed again, here or by the readers
                // that started this one (they never go back behind a reader they handed on to).
                stream.forget_before(in.pos());
                // White space between children makes no node.
                std::string_view rest = in.rest();
                std::size_t k = 0;
                while (k < rest.size() && nivlo::is_white(static_cast<unsigned char>(rest[k])))
                    ++k;
                in.skip(k);
                if (!in.has_byte()) break;
            }
            if (state == kMarkup && markup.size() >= 2 && markup[1] != '!') {
                // An element's markup: only "/", " ", ":" and ">" decide anything.
                std::size_t run = run_length(in.rest(), kMarkupStops);
                markup.append(in.rest().data(), run);
                in.skip(run);
                if (!in.has_byte()) break;
            } else if (state == kEndTag) {
                std::size_t run = run_length(in.rest(), kEndTagStops);
                markup.append(in.rest().data(), run);
                in.skip(run);
                if (!in.has_byte()) break;
            }
            unsigned char c = in.next();
            ChildKind kind = ChildKind::none;
            if (state == kBetween) {
                if (c == '<') {
                    markup.assign(1, '<');
                    state = kMarkup;
                    continue;
                }
                auto text = std::make_unique<TOrqSimpleXMLElemText>(owner);
                in.hand_off_at(in.pos() - 1);
                text->LoadFromStream(stream, nullptr);
                in.take_back();
                children.add(std::move(text));
                break;
            }
            if (state == kMarkup) {
                // Compared as views: the length decides most comparisons before any byte does.
                const std::string_view seen(markup);
                if (c == '/' && seen == "<") {
                    markup.clear();
                    state = kEndTag;
                    continue;
                }
                if (c == '/' || c == ' ' || c == ':' || c == '>') {
                    markup.push_back(static_cast<char>(c));
                    kind = ChildKind::element;
                } else {
                    if (!(seen == "<![CDATA" && (c == '\t' || c == '\n' || c == '\r')))
                        markup.push_back(static_cast<char>(c));
                    const std::string_view now(markup);
                    if (now == "<![CDATA[")
                        kind = ChildKind::cdata;
                    else if (now == "<!--")
                        kind = ChildKind::comment;
                }
                if (kind == ChildKind::none) continue;
                std::unique_ptr<TOrqSimpleXMLElem> child = make_child(kind, owner);
                in.hand_off_at(in.pos() - static_cast<std::int64_t>(markup.size()));
                child->LoadFromStream(stream, nullptr);
                in.take_back();
                children.add(std::move(child));
                markup.clear();
                state = kBetween;
                break;
            }
            // In an end tag: only the text after the last colon but one survives as prefix.
            if (c == ':') {
                end_prefix = markup;
                markup.clear();
            } else if (c == '>') {
                result = end_prefix.empty() ? markup : end_prefix + ":" + markup;
                end_offset = in.pos() - 1;
                done = true;
            } else {
                markup.push_back(static_cast<char>(c));
            }
        }
    }
    if (!done) end_offset = in.pos();
    in.finish();
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TOrqSimpleXMLElemClassic::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    if (t_save_depth == 0) {
        nivlo::run_with_deep_stack([&] { save_element(*this, Stream, IndentPrefix, Document); });
        return;
    }
    save_element(*this, Stream, IndentPrefix, Document);
}

namespace {

void save_element(TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream, std::string_view IndentPrefix,
                  TOrqSimpleXML* Document) {
    DepthGuard depth(t_save_depth, element, -1);
    struct LadderReset {
        ~LadderReset() {
            if (t_save_depth == 1) t_prefixes.clear();
        }
    } ladder_reset;
    TOrqSimpleXML* doc = element.SimpleXML();
    // Without value coding the name and value are written from the node as they stand.
    if (doc != nullptr && doc->plain_values()) doc = nullptr;
    const bool named = !element.Name().empty();
    std::string coded_name;
    if (named && doc != nullptr) {
        coded_name = element.FullName();
        doc->DoEncodeValue(coded_name);
    }
    auto write_name = [&] {
        if (doc != nullptr) {
            Stream.write_all(coded_name);
            return;
        }
        if (!element.NameSpace().empty()) {
            Stream.write_all(element.NameSpace());
            Stream.write_all(":");
        }
        Stream.write_all(element.Name());
    };
    if (named) {
        Stream.write_all(IndentPrefix);
        Stream.write_all("<");
        write_name();
        if (TOrqSimpleXMLProps* props = element.properties_if_any()) props->SaveToStream(Stream);
    }
    TOrqSimpleXMLElems* items = element.items_if_any();
    if (items == nullptr || items->Count() == 0) {
        if (named && element.Value().empty()) {
            Stream.write_all("/>");
            Stream.write_all(Stream.line_break());
        } else if (named) {
            Stream.write_all(">");
            if (doc != nullptr) {
                std::string w(element.Value());
                doc->DoEncodeValue(w);
                Stream.write_all(w);
            } else {
                Stream.write_all(element.Value());
            }
            Stream.write_all("</");
            write_name();
            Stream.write_all(">");
            Stream.write_all(Stream.line_break());
        }
    } else {
        if (named) {
            Stream.write_all(">");
            Stream.write_all(Stream.line_break());
        }
        std::string_view child_prefix = IndentPrefix;
        TOrqSimpleXML* owner = element.SimpleXML();
        if (owner != nullptr && owner->Options().contains(sxoAutoIndent))
            child_prefix = t_prefixes.child_prefix(IndentPrefix, owner->IndentString());
        items->SaveToStream(Stream, child_prefix, Document);
        if (named) {
            Stream.write_all(IndentPrefix);
            Stream.write_all("</");
            write_name();
            Stream.write_all(">");
            Stream.write_all(Stream.line_break());
        }
    }
    if (Document != nullptr) Document->DoSaveProgress();
}

} // namespace
