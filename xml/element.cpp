// Elements: the start-tag reader, the child scanner that reads the content, and the indenting writer.
//
// The reader and the scanner call each other once per nesting level, and so does the writer. On a
// deep document their frames are most of the memory the job touches, so the recursing functions
// keep only what must live across the children (blocks are views into the stream) and do the rest
// in helpers kept out of line. The document runs them on a thread with a large stack, and the
// depth guard below turns anything deeper than that stack can take into an error instead of a
// crash.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "block_reader.h"
#include "case_compare.h"
#include "deep_stack.h"
#include "element_reader.h"
#include "messages.h"
#include "node_pool.h"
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
using NodeList =
    std::vector<std::unique_ptr<TOrqSimpleXMLElem>, nivlo::PoolAllocator<std::unique_ptr<TOrqSimpleXMLElem>>>;
thread_local NodeList t_pending;

class PendingChildren {
  public:
    // On an error the children read so far still go to the list (owner's, made if need be), as
    // they did when each was added at once.
    PendingChildren(TOrqSimpleXMLElem* owner, TOrqSimpleXMLElems* list, bool detached = false)
        : m_owner(owner), m_list(list), m_from(t_pending.size()), m_detached(detached) {}
    PendingChildren(const PendingChildren&) = delete;
    PendingChildren& operator=(const PendingChildren&) = delete;
    ~PendingChildren() {
        if (count() != 0) leave();
    }
    // Out of line: a scanner's frame stays on the stack once per nesting level.
    [[gnu::noinline]] void leave() {
        if (m_detached) {
            discard();
            return;
        }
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
    TOrqSimpleXMLElem* last() const { return t_pending.back().get(); }
    // Hands the waiting children over, to be added on another thread.
    NodeList take_all() {
        NodeList out(std::make_move_iterator(t_pending.begin() + m_from),
                     std::make_move_iterator(t_pending.end()));
        discard();
        return out;
    }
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
    // A scan whose children belong to no list yet: on an error they are dropped, not added.
    bool m_detached;
};

// Runs the child scanner; end_offset receives the offset of the end tag's ">" (or the end).
std::string scan_children(PendingChildren& children, nivlo::Stream& stream, TOrqSimpleXML* document,
                          std::int64_t& end_offset);

// The same, leaving the end tag's name in t_end_name instead of returning it: the element reader
// recurses through here once per level, and a string held in its frame would cost every level.
void scan_to_end_tag(PendingChildren& children, nivlo::Stream& stream, TOrqSimpleXML* document,
                     std::int64_t& end_offset);

// The name in the end tag the child scanner of this thread met last. The reader of that element
// looks at it as soon as the scanner returns, before anything else can run on the thread.
thread_local std::string t_end_name;

// Reads the root's content on two threads (see Split). Kept out of line: the element reader
// recurses once per level, and the split's state must not widen every one of its frames.
[[gnu::noinline]] std::string scan_root_children(PendingChildren& children, nivlo::Stream& stream,
                                                 std::int64_t& end_offset, std::string_view split_input);

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// What the start tag said: the name, and whether content and an end tag follow.
struct StartTag {
    // Compact: the reader's frame holds one per nesting level while the children are read.
    nivlo::CompactString local, prefix;
    bool complete = false;
    bool has_content = false;
};

// Reads the start tag with its attributes and stops behind its ">", the stream standing there.
// Kept out of line: the reader recurses through load_element once per nesting level, and the
// start tag's working state need not stay on the stack while the children are read.
[[gnu::noinline]] void read_start_tag(TOrqSimpleXMLElemClassic& element, nivlo::Stream& stream,
                                      TOrqSimpleXML* document, StartTag& tag) {
    BlockReader in(stream, document);
    constexpr int kAfterSlash = -1, kExpectLt = 1, kNoNameYet = 2;
    int state = kExpectLt;
    std::string token;
    bool attributes_read = false;
    unsigned char after_attributes = 0;

    while (!tag.complete && in.refill()) {
        if (attributes_read && after_attributes == 0 && in.has_byte())
            after_attributes = static_cast<unsigned char>(in.rest()[0]);
        while (!tag.complete && in.has_byte()) {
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
                if (c != '<') element.FmtError(nivlo::msg::kElemExpectedBegin, {one_byte(c)}, at);
                state = kNoNameYet;
            } else if (state == kAfterSlash) {
                if (c != '>') element.FmtError(nivlo::msg::kElemExpectedEnd, {one_byte(c)}, at);
                tag.complete = true;
            } else if (nivlo::is_white(c)) {
                if (state == kNoNameYet) element.Error(nivlo::msg::kElemNoName, at);
                // A second attribute list would replace the first one and lose it.
                if (attributes_read)
                    element.FmtError(nivlo::msg::kPropUnexpected, {one_byte(after_attributes)}, at);
                in.hand_off_at(in.pos());
                element.Properties().LoadFromStream(stream);
                in.take_back();
                attributes_read = true;
                break;
            } else if (c == '/') {
                tag.local = token;
                if (tag.local.empty()) element.Error(nivlo::msg::kElemNoName, at);
                state = kAfterSlash;
            } else if (c == ':') {
                tag.prefix = token;
                token.clear();
            } else if (c == '>') {
                tag.local = token;
                // A tag without a name would be written back as nothing, losing its content.
                if (tag.local.empty()) element.Error(nivlo::msg::kElemNoName, at);
                tag.complete = true;
                tag.has_content = true;
            } else {
                token.push_back(static_cast<char>(c));
                state = kNoNameYet + 1;
            }
        }
    }
    in.finish();
}

[[gnu::noinline]] bool end_tag_matches(const StartTag& tag, std::string_view found) {
    const std::string_view prefix = tag.prefix, local = tag.local;
    if (prefix.empty()) return nivlo::equal_ignoring_ascii_case(local, found);
    // Compared piece by piece, as "prefix:local", without building that string.
    return found.size() == prefix.size() + 1 + local.size() && found[prefix.size()] == ':' &&
           nivlo::equal_ignoring_ascii_case(prefix, found.substr(0, prefix.size())) &&
           nivlo::equal_ignoring_ascii_case(local, found.substr(prefix.size() + 1));
}

[[gnu::noinline, gnu::cold]] void bad_end_tag(const TOrqSimpleXMLElemClassic& element, const StartTag& tag,
                                              std::string_view found, std::int64_t end_offset) {
    std::string expected = tag.prefix.empty() ? tag.local.str() : tag.prefix.str() + ":" + tag.local.str();
    element.FmtError(nivlo::msg::kElemBadEndTag, {expected, found}, end_offset);
}

// Gives the element what was read, and tells the document.
[[gnu::noinline]] void finish_element(TOrqSimpleXMLElemClassic& element, const StartTag& tag,
                                      nivlo::CompactString&& value, TOrqSimpleXML* document) {
    element.SetName(tag.local);
    element.SetValue(std::move(value));
    element.SetNameSpace(tag.prefix);
    if (document != nullptr) {
        document->DoTagParsed(tag.local);
        document->DoValueParsed(tag.local, element.Value());
    }
}

// After the content: the end tag must match, and an element that holds only text keeps it as its
// value. Out of line, as the reader's frame stays on the stack while the content is read.
[[gnu::noinline]] void finish_content(TOrqSimpleXMLElemClassic& element, const StartTag& tag,
                                      PendingChildren& children, const std::string& found,
                                      std::int64_t end_offset, TOrqSimpleXML* document) {
    if (!end_tag_matches(tag, found)) bad_end_tag(element, tag, found, end_offset);
    nivlo::CompactString value;
    // The reader made every waiting child itself, so its exact type tells the text node apart: a
    // type check costs a few instructions where a cast through the hierarchy costs a hundred.
    TOrqSimpleXMLElem* only = children.count() == 1 ? children.first() : nullptr;
    if (only != nullptr && typeid(*only) == typeid(TOrqSimpleXMLElemText)) {
        value = only->take_value();
        children.discard();
    } else if (children.count() > 0) {
        children.settle(element.Items());
    }
    finish_element(element, tag, std::move(value), document);
}

// The list a load fills: a list that someone may hold stays; otherwise a list is made only for an
// element that has children (most hold text alone, and a list object per element costs memory).
TOrqSimpleXMLElems* list_to_fill(TOrqSimpleXMLElemClassic& element) {
    TOrqSimpleXMLElems* items = element.items_if_any();
    if (items != nullptr) items->Clear();
    return items;
}

// Reads the content and the end tag, then finishes the element.
void read_content(TOrqSimpleXMLElemClassic& element, nivlo::Stream& stream, TOrqSimpleXML* document,
                  const StartTag& tag) {
    std::int64_t end_offset = -1;
    PendingChildren children(&element, list_to_fill(element));
    scan_to_end_tag(children, stream, document, end_offset);
    finish_content(element, tag, children, t_end_name, end_offset, document);
}

// The same for the root of a large input, whose children two threads may read.
[[gnu::noinline]] void read_root_content(TOrqSimpleXMLElemClassic& element, nivlo::Stream& stream,
                                         TOrqSimpleXML* document, std::string_view split_input,
                                         const StartTag& tag) {
    std::int64_t end_offset = -1;
    PendingChildren children(&element, list_to_fill(element));
    const std::string found = scan_root_children(children, stream, end_offset, split_input);
    finish_content(element, tag, children, found, end_offset, document);
}

} // namespace

bool nivlo::load_element(TOrqSimpleXMLElemClassic& element, Stream& stream, TOrqSimpleXML* document,
                         std::string_view split_input) {
    DepthGuard depth(t_load_depth, element, stream.position());
    StartTag tag;
    read_start_tag(element, stream, document, tag);
    if (tag.has_content && split_input.empty())
        read_content(element, stream, document, tag);
    else if (tag.has_content)
        read_root_content(element, stream, document, split_input, tag);
    else
        finish_element(element, tag, nivlo::CompactString(), document);
    return tag.complete;
}

// Readers and writers entered from outside a load or save move to the large stack first, so a
// caller using a single node directly gets the same depth guarantee as the document. That move is
// kept out of line so that the nested calls, which recurse through here once per level, pass
// straight on to the reader without a frame of their own.
namespace {
[[gnu::noinline]] void load_on_deep_stack(TOrqSimpleXMLElemClassic& element, nivlo::Stream& stream,
                                          TOrqSimpleXML* document) {
    nivlo::run_with_deep_stack([&] { nivlo::load_element(element, stream, document); });
}
} // namespace

void TOrqSimpleXMLElemClassic::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    if (t_load_depth == 0)
        load_on_deep_stack(*this, Stream, Document);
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

// The helpers below keep the child scanner's frame small: it stays on the stack once per level.
[[gnu::noinline]] std::unique_ptr<TOrqSimpleXMLElem> make_child(ChildKind kind, TOrqSimpleXMLElem* owner) {
    switch (kind) {
    case ChildKind::element: return std::make_unique<TOrqSimpleXMLElemClassic>(owner);
    case ChildKind::comment: return std::make_unique<TOrqSimpleXMLElemComment>(owner);
    case ChildKind::cdata: return std::make_unique<TOrqSimpleXMLElemCData>(owner);
    case ChildKind::none: break;
    }
    return nullptr;
}

// A read-only stream over bytes held elsewhere, with the same positions as the stream they were
// read from: the second reader of a split works on it beside the first one's stream. Like that
// stream it can give back the pages behind its reading, from where it started.
class ViewStream final : public nivlo::Stream {
  public:
    ViewStream(std::string_view bytes, std::int64_t pos) : m_bytes(bytes), m_pos(pos), m_released(pos) {}
    void start_releasing() { m_forget_next = m_pos; }
    std::int64_t read(char* buf, std::int64_t count) override {
        std::string_view v = read_view(count);
        if (!v.empty()) std::memcpy(buf, v.data(), v.size());
        return static_cast<std::int64_t>(v.size());
    }
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    void seek(std::int64_t pos) override { m_pos = pos < 0 ? 0 : pos; }
    std::string_view read_view(std::int64_t max) override {
        if (m_pos < m_released)
            throw nivlo::StreamError(
                nivlo::msg::format_message(nivlo::msg::kStreamReleased, {std::to_string(m_pos)}));
        std::int64_t avail = size() - m_pos;
        if (max <= 0 || avail <= 0) return {};
        std::int64_t n = max < avail ? max : avail;
        std::string_view v = m_bytes.substr(static_cast<std::size_t>(m_pos), static_cast<std::size_t>(n));
        m_pos += n;
        return v;
    }
    // The end of the bytes given back (its start position when none were).
    std::int64_t released() const { return m_released; }
    // Gives back the pages that hold bytes before pos, however far the reading went: the unit
    // in which pos lies too, since no one reads its bytes again.
    void release_through(std::int64_t pos) {
        const auto end = static_cast<std::int64_t>(m_bytes.size());
        m_released =
            nivlo::release_pages(m_bytes.data(), m_released, std::min(pos + nivlo::kReleaseUnit - 1, end));
    }

  private:
    void forget_up_to(std::int64_t pos) override {
        if (pos > m_pos) pos = m_pos;
        m_released = nivlo::release_pages(m_bytes.data(), m_released, pos);
        m_forget_next = pos + nivlo::kReleaseStep;
    }

    std::string_view m_bytes;
    std::int64_t m_pos;
    std::int64_t m_released;
};

// The root's content of a large input is read by two threads. Once the first reader has read
// a run of root children of one name (records, rows, items), the rest of the input is cut into
// parts at points that look like the boundary between two of them (the end of one such child,
// white space, and a start tag with that name). A second reader takes the parts from the last
// one backwards, reading each as the root's scanner would from its point up to the next. The
// first reader goes on from the start as always and takes the parts in front of it for itself,
// so the two meet wherever their speeds make them meet: a thread slowed down by the system
// leaves more of the work to the other one. When the first reader's scanner stands between two
// of the root's children exactly at the point of a part the second reader took, and each of
// those parts ended exactly at the next point, the second reader did what the first would have
// done itself from there, and the first takes those parts' children, end tag and position. When
// it passes such a point anywhere else (the look-alike was inside a comment, or a child spans
// it), or a part did not end at its point or met an error, that work is dropped and the first
// reads on alone. Either way the outcome is the one a single reader gets.
//
// The second reader gives back the input's pages behind it in a part, as the first one does,
// once it has read a run of children at its level there: a point inside something larger seldom
// shows that. Once it has given pages back, the first cannot read on alone past its points, and
// the load starts over from the file with one reader (SplitRestart).
class Split;

// The split the scanners of this thread report to, if any.
thread_local Split* t_split = nullptr;

class Split {
  public:
    Split(std::string_view input, TOrqSimpleXMLElem* owner, bool release)
        : m_input(input), m_owner(owner), m_release(release), m_level(t_load_depth) {}
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;
    ~Split() { stop(); }

    // Called by every scanner of the thread between children at pos; true when it stops there.
    // Out of line: the element reader recurses once per level, and this must not widen its frames.
    [[gnu::noinline]] bool stops_at(std::int64_t pos, PendingChildren& children) {
        if (m_leader != nullptr) return follower_stops(pos, children);
        if (t_load_depth != m_level || m_off) return false;
        if (m_points.empty()) {
            if (settled_run(children)) start(pos);
            return false;
        }
        while (m_next < m_points.size() && pos >= m_points[m_next]) {
            if (claim_front(m_next)) {
                ++m_next;
                continue;
            }
            if (pos == m_points[m_next]) {
                m_landed = true;
                return true;
            }
            // Passed the point of a part the second reader took: it started inside something else.
            stop();
            if (released_any()) throw nivlo::SplitRestart{};
            m_off = true;
            return false;
        }
        return false;
    }

    // After the first reader stopped at a point: the children of the second reader's parts join
    // the first's, and the stream stands where the last part stopped. False when the first must
    // read on alone.
    bool take_over(PendingChildren& children, nivlo::Stream& stream, std::string& found,
                   std::int64_t& end_offset) {
        std::exception_ptr error = m_beside->wait();
        bool whole = !error;
        for (std::size_t s = m_next; whole && s < m_parts.size(); ++s)
            whole = m_parts[s].complete;
        if (!whole) {
            if (released_any()) throw nivlo::SplitRestart{};
            return false;
        }
        for (std::size_t s = m_next; s < m_parts.size(); ++s) {
            for (auto& node : m_parts[s].nodes)
                children.add(std::move(node));
            m_parts[s].nodes.clear();
        }
        Part& last = m_parts.back();
        stream.seek(last.final);
        // What lies between the parts and behind the first reader's own reading is not needed
        // again either.
        stream.forget_before(last.final);
        found = std::move(last.found);
        end_offset = last.end_offset;
        return true;
    }

    bool stopped_at_point() const { return m_landed; }

    // When the first reader did not stop at a point: whether what it read may be wrong.
    bool read_released_bytes() {
        stop();
        return released_any();
    }

  private:
    // What the second reader made of one part; the first reads it only after waiting for it.
    struct Part {
        NodeList nodes;
        std::string found;
        std::int64_t end_offset = -1;
        std::int64_t final = 0;
        std::int64_t released_to = 0;
        // Read without error, and up to exactly the next point (the last part: to its end).
        bool complete = false;
    };

    // The second reader's, for one part: it stops at stop_at, the next part's point.
    Split(Split& leader, ViewStream& view, std::int64_t stop_at)
        : m_level(leader.m_level), m_leader(&leader), m_view(&view), m_stop_at(stop_at) {}

    // Children in a row with one element name before the split is tried.
    static constexpr int kRun = 8;
    // How far past its share a part's point is looked for before the part is merged into the one
    // in front of it.
    static constexpr std::size_t kSearch = 1024 * 1024;

    // Follows the child just read: true once kRun children in a row had the same name.
    bool settled_run(PendingChildren& children) {
        auto* element =
            children.count() > 0 ? dynamic_cast<TOrqSimpleXMLElemClassic*>(children.last()) : nullptr;
        if (element == nullptr || element->Name().empty()) {
            m_run = 0;
            return false;
        }
        std::string name(element->NameSpace());
        if (!name.empty()) name.push_back(':');
        name.append(element->Name());
        if (m_run == 0 || name != m_name) {
            m_name = std::move(name);
            m_run = 0;
        }
        return ++m_run >= kRun;
    }

    bool follower_stops(std::int64_t pos, PendingChildren& children) {
        if (m_leader->m_stop.load(std::memory_order_relaxed)) return true;
        if (pos >= m_stop_at) {
            // Only the root's scanner standing at the point ends the part as the first reader would.
            m_landed = pos == m_stop_at && t_load_depth == m_level;
            return true;
        }
        if (!m_releasing && m_leader->m_release && t_load_depth == m_level && settled_run(children)) {
            m_releasing = true;
            m_view->start_releasing();
        }
        return false;
    }

    // The first reader takes part s when it reaches its point; the second takes the last part
    // no one has taken. Each part is read by one of them only.
    bool claim_front(std::size_t s) {
        std::lock_guard<std::mutex> lock(m_claims);
        if (static_cast<std::int64_t>(s) > m_back) return false;
        m_front = static_cast<std::int64_t>(s) + 1;
        return true;
    }
    bool claim_back(std::size_t& s) {
        std::lock_guard<std::mutex> lock(m_claims);
        if (m_back < m_front) return false;
        s = static_cast<std::size_t>(m_back--);
        return true;
    }

    void stop() {
        m_stop.store(true, std::memory_order_relaxed);
        if (m_beside) m_beside->wait();
    }

    // Only once the second reader has stopped.
    bool released_any() const {
        for (std::size_t s = 0; s < m_parts.size(); ++s)
            if (m_parts[s].released_to > m_points[s]) return true;
        return false;
    }

    // Whether the bytes before lt end a child named m_name: "</name>" or "/>", then white space.
    bool ends_a_child(std::size_t lt) const {
        const std::string_view input = m_input;
        std::size_t end = lt;
        while (end > 0 && nivlo::is_white(static_cast<unsigned char>(input[end - 1])))
            --end;
        const std::string_view before = input.substr(0, end);
        if (before.ends_with("/>")) return true;
        const std::string close = "</" + m_name + ">";
        return before.ends_with(close);
    }

    // The first look-alike boundary from `from` on, within kSearch; -1 when there is none.
    std::int64_t find_point(const std::string& open, std::size_t from) const {
        const std::string_view input = m_input;
        const std::string_view window = input.substr(0, std::min(input.size(), from + kSearch));
        for (;;) {
            std::size_t lt = window.find(open, from);
            if (lt == std::string_view::npos || lt + open.size() >= input.size()) return -1;
            const auto next = static_cast<unsigned char>(input[lt + open.size()]);
            if ((nivlo::is_white(next) || next == '>' || next == '/') && ends_a_child(lt))
                return static_cast<std::int64_t>(lt);
            from = lt + 1;
        }
    }

    // Chooses the points and starts the second reader on the last part.
    void start(std::int64_t pos) {
        const std::string open = "<" + m_name;
        const auto first = static_cast<std::size_t>(pos);
        const std::size_t rest = m_input.size() - first;
        const std::size_t parts = std::max<std::size_t>(nivlo::g_split_parts, 2);
        for (std::size_t s = 1; s < parts; ++s) {
            std::size_t from = first + rest / parts * s;
            if (!m_points.empty()) from = std::max(from, static_cast<std::size_t>(m_points.back()) + 1);
            std::int64_t at = find_point(open, from);
            if (at >= 0) m_points.push_back(at);
        }
        if (m_points.empty()) {
            m_off = true;
            return;
        }
        m_parts.resize(m_points.size());
        m_front = 0;
        // The last part is the second reader's from the start, so that it always has one.
        m_back = static_cast<std::int64_t>(m_points.size()) - 2;
        m_depth = t_load_depth;
        try {
            m_beside = std::make_unique<nivlo::WorkBeside>([this] { follow(); });
        } catch (const std::exception&) {
            // No second thread: one reader does it all.
            m_off = true;
        }
    }

    // Runs on the second thread: parts from the last one backwards, until the first reader has
    // taken the rest or a part cannot be used (the parts before it could not be either).
    void follow() {
        struct DepthScope {
            std::int64_t saved = t_load_depth;
            explicit DepthScope(std::int64_t depth) { t_load_depth = depth; }
            ~DepthScope() { t_load_depth = saved; }
        } depth(m_depth);
        std::size_t s = m_points.size() - 1;
        do {
            read_part(s);
            if (!m_parts[s].complete || m_stop.load(std::memory_order_relaxed)) return;
        } while (claim_back(s));
    }

    void read_part(std::size_t s) {
        Part& part = m_parts[s];
        ViewStream view(m_input, m_points[s]);
        struct Released {
            ViewStream& view;
            std::int64_t& to;
            ~Released() { to = view.released(); }
        } released{view, part.released_to};
        const bool last = s + 1 == m_points.size();
        Split follower(*this, view, last ? INT64_MAX : m_points[s + 1]);
        struct SplitScope {
            explicit SplitScope(Split* split) { t_split = split; }
            ~SplitScope() { t_split = nullptr; }
        } scope(&follower);
        PendingChildren children(m_owner, nullptr, true);
        try {
            part.found = scan_children(children, view, nullptr, part.end_offset);
        } catch (const std::exception&) {
            // The first reader meets the same error itself, at the offset one reader gives it.
            return;
        }
        if (m_stop.load(std::memory_order_relaxed) || (!last && !follower.m_landed)) return;
        // The part behind this one is read already (the second reader goes backwards), so the
        // pages across the point between the two go now.
        if (!last && follower.m_releasing) view.release_through(m_points[s + 1]);
        part.final = view.position();
        part.nodes = children.take_all();
        part.complete = true;
    }

    std::string_view m_input;
    TOrqSimpleXMLElem* m_owner = nullptr;
    bool m_release = false;
    // The nesting depth at which the root's children are read.
    std::int64_t m_level = 0;
    // A part reader's: its leader, its stream and where it stops.
    Split* m_leader = nullptr;
    ViewStream* m_view = nullptr;
    std::int64_t m_stop_at = INT64_MAX;
    bool m_releasing = false;
    std::atomic<bool> m_stop{false};
    // The name of the children in the current run, and its length.
    std::string m_name;
    int m_run = 0;
    // The first reader: stopped at a point of the second's; for a part reader: ended at stop_at.
    bool m_landed = false;
    // The split is off: no points, no thread, or the first reader passed a point of the second's.
    bool m_off = false;
    // The parts' points, in order, and the first point the first reader has not reached.
    std::vector<std::int64_t> m_points;
    std::size_t m_next = 0;
    // Parts [0, m_front) are the first reader's, (m_back, end) the second's.
    std::mutex m_claims;
    std::int64_t m_front = 0;
    std::int64_t m_back = -1;
    std::int64_t m_depth = 0;
    std::vector<Part> m_parts;
    std::unique_ptr<nivlo::WorkBeside> m_beside;
};

[[gnu::noinline]] void load_text_child(PendingChildren& children, nivlo::Stream& stream) {
    auto text = std::make_unique<TOrqSimpleXMLElemText>(children.owner());
    text->LoadFromStream(stream, nullptr);
    children.add(std::move(text));
}

// The markup that opens a child, while the scanner finds out what kind of child it is. Only its
// length and its first bytes are ever looked at, so only those are kept: no string per level.
class MarkupHead {
  public:
    void start() {
        m_head[0] = '<';
        m_size = 1;
    }
    void push(char c) { append(&c, 1); }
    void append(const char* bytes, std::size_t n) {
        if (m_size < sizeof m_head) std::memcpy(m_head + m_size, bytes, std::min(n, sizeof m_head - m_size));
        m_size += n;
    }
    std::size_t size() const { return m_size; }
    // Equal to a constant exactly when the whole markup is; every constant is shorter than this.
    std::string_view view() const { return {m_head, std::min(m_size, sizeof m_head)}; }

  private:
    char m_head[16];
    std::size_t m_size = 0;
};

// What the child scanner found next: where a child starts and what kind it is, or that it is done.
struct ScanStep {
    enum What { child, text, end_tag, stopped, input_ended } what;
    ChildKind kind = ChildKind::none;
    // Where the child starts.
    std::int64_t at = 0;
};

// Reads from in up to the next child, the end tag or the end of the input; an end tag's name goes
// to result. Called by next_step only, which keeps its working state off the recursing frames.
[[gnu::always_inline]] inline ScanStep scan_to_next(BlockReader& in, nivlo::Stream& stream,
                                                    PendingChildren& children, std::string& result,
                                                    std::int64_t& end_offset) {
    constexpr int kBetween = 0, kMarkup = 1, kEndTag = 2;
    int state = kBetween;
    MarkupHead markup;
    // Only the text after the last colon but one survives as prefix: result is that prefix, ":"
    // and what follows it, and the text after the last colon starts at local_from.
    std::size_t local_from = 0;

    while (in.refill()) {
        while (in.has_byte()) {
            if (state == kBetween) {
                // Between children nothing read so far is needed again, here or by the readers
                // that started this one (they never go back behind a reader they handed on to).
                stream.forget_before(in.pos());
                // White space between children makes no node.
                in.skip(nivlo::skip_white(in.rest(), 0));
                if (!in.has_byte()) break;
                if (Split* split = t_split; split != nullptr && split->stops_at(in.pos(), children))
                    return {ScanStep::stopped};
            }
            if (state == kMarkup && markup.size() >= 2 && markup.view()[1] != '!') {
                // An element's markup: only "/", " ", ":" and ">" decide anything.
                std::size_t run = run_length(in.rest(), kMarkupStops);
                markup.append(in.rest().data(), run);
                in.skip(run);
                if (!in.has_byte()) break;
            } else if (state == kEndTag) {
                std::size_t run = run_length(in.rest(), kEndTagStops);
                result.append(in.rest().data(), run);
                in.skip(run);
                if (!in.has_byte()) break;
            }
            unsigned char c = in.next();
            if (state == kBetween) {
                if (c == '<') {
                    markup.start();
                    state = kMarkup;
                    continue;
                }
                return {ScanStep::text, ChildKind::none, in.pos() - 1};
            }
            if (state == kMarkup) {
                // Compared as views: the length decides most comparisons before any byte does.
                const std::string_view seen = markup.view();
                if (c == '/' && seen == "<") {
                    state = kEndTag;
                    continue;
                }
                ChildKind kind = ChildKind::none;
                if (c == '/' || c == ' ' || c == ':' || c == '>') {
                    markup.push(static_cast<char>(c));
                    kind = ChildKind::element;
                } else {
                    if (!(seen == "<![CDATA" && (c == '\t' || c == '\n' || c == '\r')))
                        markup.push(static_cast<char>(c));
                    const std::string_view now = markup.view();
                    if (now == "<![CDATA[")
                        kind = ChildKind::cdata;
                    else if (now == "<!--")
                        kind = ChildKind::comment;
                }
                if (kind == ChildKind::none) continue;
                return {ScanStep::child, kind, in.pos() - static_cast<std::int64_t>(markup.size())};
            }
            // In an end tag.
            if (c == ':') {
                result.erase(0, local_from);
                if (!result.empty()) result.push_back(':');
                local_from = result.size();
            } else if (c == '>') {
                end_offset = in.pos() - 1;
                return {ScanStep::end_tag};
            } else {
                result.push_back(static_cast<char>(c));
            }
        }
    }
    return {ScanStep::input_ended};
}

// One step of the child scanner, with a block reader of its own: a reader that hands on to a
// child takes its position back from the stream afterwards and starts a fresh block, so nothing
// of it needs to outlive the step. The stream is left at the child's first byte, or behind what
// the scanner consumed when it stops; an end tag's name is built in result.
[[gnu::always_inline]] inline ScanStep step_with(std::string& result, PendingChildren& children,
                                                 nivlo::Stream& stream, TOrqSimpleXML* document,
                                                 std::int64_t& end_offset) {
    BlockReader in(stream, document);
    result.clear();
    const ScanStep step = scan_to_next(in, stream, children, result, end_offset);
    if (step.what == ScanStep::child || step.what == ScanStep::text) {
        in.hand_off_at(step.at);
        return step;
    }
    if (step.what == ScanStep::input_ended) {
        end_offset = in.pos();
        // An end tag cut off by the end of the input names nothing.
        result.clear();
    }
    in.finish();
    return step;
}

// The reader given a document reports progress between blocks, and a progress handler may start
// another read on this thread, whose scanners use t_end_name too: that reader builds the name
// apart. The readers of nested elements are given none.
[[gnu::noinline]] ScanStep reporting_step(PendingChildren& children, nivlo::Stream& stream,
                                          TOrqSimpleXML* document, std::int64_t& end_offset) {
    std::string apart;
    const ScanStep step = step_with(apart, children, stream, document, end_offset);
    if (step.what != ScanStep::child && step.what != ScanStep::text) t_end_name.swap(apart);
    return step;
}

[[gnu::noinline]] ScanStep next_step(PendingChildren& children, nivlo::Stream& stream,
                                     TOrqSimpleXML* document, std::int64_t& end_offset) {
    if (document != nullptr) return reporting_step(children, stream, document, end_offset);
    return step_with(t_end_name, children, stream, nullptr, end_offset);
}

void scan_to_end_tag(PendingChildren& children, nivlo::Stream& stream, TOrqSimpleXML* document,
                     std::int64_t& end_offset) {
    for (;;) {
        const ScanStep step = next_step(children, stream, document, end_offset);
        if (step.what == ScanStep::child) {
            std::unique_ptr<TOrqSimpleXMLElem> child = make_child(step.kind, children.owner());
            child->LoadFromStream(stream, nullptr);
            children.add(std::move(child));
        } else if (step.what == ScanStep::text) {
            load_text_child(children, stream);
        } else {
            return;
        }
    }
}

std::string scan_children(PendingChildren& children, nivlo::Stream& stream, TOrqSimpleXML* document,
                          std::int64_t& end_offset) {
    scan_to_end_tag(children, stream, document, end_offset);
    return t_end_name;
}

std::string scan_root_children(PendingChildren& children, nivlo::Stream& stream, std::int64_t& end_offset,
                               std::string_view split_input) {
    Split split(split_input, children.owner(), split_input.size() >= nivlo::kReleaseMinBytes);
    std::string found;
    try {
        struct SplitScope {
            explicit SplitScope(Split* split) { t_split = split; }
            ~SplitScope() { t_split = nullptr; }
        } scope(&split);
        found = scan_children(children, stream, nullptr, end_offset);
    } catch (const nivlo::SplitRestart&) {
        throw;
    } catch (...) {
        if (split.read_released_bytes()) throw nivlo::SplitRestart{};
        throw;
    }
    if (!split.stopped_at_point()) {
        // It read past the point, or stopped before it and left the rest to the trailing check.
        if (split.read_released_bytes()) throw nivlo::SplitRestart{};
        return found;
    }
    if (split.take_over(children, stream, found, end_offset)) {
        nivlo::g_splits_taken.fetch_add(1, std::memory_order_relaxed);
        return found;
    }
    return scan_children(children, stream, nullptr, end_offset);
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
// Out of line, like load_on_deep_stack.
[[gnu::noinline]] void save_on_deep_stack(TOrqSimpleXMLElemClassic& element, nivlo::Stream& stream,
                                          std::string_view prefix, TOrqSimpleXML* document) {
    nivlo::run_with_deep_stack([&] { save_element(element, stream, prefix, document); });
}
} // namespace

void TOrqSimpleXMLElemClassic::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    if (t_save_depth == 0)
        save_on_deep_stack(*this, Stream, IndentPrefix, Document);
    else
        save_element(*this, Stream, IndentPrefix, Document);
}

namespace {

// How an element's name is written: as the node holds it, or coded by the document's handler when
// the document codes values (then once per element, before anything of it is written).
struct WrittenName {
    TOrqSimpleXML* doc = nullptr;
    std::string coded;
};

// The writer recurses once per nesting level too: what it needs only before or after the
// children is handled out of line, so that its frame stays small.
[[gnu::noinline]] void prepare_name(const TOrqSimpleXMLElemClassic& element, WrittenName& name) {
    TOrqSimpleXML* doc = element.SimpleXML();
    // Without value coding the name and value are written from the node as they stand.
    if (doc != nullptr && doc->plain_values()) doc = nullptr;
    name.doc = doc;
    if (!element.Name().empty() && doc != nullptr) {
        name.coded = element.FullName();
        doc->DoEncodeValue(name.coded);
    }
}

void write_name(const TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream, const WrittenName& name) {
    if (name.doc != nullptr) {
        Stream.write_all(name.coded);
        return;
    }
    if (!element.NameSpace().empty()) {
        Stream.write_all(element.NameSpace());
        Stream.write_all(":");
    }
    Stream.write_all(element.Name());
}

// The prefix, "<", the name and the attributes.
void write_tag_start(TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream, std::string_view IndentPrefix,
                     const WrittenName& name) {
    Stream.write_all(IndentPrefix);
    Stream.write_all("<");
    write_name(element, Stream, name);
    if (TOrqSimpleXMLProps* props = element.properties_if_any()) props->SaveToStream(Stream);
}

void write_end_tag(const TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream, const WrittenName& name) {
    Stream.write_all("</");
    write_name(element, Stream, name);
    Stream.write_all(">");
    Stream.write_all(Stream.line_break());
}

// An element without children: one line, or nothing when it has no name.
[[gnu::noinline]] void save_leaf(TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream,
                                 std::string_view IndentPrefix, const WrittenName& name) {
    if (element.Name().empty()) return;
    write_tag_start(element, Stream, IndentPrefix, name);
    if (element.Value().empty()) {
        Stream.write_all("/>");
        Stream.write_all(Stream.line_break());
        return;
    }
    Stream.write_all(">");
    if (name.doc != nullptr) {
        std::string w(element.Value());
        name.doc->DoEncodeValue(w);
        Stream.write_all(w);
    } else {
        Stream.write_all(element.Value());
    }
    write_end_tag(element, Stream, name);
}

[[gnu::noinline]] void save_start_line(TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream,
                                       std::string_view IndentPrefix, const WrittenName& name) {
    write_tag_start(element, Stream, IndentPrefix, name);
    Stream.write_all(">");
    Stream.write_all(Stream.line_break());
}

[[gnu::noinline]] void save_end_line(const TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream,
                                     std::string_view IndentPrefix, const WrittenName& name) {
    Stream.write_all(IndentPrefix);
    write_end_tag(element, Stream, name);
}

[[gnu::noinline]] std::string_view children_prefix(const TOrqSimpleXMLElemClassic& element,
                                                   std::string_view IndentPrefix) {
    TOrqSimpleXML* owner = element.SimpleXML();
    if (owner != nullptr && owner->Options().contains(sxoAutoIndent))
        return t_prefixes.child_prefix(IndentPrefix, owner->IndentString());
    return IndentPrefix;
}

void save_element(TOrqSimpleXMLElemClassic& element, nivlo::Stream& Stream, std::string_view IndentPrefix,
                  TOrqSimpleXML* Document) {
    DepthGuard depth(t_save_depth, element, -1);
    struct LadderReset {
        ~LadderReset() {
            if (t_save_depth == 1) t_prefixes.clear();
        }
    } ladder_reset;
    WrittenName name;
    prepare_name(element, name);
    TOrqSimpleXMLElems* items = element.items_if_any();
    if (items == nullptr || items->Count() == 0) {
        save_leaf(element, Stream, IndentPrefix, name);
    } else {
        const bool named = !element.Name().empty();
        if (named) save_start_line(element, Stream, IndentPrefix, name);
        items->SaveToStream(Stream, children_prefix(element, IndentPrefix), Document);
        if (named) save_end_line(element, Stream, IndentPrefix, name);
    }
    if (Document != nullptr) Document->DoSaveProgress();
}

} // namespace
