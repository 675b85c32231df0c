// The node tree: nodes, child lists, attribute lists and attributes.
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "case_compare.h"
#include "messages.h"
#include "orq_simple_xml.h"
#include "write/writer.h"

namespace {

// Marked noreturn so that callers can use the index straight after their range check, without a
// return of their own.
[[noreturn]] void index_out_of_bounds(std::int64_t index) {
    throw nivlo::ListIndexError(nivlo::msg::format_message(nivlo::msg::kListIndex, {std::to_string(index)}));
}

// Facts of a few nodes, by node: a node marks that it has an entry, so that all others never
// look. Nodes of one tree may be made and destroyed on different threads, hence the lock.
class Aside {
  public:
    // A second put for the same node replaces the first value, so a node has at most one entry in
    // each table.
    void put(const void* node, std::uintptr_t value) {
        std::lock_guard<std::mutex> lock(m_busy);
        m_values[node] = value;
    }
    // Gives 0 for a node without an entry, so 0 is no use as a stored value: the callers drop the
    // entry instead of storing a zero count or a null list.
    std::uintptr_t get(const void* node) const {
        std::lock_guard<std::mutex> lock(m_busy);
        const auto found = m_values.find(node);
        return found != m_values.end() ? found->second : 0;
    }
    // Dropping a node that has no entry does nothing. It is noexcept because destructors call it.
    void drop(const void* node) noexcept {
        std::lock_guard<std::mutex> lock(m_busy);
        m_values.erase(node);
    }

  private:
    mutable std::mutex m_busy;
    std::unordered_map<const void*, std::uintptr_t> m_values;
};

// Never destroyed: nodes may still be destroyed during static destruction.
Aside& lists_elsewhere() {
    static Aside* table = new Aside();
    return *table;
}
// A table apart from the one above: both are keyed by the node's address, and one node may need an
// entry in each.
Aside& empty_lines_aside() {
    static Aside* table = new Aside();
    return *table;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLElem::TOrqSimpleXMLElem(TOrqSimpleXMLElem* owner)
    : m_parent(owner), m_reached_document(owner ? owner->m_reached_document : nullptr) {}

// Takes the node apart in a fixed order: contents first, then the pair that points to the two
// lists, then the lists, and last the entries kept aside. The list pointers are fetched before
// m_lists is zeroed, since they can only be worked out from it.
TOrqSimpleXMLElem::~TOrqSimpleXMLElem() {
    m_parent = nullptr;
    TOrqSimpleXMLElem::Clear();
    TOrqSimpleXMLElems* items = items_if_any();
    TOrqSimpleXMLProps* properties = properties_if_any();
    if ((m_lists & kListTags) == kBothLists) delete both_lists();
    m_lists = 0;
    delete items;
    delete properties;
    // Entries are keyed by address, and the pool gives a freed address to a later node, so they
    // must go with this node. The marks spare other nodes the lock.
    if (m_namespace.mark(kListedElsewhere)) lists_elsewhere().drop(this);
    if (m_namespace.mark(kEmptyLinesAside)) empty_lines_aside().drop(this);
}

std::uint32_t TOrqSimpleXMLElem::empty_lines_kept_aside() const {
    return static_cast<std::uint32_t>(empty_lines_aside().get(this));
}

// Stores a count other than zero in the side table, or removes the entry when the count is zero.
// The mark is set only after put has succeeded, so a failed insertion leaves no mark without an
// entry; a node without the mark skips the lock when given zero.
void TOrqSimpleXMLElem::keep_empty_lines_aside(std::uint32_t lines) {
    if (lines != 0) {
        empty_lines_aside().put(this, lines);
        m_namespace.set_mark(kEmptyLinesAside, true);
    } else if (m_namespace.mark(kEmptyLinesAside)) {
        empty_lines_aside().drop(this);
        m_namespace.set_mark(kEmptyLinesAside, false);
    }
}

TOrqSimpleXMLElems* TOrqSimpleXMLElem::listed_elsewhere() const {
    return reinterpret_cast<TOrqSimpleXMLElems*>(lists_elsewhere().get(this));
}

// Records which list holds this node. The usual case, the list of its own parent, costs one mark
// and no table entry; a different list goes into the side table, and nullptr leaves both marks
// off. An older table entry is dropped first, so that moving the node from one foreign list to
// another leaves nothing stale.
void TOrqSimpleXMLElem::set_listed_in(TOrqSimpleXMLElems* list) {
    if (m_namespace.mark(kListedElsewhere)) {
        lists_elsewhere().drop(this);
        m_namespace.set_mark(kListedElsewhere, false);
    }
    // items_if_any is used rather than Items, which would create a list for the parent just to
    // compare with it.
    const bool parents = list != nullptr && m_parent != nullptr && m_parent->items_if_any() == list;
    m_namespace.set_mark(kListedInParent, parents);
    if (list != nullptr && !parents) {
        lists_elsewhere().put(this, reinterpret_cast<std::uintptr_t>(list));
        m_namespace.set_mark(kListedElsewhere, true);
    }
}

// Empties the lists but keeps the list objects, so references got from Items or Properties stay
// valid.
void TOrqSimpleXMLElem::Clear() {
    if (TOrqSimpleXMLElems* items = items_if_any()) items->Clear();
    if (TOrqSimpleXMLProps* properties = properties_if_any()) properties->Clear();
}

// Packs the list pointers into the single word m_lists, whose tag bits say whether it points to
// the child list, the attribute list or a pair holding both. With a pair in place it is reused;
// otherwise the second list brings one into being. Nothing is freed here.
void TOrqSimpleXMLElem::hold_lists(TOrqSimpleXMLElems* items, TOrqSimpleXMLProps* properties) {
    if (items != nullptr && properties != nullptr) {
        // The pair is made before anything changes: a failure leaves the node as it was.
        BothLists* both = (m_lists & kListTags) == kBothLists ? both_lists() : new BothLists;
        both->items = items;
        both->properties = properties;
        // The tag is or-ed into the pointer's low bits, which works only while alignment keeps
        // those bits zero.
        m_lists = reinterpret_cast<std::uintptr_t>(both) | kBothLists;
    } else if (properties != nullptr) {
        m_lists = reinterpret_cast<std::uintptr_t>(properties) | kPropertiesOnly;
    } else {
        m_lists = reinterpret_cast<std::uintptr_t>(items) | kItemsOnly;
    }
}

// Renames the node and keeps list keys in step. An empty name is ignored. Both list calls must
// come before the assignment, as they read the old name from the node. For "a" becoming "b" in its
// parent's list, RenameItem keeps the key "b" aside, child_renaming sees that it equals the coming
// name and erases it, and the name alone then serves as key. In a list other than the parent's,
// the key stays "a".
void TOrqSimpleXMLElem::SetName(std::string_view name) {
    if (name.empty() || name == m_name) return;
    if (m_parent != nullptr && !m_name.empty()) m_parent->Items().RenameItem(this, name);
    if (TOrqSimpleXMLElems* list = listed_in()) list->child_renaming(this, name);
    m_name.assign(name);
}

// The child list is made at first use, so leaf nodes carry none; code that only looks should use
// items_if_any.
TOrqSimpleXMLElems& TOrqSimpleXMLElem::Items() {
    if (TOrqSimpleXMLElems* items = items_if_any()) return *items;
    auto made = std::make_unique<TOrqSimpleXMLElems>(this);
    // The unique_ptr lets go only after hold_lists has succeeded. If making the pair fails, the
    // new list is freed and the node is unchanged.
    hold_lists(made.get(), properties_if_any());
    return *made.release();
}

TOrqSimpleXMLProps& TOrqSimpleXMLElem::Properties() {
    if (TOrqSimpleXMLProps* properties = properties_if_any()) return *properties;
    auto made = std::make_unique<TOrqSimpleXMLProps>(this);
    hold_lists(items_if_any(), made.get());
    return *made.release();
}

// Answers from a pointer copied from the owner at construction, without walking up the parents.
TOrqSimpleXML* TOrqSimpleXMLElem::SimpleXML() const {
    return m_reached_document;
}

// Joins prefix and name with a colon: "x" and "item" give "x:item", while an empty prefix gives
// just "item".
std::string TOrqSimpleXMLElem::FullName() const {
    std::string_view prefix = NameSpace();
    if (prefix.empty()) return m_name.str();
    std::string full;
    full.reserve(prefix.size() + 1 + m_name.size());
    full.append(prefix).append(":").append(m_name.view());
    return full;
}

// Counts this node and everything below it, so a leaf gives 1 and a node with two leaves gives 3.
// A worklist replaces recursion, so a very deep tree does not exhaust the machine stack.
std::int64_t TOrqSimpleXMLElem::SubtreeCount() const {
    std::int64_t total = 0;
    std::vector<const TOrqSimpleXMLElem*> work{this};
    while (!work.empty()) {
        const TOrqSimpleXMLElem* node = work.back();
        work.pop_back();
        ++total;
        if (const TOrqSimpleXMLElems* items = node->items_if_any())
            for (std::int64_t i = 0; i < items->Count(); ++i)
                work.push_back(items->Item(i));
    }
    return total;
}

void TOrqSimpleXMLElem::Error(std::string_view message, std::int64_t offset) const {
    throw EOrqSimpleXMLError(std::string(message), offset);
}

void TOrqSimpleXMLElem::FmtError(std::string_view format, std::initializer_list<std::string_view> args,
                                 std::int64_t offset) const {
    throw EOrqSimpleXMLError(nivlo::msg::format_message(format, args), offset);
}

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLElems::~TOrqSimpleXMLElems() {
    m_parent = nullptr;
    TOrqSimpleXMLElems::Clear();
}

void TOrqSimpleXMLElems::Clear() {
    // Kept keys refer to nodes by address and must not outlive them.
    m_kept_keys.reset();
    // Children without children of their own are destroyed in place; only deeper subtrees
    // need the worklist that keeps destruction off the machine stack.
    for (TOrqSimpleXMLElem* child : m_nodes) {
        TOrqSimpleXMLElems* grandchildren = child->items_if_any();
        if (grandchildren != nullptr && grandchildren->Count() > 0) {
            // Destroyed without recursing once per level: each node's children move to the
            // worklist (one array of plain pointers, whatever the number of lists) before the
            // node itself goes, so a chain a million deep needs no machine stack. The worklist
            // owns what it holds; its last entry goes first, so that children go in order.
            std::vector<TOrqSimpleXMLElem*> work;
            // This moves the whole list, including leaf children the loop has already passed, so
            // returning after the worklist runs dry leaves nothing behind.
            take_children_into(work);
            while (!work.empty()) {
                TOrqSimpleXMLElem* node = work.back();
                work.pop_back();
                // The order for children A and B, where A has A1 and A2: the worklist starts as B,
                // A; A is taken and its children go on top, giving B, A2, A1; then A1, A2 and B
                // follow.
                if (TOrqSimpleXMLElems* items = node->items_if_any()) items->take_children_into(work);
                delete node;
            }
            return;
        }
    }
    m_nodes.clear();
}

void TOrqSimpleXMLElems::take_children_into(std::vector<TOrqSimpleXMLElem*>& work) {
    if (m_nodes.empty()) return;
    m_kept_keys.reset();
    // The children are destroyed right after: the marks of the list they were in are left as
    // they are, and their destructors drop whatever was kept aside for them.
    work.insert(work.end(), m_nodes.rbegin(), m_nodes.rend());
    // From here the worklist owns the nodes; the list drops its pointers without destroying
    // anything.
    m_nodes.forget_entries();
}

// Hands all children to the caller in order and leaves the list empty. Their list marks are
// cleared, so that a later rename does not reach back into this list.
std::vector<std::unique_ptr<TOrqSimpleXMLElem>> TOrqSimpleXMLElems::take_children() {
    m_kept_keys.reset();
    std::vector<std::unique_ptr<TOrqSimpleXMLElem>> out;
    // Room is made before the loop, so emplace_back cannot fail halfway with some children owned
    // by both arrays.
    out.reserve(m_nodes.size());
    for (TOrqSimpleXMLElem* child : m_nodes) {
        child->set_listed_in(nullptr);
        out.emplace_back(child);
    }
    m_nodes.forget_entries();
    return out;
}

// The two ends differ: with three children, Item(3) gives nullptr but Item(-1) raises
// ListIndexError. A list that has no storage yet gives nullptr for any index, negative ones
// included.
TOrqSimpleXMLElem* TOrqSimpleXMLElems::Item(std::int64_t index) const {
    if (m_nodes.capacity() == 0 || index >= Count()) return nullptr;
    if (index < 0) index_out_of_bounds(index);
    return m_nodes[static_cast<std::size_t>(index)];
}

// The key is the node's name unless a differing one was kept aside. Both ends are checked here, so
// an index equal to the count raises, unlike in Item.
std::string_view TOrqSimpleXMLElems::key(std::int64_t index) const {
    if (index < 0 || index >= Count()) index_out_of_bounds(index);
    const TOrqSimpleXMLElem* node = m_nodes[static_cast<std::size_t>(index)];
    if (m_kept_keys)
        for (const KeptKey& k : *m_kept_keys)
            if (k.node == node) return k.key;
    return node->Name();
}

void TOrqSimpleXMLElems::add_node(std::unique_ptr<TOrqSimpleXMLElem> node) {
    // Done before the move, which leaves node empty.
    node->set_listed_in(this);
    m_nodes.push_back(std::move(node));
}

// Takes over the nodes from index from to the end and leaves earlier ones with the caller: with
// five nodes and from at 2, three move. If from is at or past the end, nothing happens.
void TOrqSimpleXMLElems::adopt(nivlo::OwnedArray<TOrqSimpleXMLElem>& nodes, std::size_t from) {
    const std::size_t count = nodes.size() > from ? nodes.size() - from : 0;
    if (count == 0) return;
    // Children made for this list's own element, as the tree builder makes them, only need the
    // mark that says so.
    const bool parents_own = m_parent != nullptr && m_parent->items_if_any() == this;
    // A node that still has a side-table entry must take the slower set_listed_in, which drops
    // that entry; setting the mark alone would leave the node claiming two lists.
    auto listed = [&](TOrqSimpleXMLElem* node) {
        if (parents_own && node->m_parent == m_parent &&
            !node->m_namespace.mark(TOrqSimpleXMLElem::kListedElsewhere))
            node->m_namespace.set_mark(TOrqSimpleXMLElem::kListedInParent, true);
        else
            node->set_listed_in(this);
    };
    // With no storage here and every node wanted, the arrays change places and no pointer is
    // copied.
    if (from == 0 && m_nodes.capacity() == 0) {
        m_nodes.swap(nodes);
        for (TOrqSimpleXMLElem* node : m_nodes)
            listed(node);
        return;
    }
    m_nodes.reserve(m_nodes.size() + count);
    for (std::size_t i = from; i < from + count; ++i) {
        TOrqSimpleXMLElem* node = nodes[i];
        listed(node);
        // Room was made above, so this cannot fail and leave the node owned twice.
        m_nodes.push_back(std::unique_ptr<TOrqSimpleXMLElem>(node));
    }
    // The caller's array forgets the moved pointers without destroying the nodes, which this list
    // now owns.
    nodes.forget_from(from);
}

// Compares addresses, not names, and takes time proportional to the list's length; -1 means the
// node is not in it.
std::int64_t TOrqSimpleXMLElems::index_of(const TOrqSimpleXMLElem* node) const {
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i] == node) return static_cast<std::int64_t>(i);
    return -1;
}

// Changes the key a node is listed under, not its name. A node that is not in this list is
// ignored, and an entry is made only when the key differs from the name, so most lists need no key
// storage.
void TOrqSimpleXMLElems::RenameItem(const TOrqSimpleXMLElem* node, std::string_view new_name) {
    if (m_nodes.empty() || index_of(node) < 0) return;
    if (m_kept_keys) {
        for (KeptKey& k : *m_kept_keys)
            if (k.node == node) {
                k.key.assign(new_name);
                return;
            }
    }
    if (node->Name() == new_name) return;
    if (!m_kept_keys) m_kept_keys = std::make_unique<std::vector<KeptKey>>();
    m_kept_keys->push_back(KeptKey{node, std::string(new_name)});
}

// Called just before a child's name changes, to keep its key as it was. With no entry yet, the old
// name is stored as the key; a later rename back to that name erases the entry again.
void TOrqSimpleXMLElems::child_renaming(const TOrqSimpleXMLElem* node, std::string_view new_name) {
    if (m_kept_keys) {
        for (auto it = m_kept_keys->begin(); it != m_kept_keys->end(); ++it)
            if (it->node == node) {
                // The key already says what the name is about to become: the name carries it again.
                if (it->key == new_name) m_kept_keys->erase(it);
                return;
            }
    }
    // The key so far was the old name; the new name does not reach the key.
    if (!m_kept_keys) m_kept_keys = std::make_unique<std::vector<KeptKey>>();
    m_kept_keys->push_back(KeptKey{node, std::string(node->Name())});
}

void TOrqSimpleXMLElems::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                      TOrqSimpleXML* Document) {
    for (TOrqSimpleXMLElem* child : m_nodes)
        child->SaveToStream(Stream, IndentPrefix, Document);
}

// ---------------------------------------------------------------------------------------------

TOrqSimpleXML* TOrqSimpleXMLProp::SimpleXML() const {
    // An attribute that is not in a list has no document; its value is then written without the
    // encoding event.
    if (Parent == nullptr) return nullptr;
    return Parent->SimpleXML();
}

namespace {

nivlo::WrittenName name_of(const TOrqSimpleXMLProp& prop) {
    return {prop.NameSpace.view(), prop.Name.view()};
}

} // namespace

std::string TOrqSimpleXMLProp::SaveToString() const {
    std::string out;
    TOrqSimpleXML* doc = SimpleXML();
    if (doc != nullptr && !doc->plain_values()) {
        // DoEncodeValue may change the string it is given, so it works on a copy and the attribute
        // keeps its own value.
        std::string value = Value.str();
        doc->DoEncodeValue(value);
        nivlo::layout::append_attribute(out, name_of(*this), value);
    } else {
        nivlo::layout::append_attribute(out, name_of(*this), Value);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLProps::~TOrqSimpleXMLProps() {
    m_parent = nullptr;
    TOrqSimpleXMLProps::Clear();
}

void TOrqSimpleXMLProps::Clear() {
    m_props.clear();
}

// Appends without looking for the same name, so duplicates can exist. The list owns the result;
// the returned pointer is good only while the attribute stays in it.
TOrqSimpleXMLProp* TOrqSimpleXMLProps::Add(std::string_view name, std::string_view value) {
    auto prop = std::make_unique<TOrqSimpleXMLProp>();
    prop->Name = name;
    prop->Value = value;
    prop->Parent = this;
    m_props.push_back(std::move(prop));
    return m_props.back();
}

// Stricter than the child list: once storage exists, an index equal to the count raises instead of
// giving nullptr. Without storage the answer is nullptr for any index.
TOrqSimpleXMLProp* TOrqSimpleXMLProps::Item(std::int64_t index) const {
    if (m_props.capacity() == 0) return nullptr;
    if (index < 0 || index >= Count()) index_out_of_bounds(index);
    return m_props[static_cast<std::size_t>(index)];
}

// Searches from the end, ignoring ASCII case, so with "id" followed by "ID" a search for "id"
// finds the second. With sxoAutoCreate a miss appends an attribute holding the default value, so a
// lookup can change the list.
TOrqSimpleXMLProp* TOrqSimpleXMLProps::ItemByName(std::string_view name, std::string_view default_value) {
    for (auto it = m_props.rbegin(); it != m_props.rend(); ++it)
        if (nivlo::equal_ignoring_ascii_case((*it)->Name, name)) return *it;
    TOrqSimpleXML* doc = SimpleXML();
    if (doc != nullptr && doc->Options().contains(sxoAutoCreate)) return Add(name, default_value);
    return nullptr;
}

// The default stands in only for a missing attribute; one that is present with an empty value
// gives the empty string. With sxoAutoCreate the default is also stored.
std::string TOrqSimpleXMLProps::ValueByName(std::string_view name, std::string_view default_value) {
    TOrqSimpleXMLProp* prop = ItemByName(name, default_value);
    return prop ? prop->Value.str() : std::string(default_value);
}

TOrqSimpleXML* TOrqSimpleXMLProps::SimpleXML() const {
    return m_parent ? m_parent->SimpleXML() : nullptr;
}

void TOrqSimpleXMLProps::SaveToStream(nivlo::Stream& Stream) {
    if (m_props.empty()) return;
    TOrqSimpleXML* doc = SimpleXML();
    // Without a document, or with plain values, no encoding event is needed and the pieces go out
    // directly; otherwise SaveToString runs the event for each value.
    if (doc == nullptr || doc->plain_values()) {
        // Straight into the stream's buffer: most pieces are a few bytes long.
        for (const TOrqSimpleXMLProp* prop : m_props)
            nivlo::layout::attribute(Stream, name_of(*prop), prop->Value);
        return;
    }
    // One buffer that keeps its capacity from element to element.
    static thread_local std::string t_text;
    t_text.clear();
    for (const TOrqSimpleXMLProp* prop : m_props)
        t_text += prop->SaveToString();
    Stream.write_all(t_text);
}

void TOrqSimpleXMLProps::Error(std::string_view message, std::int64_t offset) const {
    throw EOrqSimpleXMLError(std::string(message), offset);
}

void TOrqSimpleXMLProps::FmtError(std::string_view format, std::initializer_list<std::string_view> args,
                                  std::int64_t offset) const {
    throw EOrqSimpleXMLError(nivlo::msg::format_message(format, args), offset);
}

// ---------------------------------------------------------------------------------------------
// The prolog list and the declaration node.

TOrqSimpleXMLElemHeader::TOrqSimpleXMLElemHeader(TOrqSimpleXMLElem* owner)
    : TOrqSimpleXMLElem(owner), Standalone(false), Encoding(nivlo::layout::kDefaultEncoding),
      Version(nivlo::layout::kDefaultVersion) {}

TOrqSimpleXMLElemsProlog::~TOrqSimpleXMLElemsProlog() {
    Clear();
}

void TOrqSimpleXMLElemsProlog::Clear() {
    m_list.clear();
}

TOrqSimpleXMLElem* TOrqSimpleXMLElemsProlog::add(std::unique_ptr<TOrqSimpleXMLElem> node) {
    // Copied before node is handed over: within a single call the move could come first and leave
    // no node to ask. The list keeps this copy, so a later rename does not alter the key.
    std::string key(node->Name());
    return m_list.append(key, std::move(node));
}

// Finds the declaration node. An entirely empty prolog gets a new one with the default version and
// encoding, but a prolog that holds only, say, a comment gives nullptr, so callers must check the
// result.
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

void TOrqSimpleXMLElemsProlog::Error(std::string_view message, std::int64_t offset) const {
    throw EOrqSimpleXMLError(std::string(message), offset);
}

// The pools hand out slots aligned to 8 bytes.
static_assert(alignof(TOrqSimpleXMLElemClassic) <= 8 && alignof(TOrqSimpleXMLProp) <= 8 &&
              alignof(TOrqSimpleXMLElems) <= 8 && alignof(TOrqSimpleXMLProps) <= 8);
