// The XML document library: the one header its users include.
//
// Every string is a sequence of 8-bit bytes; nothing here decodes or converts a character set,
// so UTF-8 and Shift-JIS pass through untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "perf/compact_string.h"
#include "errors.h"
#include "name_list.h"
#include "perf/node_pool.h"
#include "perf/owned_array.h"
#include "read/limits.h"
#include "read/progress.h"
#include "stream.h"
#include "write/kept_layout.h"

class TOrqSimpleXML;
class TOrqSimpleXMLElems;
class TOrqSimpleXMLProps;
class TOrqSimpleXMLProp;
class TOrqSimpleXMLElemsProlog;
class TOrqSimpleXMLElemHeader;

// ---------------------------------------------------------------------------------------------
// Value and entity encoding.

// The five entities, and &#xHH; for every byte from 128 to 255.
std::string EscapeValue(std::string_view text);
// Decodes the five entities (any ASCII case) and numeric references of 1 to 255, in place.
void UnescapeValue(std::string& text);
// The five entities only.
std::string EscapeMarkup(std::string_view text);
// Decodes the five entities only; numeric references pass unchanged.
std::string UnescapeMarkup(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Options, events.

enum TOrqSimpleXMLOption : std::uint8_t {
    sxoAutoCreate = 0,
    sxoAutoIndent = 1,
    sxoAutoEncodeValue = 2,
    sxoAutoEncodeEntity = 3,
};

// A set of options held in one byte; bit n is the option of value n.
class TOrqSimpleXMLOptions {
  public:
    constexpr TOrqSimpleXMLOptions() = default;
    constexpr TOrqSimpleXMLOptions(std::initializer_list<TOrqSimpleXMLOption> options) {
        for (auto o : options)
            m_bits = static_cast<std::uint8_t>(m_bits | (1u << o));
    }
    static constexpr TOrqSimpleXMLOptions from_byte(std::uint8_t bits) {
        TOrqSimpleXMLOptions o;
        o.m_bits = static_cast<std::uint8_t>(bits & 0x0F);
        return o;
    }
    constexpr std::uint8_t byte() const { return m_bits; }
    constexpr bool contains(TOrqSimpleXMLOption o) const { return (m_bits >> o) & 1u; }
    constexpr void include(TOrqSimpleXMLOption o) { m_bits = static_cast<std::uint8_t>(m_bits | (1u << o)); }
    constexpr void exclude(TOrqSimpleXMLOption o) { m_bits = static_cast<std::uint8_t>(m_bits & ~(1u << o)); }
    friend constexpr bool operator==(TOrqSimpleXMLOptions, TOrqSimpleXMLOptions) = default;

  private:
    std::uint8_t m_bits = 0;
};

using TOrqOnSimpleXMLParsed = std::function<void(TOrqSimpleXML* Sender, const std::string& Name)>;
using TOrqOnValueParsed =
    std::function<void(TOrqSimpleXML* Sender, const std::string& Name, const std::string& Value)>;
using TOrqOnSimpleProgress =
    std::function<void(TOrqSimpleXML* Sender, std::int32_t Position, std::int32_t Total)>;
using TOrqSimpleXMLEncodeEvent = std::function<void(TOrqSimpleXML* Sender, std::string& Value)>;
using TOrqSimpleXMLEncodeStreamEvent =
    std::function<void(TOrqSimpleXML* Sender, nivlo::Stream& InStream, nivlo::Stream& OutStream)>;

// ---------------------------------------------------------------------------------------------
// The node tree.

// Base of every node kind.
class TOrqSimpleXMLElem : public nivlo::Pooled {
  public:
    // An empty node whose Parent is owner; it is not put into the owner's child list.
    explicit TOrqSimpleXMLElem(TOrqSimpleXMLElem* owner);
    TOrqSimpleXMLElem(const TOrqSimpleXMLElem&) = delete;
    TOrqSimpleXMLElem& operator=(const TOrqSimpleXMLElem&) = delete;
    virtual ~TOrqSimpleXMLElem();

    // Empties the child and attribute lists (destroying their entries); keeps the lists and fields.
    virtual void Clear();
    // Reads the node from the stream's position and leaves the stream just behind what it consumed.
    virtual void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) = 0;
    // Writes the node, IndentPrefix in front of each line it begins.
    virtual void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                              TOrqSimpleXML* Document) = 0;

    // Names and values are byte strings held by the node; a view stays valid until they change.
    std::string_view Name() const { return m_name; }
    // Ignores an empty or unchanged name; renames the entry in the parent's child list.
    void SetName(std::string_view name);
    // Names a node that has no name yet and is in no list (as the tree builder makes them):
    // SetName without asking any list about it.
    void name_unlisted(std::string_view name) { m_name.assign(name); }
    std::string_view Value() const { return m_value; }
    void SetValue(std::string_view value) { m_value = value; }
    void SetValue(nivlo::CompactString&& value) { m_value = std::move(value); }
    // Moves the value out, leaving it empty (the element reader takes over a text child's value).
    nivlo::CompactString take_value() { return std::move(m_value); }
    std::string_view NameSpace() const { return m_namespace.view(); }
    void SetNameSpace(std::string_view name_space) { m_namespace = name_space; }
    TOrqSimpleXMLElem* Parent() const { return m_parent; }
    // The empty lines that stood before the node in the input it was read from; noted only
    // when its document keeps empty lines (see TOrqSimpleXML::set_blank_lines).
    std::uint32_t empty_lines_before() const {
        return m_namespace.mark(kEmptyLinesAside) ? empty_lines_kept_aside() : 0;
    }
    void set_empty_lines_before(std::uint32_t lines) {
        if (lines != 0 || m_namespace.mark(kEmptyLinesAside)) keep_empty_lines_aside(lines);
    }

    // The child list, created on first use.
    TOrqSimpleXMLElems& Items();
    // The attribute list, created on first use.
    TOrqSimpleXMLProps& Properties();
    // The lists without creating them (null when never asked for).
    TOrqSimpleXMLElems* items_if_any() const {
        if ((m_lists & kListTags) == kItemsOnly) return reinterpret_cast<TOrqSimpleXMLElems*>(m_lists);
        return (m_lists & kListTags) == kBothLists ? both_lists()->items : nullptr;
    }
    TOrqSimpleXMLProps* properties_if_any() const {
        if ((m_lists & kListTags) == kPropertiesOnly)
            return reinterpret_cast<TOrqSimpleXMLProps*>(m_lists & ~kListTags);
        return (m_lists & kListTags) == kBothLists ? both_lists()->properties : nullptr;
    }

    // The document at the top of the Parent chain, or null.
    TOrqSimpleXML* SimpleXML() const;
    // NameSpace:Name, or Name alone when NameSpace is empty.
    std::string FullName() const;
    // Nodes in the subtree, this one included; creates no list.
    std::int64_t SubtreeCount() const;

    // Raise EOrqSimpleXMLError; offset is where in the input the fault was found (-1: unknown).
    [[noreturn]] void Error(std::string_view message, std::int64_t offset = -1) const;
    [[noreturn]] void FmtError(std::string_view format, std::initializer_list<std::string_view> args,
                               std::int64_t offset = -1) const;

  private:
    friend class TOrqSimpleXML;
    friend class TOrqSimpleXMLElems;

    nivlo::CompactString m_name;
    TOrqSimpleXMLElem* m_parent;
    // The child and attribute lists, in one word: most elements have one of them (or none), and
    // the word then points to it, its two lowest bits saying which (the lists are aligned to 8
    // bytes); an element with both points to a pair. The node owns them; once made, a list stays
    // the same object for the node's life.
    struct BothLists : nivlo::Pooled {
        TOrqSimpleXMLElems* items;
        TOrqSimpleXMLProps* properties;
    };
    static constexpr std::uintptr_t kItemsOnly = 0, kPropertiesOnly = 1, kBothLists = 2, kListTags = 3;
    BothLists* both_lists() const { return reinterpret_cast<BothLists*>(m_lists & ~kListTags); }
    void hold_lists(TOrqSimpleXMLElems* items, TOrqSimpleXMLProps* properties);
    std::uintptr_t m_lists = 0;
    // The child list that owns this node, if any: its key for this node follows the name, and a
    // rename tells it to keep the key it had where the rules keep the old one. Almost always the
    // parent's own list, which a mark says; any other list is kept aside, by node.
    TOrqSimpleXMLElems* listed_in() const {
        if (m_namespace.mark(kListedInParent)) return m_parent->items_if_any();
        return m_namespace.mark(kListedElsewhere) ? listed_elsewhere() : nullptr;
    }
    TOrqSimpleXMLElems* listed_elsewhere() const;
    void set_listed_in(TOrqSimpleXMLElems* list);
    std::uint32_t empty_lines_kept_aside() const;
    void keep_empty_lines_aside(std::uint32_t lines);

    // The marks the node keeps in its prefix's spare bits.
    enum Mark : unsigned { kListedInParent, kListedElsewhere, kEmptyLinesAside };

    nivlo::CompactString m_value;
    // Most nodes have no prefix; holding it apart keeps them a string smaller. Its marks say
    // where the node is listed and whether empty lines before it were noted: few nodes have
    // either fact beyond the common case, so they are kept aside rather than in fields of
    // every node.
    nivlo::RareString m_namespace;
    // The document at the top of the Parent chain. Parents never change and the root gets its
    // document before it has children, so this is fixed at construction; walking the chain on
    // every call would make deep trees quadratic.
    TOrqSimpleXML* m_reached_document = nullptr;
};

// The child list of an element.
class TOrqSimpleXMLElems : public nivlo::Pooled {
  public:
    explicit TOrqSimpleXMLElems(TOrqSimpleXMLElem* parent) : m_parent(parent) {}
    TOrqSimpleXMLElems(const TOrqSimpleXMLElems&) = delete;
    TOrqSimpleXMLElems& operator=(const TOrqSimpleXMLElems&) = delete;
    virtual ~TOrqSimpleXMLElems();

    // Destroys every child (iteratively, however deep the subtrees), keeps the list.
    virtual void Clear();
    std::int64_t Count() const { return static_cast<std::int64_t>(m_nodes.size()); }
    // The child at index; null past the end or while the list never had a child.
    TOrqSimpleXMLElem* Item(std::int64_t index) const;
    // Appends under the node's current Name and takes ownership; returns the node.
    template <class T> T* Add(std::unique_ptr<T> node) {
        T* raw = node.get();
        add_node(std::unique_ptr<TOrqSimpleXMLElem>(std::move(node)));
        return raw;
    }
    void RenameItem(const TOrqSimpleXMLElem* node, std::string_view new_name);
    // The children in order, for the writers' loops.
    const nivlo::OwnedArray<TOrqSimpleXMLElem>& entries() const { return m_nodes; }
    // The key of the entry at index: the child's Name when it was added, as changed by RenameItem.
    // Raises ListIndexError outside 0 .. Count - 1.
    std::string_view key(std::int64_t index) const;
    TOrqSimpleXMLElem* Parent() const { return m_parent; }
    // Hands every child out and leaves the list empty (used to destroy trees without recursion).
    std::vector<std::unique_ptr<TOrqSimpleXMLElem>> take_children();
    // Appends the nodes from index from on at once under their current Names (the child
    // scanner's whole list) and leaves nodes holding only those before. A list that never had a
    // child takes over the array itself when it is to get all of them, so that the children of
    // a very wide element are never held in two arrays at once.
    void adopt(nivlo::OwnedArray<TOrqSimpleXMLElem>& nodes, std::size_t from);

    // The child scanner: reads children up to an end tag and returns the end tag's name.
    std::string LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document);
    // Writes each child in order.
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document);

  private:
    friend class TOrqSimpleXMLElem;
    void add_node(std::unique_ptr<TOrqSimpleXMLElem> node);
    // Appends every child to work, last first, and leaves the list empty: work owns them then.
    void take_children_into(std::vector<TOrqSimpleXMLElem*>& work);
    // Called by a listed child just before its name changes to new_name.
    void child_renaming(const TOrqSimpleXMLElem* node, std::string_view new_name);
    std::int64_t index_of(const TOrqSimpleXMLElem* node) const;

    TOrqSimpleXMLElem* m_parent;
    // A key is almost always the child's current Name, so entries hold no key of their own (a
    // copy per child cost more memory than the child list itself). The rare keys that differ
    // from the name (a child named after it was added unnamed, RenameItem on its own) are kept
    // here, by node.
    struct KeptKey {
        const TOrqSimpleXMLElem* node;
        std::string key;
    };
    // Emptying keeps the capacity, so a capacity tells that the list once had a child.
    nivlo::OwnedArray<TOrqSimpleXMLElem> m_nodes;
    std::unique_ptr<std::vector<KeptKey>> m_kept_keys;
};

// One attribute. Its fields are read and written directly.
class TOrqSimpleXMLProp : public nivlo::Pooled {
  public:
    TOrqSimpleXMLProp() = default;
    // An attribute as read: each string made once, straight from the reader's bytes.
    TOrqSimpleXMLProp(std::string_view prefix, std::string_view name, std::string_view value,
                      TOrqSimpleXMLProps* parent, bool new_line)
        : Name(name), Value(value), Parent(parent) {
        if (!prefix.empty()) NameSpace = prefix;
        set_new_line(new_line);
    }
    // A copy is the whole attribute, its line break included (a prefix's copy alone drops it).
    TOrqSimpleXMLProp(const TOrqSimpleXMLProp& other)
        : Name(other.Name), Value(other.Value), Parent(other.Parent), NameSpace(other.NameSpace) {
        set_new_line(other.new_line());
    }
    TOrqSimpleXMLProp& operator=(const TOrqSimpleXMLProp& other) {
        Name = other.Name;
        Value = other.Value;
        Parent = other.Parent;
        NameSpace = other.NameSpace;
        set_new_line(other.new_line());
        return *this;
    }

    nivlo::CompactString Name;
    nivlo::CompactString Value;
    TOrqSimpleXMLProps* Parent = nullptr;
    // Most attributes have no prefix: an empty one takes a pointer's room, not a string's.
    nivlo::RareString NameSpace;

    // It started on a new line in the input it was read from; noted only when its document
    // keeps attribute breaks. Held in a mark of NameSpace, which keeps the attribute 8 bytes
    // smaller than a field of its own.
    bool new_line() const { return NameSpace.mark(0); }
    void set_new_line(bool on) { NameSpace.set_mark(0, on); }

    TOrqSimpleXML* SimpleXML() const;
    // The attribute as written inside a tag: a blank, [prefix:]name, =, the value in double quotes.
    std::string SaveToString() const;
};

// The attribute list of an element.
class TOrqSimpleXMLProps : public nivlo::Pooled {
  public:
    explicit TOrqSimpleXMLProps(TOrqSimpleXMLElem* parent) : m_parent(parent) {}
    TOrqSimpleXMLProps(const TOrqSimpleXMLProps&) = delete;
    TOrqSimpleXMLProps& operator=(const TOrqSimpleXMLProps&) = delete;
    virtual ~TOrqSimpleXMLProps();

    virtual void Clear();
    // Appends a new attribute, even when one of that name exists.
    TOrqSimpleXMLProp* Add(std::string_view name, std::string_view value);
    std::int64_t Count() const { return static_cast<std::int64_t>(m_props.size()); }
    // Null while the list never had an entry; otherwise raises ListIndexError outside the range.
    TOrqSimpleXMLProp* Item(std::int64_t index) const;
    // The last attribute whose name matches (ASCII case ignored); created under sxoAutoCreate.
    TOrqSimpleXMLProp* ItemByName(std::string_view name, std::string_view default_value);
    std::string ValueByName(std::string_view name, std::string_view default_value);
    TOrqSimpleXML* SimpleXML() const;
    TOrqSimpleXMLElem* Parent() const { return m_parent; }

    [[noreturn]] void Error(std::string_view message, std::int64_t offset = -1) const;
    [[noreturn]] void FmtError(std::string_view format, std::initializer_list<std::string_view> args,
                               std::int64_t offset = -1) const;

    // Reads attributes up to the "/", ">" or "?" between them, leaving the stream on that byte.
    void LoadFromStream(nivlo::Stream& Stream);
    // Writes every attribute's SaveToString in one write; nothing for an empty list.
    void SaveToStream(nivlo::Stream& Stream);

    // The attributes in order, for the writers' loops.
    const nivlo::OwnedArray<TOrqSimpleXMLProp>& entries() const { return m_props; }
    // Room for n more attributes, so that a tag's attributes are added without regrowing.
    void reserve_more(std::size_t n) { m_props.reserve(m_props.size() + n); }
    // Appends an attribute as read (the tree builder's Add, without assigning each field again).
    void add_read(std::string_view prefix, std::string_view name, std::string_view value, bool new_line) {
        m_props.push_back(std::make_unique<TOrqSimpleXMLProp>(prefix, name, value, this, new_line));
    }

  private:
    friend class TOrqSimpleXMLElem;
    TOrqSimpleXMLElem* m_parent;
    // An attribute's key is its Name (without prefix), so entries hold no copy of it.
    // Emptying keeps the capacity, so a capacity tells that the list once had an entry.
    nivlo::OwnedArray<TOrqSimpleXMLProp> m_props;
};

// An element: start tag, attributes, content, end tag.
class TOrqSimpleXMLElemClassic : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// A run of text between tags; runs of spaces shrink to one blank.
class TOrqSimpleXMLElemText : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// A comment; its bytes pass unchanged.
class TOrqSimpleXMLElemComment : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// A CDATA section; its bytes pass unchanged.
class TOrqSimpleXMLElemCData : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// The XML declaration: only version, encoding and standalone="yes" survive.
class TOrqSimpleXMLElemHeader : public TOrqSimpleXMLElem {
  public:
    explicit TOrqSimpleXMLElemHeader(TOrqSimpleXMLElem* owner);
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;

    bool Standalone = false;
    std::string Encoding;
    std::string Version;
};

// A DOCTYPE declaration, kept as one text (internal subset included).
class TOrqSimpleXMLElemDocType : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// An xml-stylesheet instruction with its pseudo-attributes.
class TOrqSimpleXMLElemSheet : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// Any other "<?" or "<!" construct of the prolog, and a processing instruction in content or
// after the root element: kept byte for byte so that nothing is lost.
class PrologRawNode : public TOrqSimpleXMLElem {
  public:
    using TOrqSimpleXMLElem::TOrqSimpleXMLElem;
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) override;
    void SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix, TOrqSimpleXML* Document) override;
};

// The nodes before the root element, in document order.
class TOrqSimpleXMLElemsProlog {
  public:
    TOrqSimpleXMLElemsProlog() = default;
    TOrqSimpleXMLElemsProlog(const TOrqSimpleXMLElemsProlog&) = delete;
    TOrqSimpleXMLElemsProlog& operator=(const TOrqSimpleXMLElemsProlog&) = delete;
    ~TOrqSimpleXMLElemsProlog();

    void Clear();
    std::int64_t Count() const { return m_list.count(); }
    // Raises ListIndexError outside 0 .. Count - 1.
    TOrqSimpleXMLElem* Item(std::int64_t index) const { return m_list.object(index); }
    TOrqSimpleXMLElem* add(std::unique_ptr<TOrqSimpleXMLElem> node);

    // The prolog scanner: appends a node per construct and stops at the root's "<".
    void LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document);
    // Writes every node on its own line, adding a default declaration to an empty prolog first.
    void SaveToStream(nivlo::Stream& Stream, TOrqSimpleXML* Document);
    // The first declaration node; a default one is created when the list is empty.
    TOrqSimpleXMLElemHeader* LocateHeader();
    [[noreturn]] void Error(std::string_view message, std::int64_t offset = -1) const;

  private:
    nivlo::NameList<TOrqSimpleXMLElem> m_list;
};

// ---------------------------------------------------------------------------------------------
// The document.

class TOrqSimpleXML : public nivlo::LoadProgress {
  public:
    TOrqSimpleXML();
    TOrqSimpleXML(const TOrqSimpleXML&) = delete;
    TOrqSimpleXML& operator=(const TOrqSimpleXML&) = delete;
    virtual ~TOrqSimpleXML();

    TOrqSimpleXMLElemClassic& Root() { return *m_root; }
    TOrqSimpleXMLElemsProlog& Prolog() { return *m_prolog; }
    // The comments and processing instructions after the root element, in document order: read
    // by the whole-file loads, written after the root, each on a line of its own.
    TOrqSimpleXMLElemsProlog& after_root() { return *m_after_root; }

    const std::string& FileName() const { return m_file_name; }
    // Stores the name, then loads the file (also when the name is unchanged).
    void SetFileName(const std::string& name);

    TOrqSimpleXMLOptions Options() const { return m_options; }
    void SetOptions(TOrqSimpleXMLOptions options) { m_options = options; }
    const std::string& IndentString() const { return m_indent_string; }
    // Taken only when every byte is a TAB or a space; otherwise ignored silently.
    void SetIndentString(std::string_view indent);

    // Line end written after every node by every writer; CR LF by default.
    const std::string& line_break() const { return m_line_break; }
    void set_line_break(std::string_view eol) { m_line_break.assign(eol); }

    // Keeping text: no text changes on loading and saving. Every element that holds text (a
    // CDATA section, or a text run other than white space alone) keeps its whole content as
    // read, as if it said xml:space="preserve", and is written inline; white space between the
    // children of any other element is layout, as always. Off by default.
    bool keep_text() const { return m_keep_text; }
    void set_keep_text(bool keep) { m_keep_text = keep; }

    // Reading strictly: every load refuses, with its place, what XML 1.0 with namespaces does not
    // allow though the lenient reading takes it (see nivlo::Tokenizer::set_strict). A document it
    // accepts loads and saves exactly as without it. Off by default.
    bool strict() const { return m_strict; }
    void set_strict(bool strict) { m_strict = strict; }

    // The input's own layout kept on loading and saving: at most n of the empty lines between
    // two siblings (0, the default, keeps none), and attributes that started a line starting
    // one again, one indent unit deeper than their element (off by default).
    void set_blank_lines(std::uint32_t n) { m_kept_layout.blank_lines = n; }
    void set_keep_attribute_breaks(bool keep) { m_kept_layout.attribute_breaks = keep; }
    const nivlo::KeptLayout& kept_layout() const { return m_kept_layout; }

    std::int32_t SaveTotal() const { return m_save_total; }
    std::int32_t SavePosition() const { return m_save_position; }

    // Reads and parses the file, and refuses anything but white space after the root element.
    // Raises FileOpenError, EOrqSimpleXMLError.
    void LoadFromFile(const std::string& file_name);
    // Parses from the stream's position; leaves the stream just after the root element.
    void LoadFromStream(nivlo::Stream& Stream);
    // Parses the rest of the stream as one whole document, as LoadFromFile does: anything but
    // white space after the root element is refused.
    void load_whole_input(nivlo::Stream& stream) { load(stream, true, nivlo::kBlockSize); }
    // Replaces the file safely: the old content stays whole until the new one is complete.
    void SaveToFile(const std::string& file_name);
    void SaveToStream(nivlo::Stream& Stream);

    void DoLoadProgress(std::int64_t Position, std::int64_t Total);
    // How many times DoLoadProgress was called: a load that keeps facts about the document's
    // handlers asks again once it changes.
    std::uint64_t load_progress_told() const { return m_load_progress_told; }
    // What the readers report reaches DoLoadProgress.
    void load_progress(std::int64_t position, std::int64_t total) override { DoLoadProgress(position, total); }
    void DoSaveProgress();
    void DoTagParsed(std::string_view Name);
    void DoValueParsed(std::string_view Name, std::string_view Value);
    virtual void DoEncodeValue(std::string& Value);
    virtual void DoDecodeValue(std::string& Value);
    // True when encoding and decoding leave every value as it is (no handler, no coding option,
    // the coding functions of this class): readers and writers then skip the copies they need.
    bool plain_values() const;

    TOrqOnSimpleXMLParsed OnTagParsed;
    TOrqOnValueParsed OnValueParsed;
    TOrqOnSimpleProgress OnLoadProgress;
    TOrqOnSimpleProgress OnSaveProgress;
    TOrqSimpleXMLEncodeEvent OnEncodeValue;
    TOrqSimpleXMLEncodeEvent OnDecodeValue;
    TOrqSimpleXMLEncodeStreamEvent OnDecodeStream;
    TOrqSimpleXMLEncodeStreamEvent OnEncodeStream;

  private:
    void load(nivlo::Stream& stream, bool whole_input, std::int64_t block);
    void save_parts(nivlo::Stream& target);

    std::string m_file_name;
    TOrqSimpleXMLOptions m_options;
    std::unique_ptr<TOrqSimpleXMLElemClassic> m_root;
    std::unique_ptr<TOrqSimpleXMLElemsProlog> m_prolog;
    std::unique_ptr<TOrqSimpleXMLElemsProlog> m_after_root;
    std::int32_t m_save_total = 0;
    std::int32_t m_save_position = 0;
    std::uint64_t m_load_progress_told = 0;
    std::string m_indent_string;
    std::string m_line_break = "\r\n";
    bool m_keep_text = false;
    bool m_strict = false;
    nivlo::KeptLayout m_kept_layout;
};

namespace nivlo {
// The 32-bit value an event carries for a 64-bit position: saturated, never wrapped.
std::int32_t to_event_int(std::int64_t value);
} // namespace nivlo
