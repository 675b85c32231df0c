// The node tree: ownership, the lists and their name list, renaming, attribute lookup, the
// document lookup, counting, clearing and destruction, also of a chain a million levels deep.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orq_simple_xml.h"
#include "xml/test_streams.h"

namespace {

using Classic = TOrqSimpleXMLElemClassic;

// A node that notes its destruction, to see the order in which a list destroys its entries.
class TrackedNode : public TOrqSimpleXMLElem {
  public:
    // The log is borrowed and must outlive the node, since the destructor writes to it. The tests
    // declare the log before the nodes that use it.
    TrackedNode(TOrqSimpleXMLElem* owner, std::string tag, std::vector<std::string>* log)
        : TOrqSimpleXMLElem(owner), m_tag(std::move(tag)), m_log(log) {}
    // A derived destructor body runs before the base destructor, so a node notes its own tag
    // before its base part is taken down.
    ~TrackedNode() override { m_log->push_back(m_tag); }
    void LoadFromStream(nivlo::Stream&, TOrqSimpleXML*) override {}
    void SaveToStream(nivlo::Stream&, std::string_view, TOrqSimpleXML*) override {}

  private:
    std::string m_tag;
    std::vector<std::string>* m_log;
};

// Names the child before adding it, so that the list files it under that name at once; a child
// added unnamed would be filed under the empty key. The list takes ownership, and the returned
// pointer only borrows: it dangles once the list is cleared or its node destroyed.
Classic* add_child(TOrqSimpleXMLElem& parent, const std::string& name) {
    auto child = std::make_unique<Classic>(&parent);
    child->SetName(name);
    return parent.Items().Add(std::move(child));
}

// Builds the exact text that a ListIndexError carries: an index of -1 gives "List index out of
// bounds (-1)".
std::string list_message(std::int64_t index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}

} // namespace

TEST(NodeTree, ANewNodeKnowsItsOwnerButIsNotInItsList) {
    Classic owner(nullptr);
    // One real child makes the count of 1 below meaningful: a constructor that added its node by
    // itself would make it 2.
    add_child(owner, "first");
    Classic loose(&owner);
    EXPECT_EQ(loose.Parent(), &owner);
    EXPECT_EQ(owner.Items().Count(), 1) << "creating with an owner must not add";
    EXPECT_EQ(loose.Name(), "");
    EXPECT_EQ(loose.Value(), "");
    EXPECT_EQ(loose.NameSpace(), "");
    // Both lists are made on first use, so these two checks have to come before the calls to
    // Items() and Properties() below, which create them.
    EXPECT_EQ(loose.items_if_any(), nullptr);
    EXPECT_EQ(loose.properties_if_any(), nullptr);

    EXPECT_EQ(loose.Items().Parent(), &loose);
    EXPECT_EQ(loose.Properties().Parent(), &loose);
    EXPECT_EQ(loose.items_if_any(), &loose.Items()) << "a list, once made, stays the same object";

    // Either list first: making the other one moves neither, and both go with their node.
    for (bool items_first : {true, false}) {
        SCOPED_TRACE(items_first);
        auto node = std::make_unique<Classic>(&owner);
        // One of the two pointers stays null on purpose. The checks that follow compare against it
        // too, and so prove that making one list does not make the other.
        TOrqSimpleXMLElems* items = items_first ? &node->Items() : nullptr;
        TOrqSimpleXMLProps* props = items_first ? nullptr : &node->Properties();
        EXPECT_EQ(node->items_if_any(), items);
        EXPECT_EQ(node->properties_if_any(), props);
        if (items_first)
            props = &node->Properties();
        else
            items = &node->Items();
        // The pointer saved before the second list was made must still be the right one; a node
        // that moved its first list to make room for the other would fail here.
        EXPECT_EQ(node->items_if_any(), items);
        EXPECT_EQ(node->properties_if_any(), props);
        EXPECT_EQ(items->Parent(), node.get());
        EXPECT_EQ(props->Parent(), node.get());
        add_child(*node, "child");
        props->Add("a", "1");
        // The node and its child make 2; the attribute is not counted.
        EXPECT_EQ(node->SubtreeCount(), 2);
    }
}

TEST(NodeTree, NamingAndRenamingKeepTheListInStep) {
    Classic parent(nullptr);
    Classic* a = add_child(parent, "a");
    EXPECT_EQ(parent.Items().key(0), "a");

    a->SetName("");
    EXPECT_EQ(a->Name(), "a") << "a name is never set back to empty";
    // Setting the name a node already has must leave its entry as it was.
    a->SetName("a");
    EXPECT_EQ(parent.Items().key(0), "a");

    // SetName passes the change on to the owner's list, so the name and the key change together
    // without a call to RenameItem.
    a->SetName("b");
    EXPECT_EQ(a->Name(), "b");
    EXPECT_EQ(parent.Items().key(0), "b") << "the entry follows the rename";
    EXPECT_EQ(parent.Items().Item(0), a) << "and keeps its index";

    // A node added while unnamed is filed under the empty key; its first name does not reach the
    // list (there was no name to look for), the next one does.
    Classic* unnamed = parent.Items().Add(std::make_unique<Classic>(&parent));
    EXPECT_EQ(parent.Items().key(1), "");
    unnamed->SetName("x");
    EXPECT_EQ(parent.Items().key(1), "");
    unnamed->SetName("y");
    EXPECT_EQ(parent.Items().key(1), "y");

    // By now the first entry has been renamed from "a" to "b", so this child really does repeat an
    // existing key.
    Classic* twin = add_child(parent, "b");
    ASSERT_EQ(parent.Items().Count(), 3);
    EXPECT_EQ(parent.Items().Item(0), a) << "equal names are both kept, in the order added";
    EXPECT_EQ(parent.Items().Item(2), twin);
    EXPECT_EQ(parent.Items().key(2), "b");

    // Renaming something that is not in the list changes nothing.
    Classic stranger(nullptr);
    // The stranger has neither an owner nor an entry here, so all three keys must read as before:
    // "b", "y", "b".
    parent.Items().RenameItem(&stranger, "z");
    EXPECT_EQ(parent.Items().key(0), "b");
    EXPECT_EQ(parent.Items().key(1), "y");
    EXPECT_EQ(parent.Items().key(2), "b");
    Classic empty(nullptr);
    // The node exists but sits in another list, and this list has never had an entry; the call
    // must neither fail nor add one.
    empty.Items().RenameItem(a, "z");
    EXPECT_EQ(empty.Items().Count(), 0);

    // RenameItem on its own changes the key and not the name; a later rename to that key
    // brings the two together again.
    parent.Items().RenameItem(a, "k");
    EXPECT_EQ(a->Name(), "b");
    EXPECT_EQ(parent.Items().key(0), "k");
    // The node is still named "b" while its key is "k", so a search by the old name would miss
    // this entry or hit the twin at index 2. The key changes to "c" all the same, which shows that
    // the entry is matched by its node.
    a->SetName("c");
    EXPECT_EQ(parent.Items().key(0), "c");
    a->SetName("d");
    EXPECT_EQ(parent.Items().key(0), "d");

    // A child held by a list other than its owner's: the owner's list cannot find it, so the
    // key it was added under stays.
    Classic other(nullptr);
    // The owner is parent, but the list that holds and destroys the node is other's. As other is
    // declared after parent, it is destroyed first, so the node is gone before its owner.
    Classic* adopted = other.Items().Add(std::make_unique<Classic>(&parent));
    adopted->SetName("first");
    // The second rename is the one that counts: a first name is not passed on to a list in any
    // case, so a single call would prove nothing about the wrong list.
    adopted->SetName("second");
    EXPECT_EQ(other.Items().key(0), "");
    // A key index past the end throws, whereas Item() with such an index answers null.
    EXPECT_THROW(other.Items().key(1), nivlo::ListIndexError);
}

// The facts a node keeps aside (empty lines before it, a list other than its owner's) and an
// attribute's line break follow their own node only: not its neighbours, not the prefix's
// changes, and not the next node made where a destroyed one stood.
TEST(NodeTree, FactsKeptAsideFollowTheirNodeOnly) {
    // The counts cover none, one, a number too big for 16 bits and the largest 32-bit value, so
    // storage that is too narrow would show.
    for (std::uint32_t lines : {0u, 1u, 70000u, UINT32_MAX}) {
        SCOPED_TRACE(lines);
        Classic owner(nullptr);
        Classic other(nullptr);
        Classic* here = add_child(owner, "here");
        // Owned by owner but held by other, so this node has both kinds of fact to keep: its empty
        // lines and the list it really sits in.
        Classic* there = other.Items().Add(std::make_unique<Classic>(&owner));
        here->set_empty_lines_before(lines);
        // Half the count gives the two nodes different values in every round but the first: 70000
        // here against 35000 there, or 1 against 0.
        there->set_empty_lines_before(lines / 2);
        here->SetNameSpace("p");
        there->SetNameSpace("q");
        // Setting a prefix and taking it away again must not disturb the line count, which is
        // checked right after.
        here->SetNameSpace("");
        EXPECT_EQ(here->empty_lines_before(), lines);
        EXPECT_EQ(there->empty_lines_before(), lines / 2);
        EXPECT_EQ(there->NameSpace(), "q");
        there->SetName("named");
        // Two renames are needed, because the first name of an unnamed node never reaches a list.
        there->SetName("renamed");
        EXPECT_EQ(other.Items().key(0), "") << "still filed in the list that holds it";

        TOrqSimpleXMLProp* prop = here->Properties().Add("a", "1");
        // Odd counts set the flag and even ones clear it, so the rounds for 1 and UINT32_MAX run
        // with a line break and those for 0 and 70000 without.
        prop->set_new_line(lines % 2 == 1);
        prop->NameSpace = "ns";
        prop->NameSpace = "";
        EXPECT_EQ(prop->new_line(), lines % 2 == 1);
        TOrqSimpleXMLProp copy = *prop;
        EXPECT_EQ(copy.new_line(), prop->new_line()) << "a copy of the attribute is all of it";
        // The copy is flipped first so that the assignment has something to restore. Without this
        // step an operator= that forgot the flag would still pass.
        copy.set_new_line(!copy.new_line());
        copy = *prop;
        EXPECT_EQ(copy.new_line(), prop->new_line());
        // A new attribute starts without a line break even when the one before it has the flag
        // set.
        EXPECT_FALSE(here->Properties().Add("b", "2")->new_line());

        here->set_empty_lines_before(0);
        EXPECT_EQ(here->empty_lines_before(), 0u);
        // Clearing destroys the nodes, so here, there, prop and the attributes are dangling from
        // this point and must not be used again.
        other.Items().Clear();
        owner.Items().Clear();
        // The pools hand the same slots out again.
        Classic* fresh = add_child(owner, "fresh");
        // This time the owner is other itself, unlike the node that was there before. A leftover
        // note that the node is held by a foreign list would keep the second rename below from
        // reaching the key.
        Classic* fresh_there = other.Items().Add(std::make_unique<Classic>(&other));
        EXPECT_EQ(fresh->empty_lines_before(), 0u);
        EXPECT_EQ(fresh_there->empty_lines_before(), 0u);
        fresh_there->SetName("x");
        fresh_there->SetName("y");
        EXPECT_EQ(other.Items().key(0), "y") << "in its owner's own list the key follows the rename";
    }
}

TEST(NodeTree, ChildListIndexes) {
    Classic parent(nullptr);
    for (std::int64_t i : {0, 1, 5, -1}) {
        SCOPED_TRACE(i);
        // Before the first Add even -1 answers null; the range check for negative indexes applies
        // only once the list has had a child.
        EXPECT_EQ(parent.Items().Item(i), nullptr) << "a list that never had a child answers null";
    }
    Classic* a = add_child(parent, "a");
    Classic* b = add_child(parent, "b");
    EXPECT_EQ(parent.Items().Count(), 2);
    EXPECT_EQ(parent.Items().Item(0), a);
    EXPECT_EQ(parent.Items().Item(1), b);
    // Past the end the child list answers null and does not throw. Callers can therefore walk it
    // until null, but must not pass a negative index.
    EXPECT_EQ(parent.Items().Item(2), nullptr);
    EXPECT_EQ(parent.Items().Item(100), nullptr);
    try {
        parent.Items().Item(-1);
        FAIL() << "a negative index passed";
    } catch (const nivlo::ListIndexError& e) {
        EXPECT_EQ(std::string(e.what()), list_message(-1));
    }

    parent.Items().Clear();
    EXPECT_EQ(parent.Items().Count(), 0);
    // After Clear index 0 is simply past the end again, so the answer is null. The attribute list
    // behaves differently and throws in this case.
    EXPECT_EQ(parent.Items().Item(0), nullptr);
}

TEST(NodeTree, AttributeListAddAndIndexes) {
    Classic owner(nullptr);
    TOrqSimpleXMLProps& props = owner.Properties();
    for (std::int64_t i : {0, 3, -1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(props.Item(i), nullptr) << "a list that never had an attribute answers null";
    }
    TOrqSimpleXMLProp* one = props.Add("id", "1");
    TOrqSimpleXMLProp* two = props.Add("id", "2");
    ASSERT_EQ(props.Count(), 2) << "an equal name is no reason to refuse";
    EXPECT_EQ(props.Item(0), one);
    EXPECT_EQ(props.Item(1), two);
    EXPECT_EQ(one->Name, "id");
    EXPECT_EQ(one->Value, "1");
    EXPECT_EQ(one->NameSpace, "");
    EXPECT_EQ(one->Parent, &props);
    // Index 2 equals the count and is the first one out of range. Unlike the child list, this list
    // throws at both ends once it has had an entry.
    for (std::int64_t i : {2, -1}) {
        SCOPED_TRACE(i);
        try {
            props.Item(i);
            ADD_FAILURE() << "an index outside the list passed";
        } catch (const nivlo::ListIndexError& e) {
            EXPECT_EQ(std::string(e.what()), list_message(i));
        }
    }
    // Clear empties the list but keeps the list object, so the reference taken at the top of the
    // test stays valid.
    owner.Properties().Clear();
    EXPECT_EQ(props.Count(), 0);
    EXPECT_THROW(props.Item(0), nivlo::ListIndexError) << "once it had entries, the range applies";
}

TEST(NodeTree, ItemByNameIgnoresCaseTakesTheLastAndMatchesTheLocalName) {
    Classic owner(nullptr);
    TOrqSimpleXMLProps& props = owner.Properties();
    props.Add("version", "1");
    props.Add("VERSION", "2");
    // The prefix is kept apart from the name: the attribute is stored as "lang" with the prefix
    // "xml". That is why "lang" finds it and "xml:lang" does not.
    props.Add("lang", "en")->NameSpace = "xml";
    props.Add("Version", "3");
    props.Add("other", "o");

    struct Row {
        const char* asked;
        const char* value; // null: not found
    };
    // All three spellings of "version" are equal without regard to case, and the last one added,
    // with the value "3", wins. "versio" and "versions" rule out a match on part of a name.
    const Row rows[] = {
        {"version", "3"},      {"VERSION", "3"},    {"vErSiOn", "3"},      {"lang", "en"},
        {"xml:lang", nullptr}, {"versio", nullptr}, {"versions", nullptr}, {"", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        TOrqSimpleXMLProp* p = props.ItemByName(r.asked, "default");
        if (r.value == nullptr) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(props.ValueByName(r.asked, "default"), "default");
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->Value, r.value);
            EXPECT_EQ(props.ValueByName(r.asked, "default"), r.value);
        }
    }
    // The four names that are not found were each asked for twice, through ItemByName and
    // ValueByName; had either created an entry, the count would be above 5.
    EXPECT_EQ(props.Count(), 5) << "a detached list never creates";
}

TEST(NodeTree, AutoCreateAddsOnlyForNodesThatReachADocument) {
    TOrqSimpleXML doc;
    nivlo::MemoryStream in(std::string("<?xml-stylesheet href=\"s\"?><r><c/></r>"));
    doc.LoadFromStream(in);
    TOrqSimpleXMLElem* child = doc.Root().Items().Item(0);
    ASSERT_NE(child, nullptr);
    TOrqSimpleXMLElem* sheet = doc.Prolog().Item(0);
    Classic detached(nullptr);

    // Option off (the application's setting): nothing is ever added.
    for (TOrqSimpleXMLElem* node : {static_cast<TOrqSimpleXMLElem*>(&doc.Root()), child, sheet,
                                    static_cast<TOrqSimpleXMLElem*>(&detached)}) {
        // A new document starts without sxoAutoCreate, so the default value is handed back by
        // ValueByName but never stored.
        EXPECT_EQ(node->Properties().ItemByName("missing", "d"), nullptr);
        EXPECT_EQ(node->Properties().ValueByName("missing", "d"), "d");
    }
    EXPECT_EQ(doc.Root().Properties().Count(), 0);
    EXPECT_EQ(child->Properties().Count(), 0);
    // The one attribute is the href that was parsed, not one made by the lookups above.
    EXPECT_EQ(sheet->Properties().Count(), 1);

    // SetOptions replaces the whole set, so from here sxoAutoCreate is the only option that is on.
    doc.SetOptions(TOrqSimpleXMLOptions{sxoAutoCreate});
    for (TOrqSimpleXMLElem* node : {static_cast<TOrqSimpleXMLElem*>(&doc.Root()), child}) {
        // The missing attribute is created with the name asked for and the default as its value,
        // and is linked to the list it was added to.
        TOrqSimpleXMLProp* made = node->Properties().ItemByName("missing", "d");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Name, "missing");
        EXPECT_EQ(made->Value, "d");
        EXPECT_EQ(made->Parent, &node->Properties());
        EXPECT_EQ(node->Properties().Count(), 1);
        // The second lookup differs in case and in its default, yet returns the same object: a
        // default counts only when nothing is found.
        EXPECT_EQ(node->Properties().ItemByName("MISSING", "other"), made) << "found the second time";
        // ValueByName creates as well, so merely reading a value can make the list longer while
        // this option is on.
        EXPECT_EQ(node->Properties().ValueByName("more", "m"), "m");
        EXPECT_EQ(node->Properties().Count(), 2);
    }
    // A prolog node or a detached tree reaches no document, so the option cannot apply.
    EXPECT_EQ(sheet->Properties().ItemByName("missing", "d"), nullptr);
    EXPECT_EQ(sheet->Properties().Count(), 1);
    EXPECT_EQ(detached.Properties().ItemByName("missing", "d"), nullptr);
    EXPECT_EQ(detached.Properties().Count(), 0);
}

TEST(NodeTree, SimpleXMLIsFoundThroughTheRootOnly) {
    TOrqSimpleXML doc;
    nivlo::MemoryStream in(std::string("<!-- c --><r a=\"1\"><c><g/></c></r>"));
    doc.LoadFromStream(in);
    TOrqSimpleXMLElem* c = doc.Root().Items().Item(0);
    ASSERT_NE(c, nullptr);
    TOrqSimpleXMLElem* g = c->Items().Item(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(doc.Root().SimpleXML(), &doc);
    EXPECT_EQ(c->SimpleXML(), &doc);
    EXPECT_EQ(g->SimpleXML(), &doc);
    EXPECT_EQ(doc.Root().Properties().SimpleXML(), &doc);
    // An attribute has the longest way to go: from itself to its list, from there to the element,
    // and on through the parents to the root.
    EXPECT_EQ(doc.Root().Properties().Item(0)->SimpleXML(), &doc);

    // It is declared after doc and therefore destroyed before it, so its parent pointer never
    // outlives the tree.
    Classic not_yet_added(g);
    EXPECT_EQ(not_yet_added.SimpleXML(), &doc) << "the lookup walks Parent, whatever the lists hold";

    EXPECT_EQ(doc.Prolog().Item(0)->SimpleXML(), nullptr);
    Classic detached(nullptr);
    Classic* d_child = add_child(detached, "x");
    EXPECT_EQ(detached.SimpleXML(), nullptr);
    EXPECT_EQ(d_child->SimpleXML(), nullptr);
    EXPECT_EQ(d_child->Properties().SimpleXML(), nullptr);
    EXPECT_EQ(d_child->Properties().Add("a", "1")->SimpleXML(), nullptr);
    // An attribute made on its own belongs to no list; the lookup must cope with that and answer
    // null.
    TOrqSimpleXMLProp orphan;
    EXPECT_EQ(orphan.SimpleXML(), nullptr);
}

TEST(NodeTree, FullNameAndSubtreeCount) {
    Classic n(nullptr);
    n.SetName("cd");
    // Without a prefix there is no colon either; the full name is then the plain name.
    EXPECT_EQ(n.FullName(), "cd");
    n.SetNameSpace("ab");
    EXPECT_EQ(n.FullName(), "ab:cd");

    EXPECT_EQ(n.SubtreeCount(), 1);
    EXPECT_EQ(n.items_if_any(), nullptr) << "counting must not create a list";

    // Two text children and an element that has one child: 5 with the node itself.
    n.Items().Add(std::make_unique<TOrqSimpleXMLElemText>(&n));
    Classic* e = add_child(n, "e");
    n.Items().Add(std::make_unique<TOrqSimpleXMLElemText>(&n));
    add_child(*e, "f");
    EXPECT_EQ(n.SubtreeCount(), 5);
    EXPECT_EQ(e->SubtreeCount(), 2);
}

TEST(NodeTree, ErrorAndFmtErrorRaiseTheExactText) {
    Classic n(nullptr);
    // The name is set to show that it does not find its way into the messages, which must match
    // word for word.
    n.SetName("ignored");
    struct Row {
        const char* name;
        // The lambdas below capture n and prolog by reference, so both have to be declared before
        // the table and live as long as it does.
        std::function<void()> raise;
        std::string message;
        // An error raised without a position carries -1, so a handler can tell it from a real
        // offset such as 0.
        std::int64_t offset;
    };
    TOrqSimpleXMLElemsProlog prolog;
    const Row rows[] = {
        {"node Error", [&] { n.Error("Invalid Comment: Unexpected end of data"); },
         "Invalid Comment: Unexpected end of data", -1},
        {"node Error with offset", [&] { n.Error("m", 42); }, "m", 42},
        {"node FmtError with bytes",
         [&] {
             n.FmtError("Invalid Comment: expected \"%s\" but found \"%s\"", {"-", "x"});
         },
         "Invalid Comment: expected \"-\" but found \"x\"", -1},
        {"node FmtError with strings and offset",
         [&] {
             n.FmtError("Invalid XML Element: Erroneous end of tag, expecting </%s> but </%s> found",
                        {"x:a", "a"}, 7);
         },
         "Invalid XML Element: Erroneous end of tag, expecting </x:a> but </a> found", 7},
        {"attribute list Error", [&] { n.Properties().Error("p"); }, "p", -1},
        {"attribute list FmtError",
         [&] {
             n.Properties().FmtError(
                 "Invalid XML Element: Unexpected character in property declaration (\"%s\" found)", {"."});
         },
         "Invalid XML Element: Unexpected character in property declaration (\".\" found)", -1},
        {"prolog Error", [&] { prolog.Error("Invalid Document: Unexpected text in file prolog", 3); },
         "Invalid Document: Unexpected text in file prolog", 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Only the library's own error type is caught. A call that returns is reported here, and
        // an exception of another type escapes and fails the test.
        try {
            r.raise();
            ADD_FAILURE() << "returned";
        } catch (const EOrqSimpleXMLError& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
            EXPECT_EQ(e.offset(), r.offset);
        }
    }
}

TEST(NodeTree, ClearEmptiesTheListsInOrderAndKeepsTheFields) {
    // Declared before n so that it is destroyed after it: tracked nodes write to the log as they
    // die.
    std::vector<std::string> log;
    Classic n(nullptr);
    n.SetName("n");
    n.SetValue("v");
    n.SetNameSpace("p");
    for (const char* tag : {"a", "b", "c"})
        n.Items().Add(std::make_unique<TrackedNode>(&n, tag, &log));
    n.Properties().Add("x", "1");

    n.Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"})) << "children go from index 0 upwards";
    EXPECT_EQ(n.Items().Count(), 0);
    EXPECT_EQ(n.Properties().Count(), 0);
    // Clear removes the entries, not the lists. A non-null list pointer therefore does not mean
    // that the node has children or attributes.
    EXPECT_NE(n.items_if_any(), nullptr);
    EXPECT_NE(n.properties_if_any(), nullptr);
    EXPECT_EQ(n.Name(), "n");
    EXPECT_EQ(n.Value(), "v");
    EXPECT_EQ(n.NameSpace(), "p");

    Classic bare(nullptr);
    bare.Clear();
    EXPECT_EQ(bare.items_if_any(), nullptr) << "clearing creates nothing";
    EXPECT_EQ(bare.properties_if_any(), nullptr);

    // Destroying the owner destroys what its lists hold, in the same order.
    log.clear();
    {
        Classic owner(nullptr);
        for (const char* tag : {"x", "y", "z"})
            owner.Items().Add(std::make_unique<TrackedNode>(&owner, tag, &log));
        Classic* mid = add_child(owner, "mid");
        // Placed one level down, under the last child, to show where a grandchild's destruction
        // falls in the order.
        mid->Items().Add(std::make_unique<TrackedNode>(mid, "deep", &log));
    }
    // The checks below take begin() + 3 and log[3], which are valid only with four entries, so a
    // wrong size must stop the test here.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
              (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(log[3], "deep");
}

TEST(NodeTree, WideListsGrowInLinearTime) {
    // Appending must not rebuild an index each time: two hundred thousand appends would then
    // take hours instead of a blink.
    constexpr int kWidth = 200000;
    Classic parent(nullptr);
    for (int i = 0; i < kWidth; ++i)
        add_child(parent, "c");
    EXPECT_EQ(parent.Items().Count(), kWidth);
    // The parent counts itself, hence one more than the number of children.
    EXPECT_EQ(parent.SubtreeCount(), kWidth + 1);
    EXPECT_EQ(parent.Items().key(kWidth - 1), "c");
    for (int i = 0; i < kWidth; ++i)
        parent.Properties().Add("a", std::to_string(i));
    EXPECT_EQ(parent.Properties().Count(), kWidth);
    // All the attributes share one name, so the lookup by "A" must ignore case and return the last
    // one added, with the value "199999".
    EXPECT_EQ(parent.Properties().ValueByName("A", ""), std::to_string(kWidth - 1));
}

TEST(NodeTree, AMillionLevelChainIsCountedClearedAndDestroyed) {
    // Recursing once per level here would overflow the stack long before the end of the chain.
    constexpr int kDepth = 1000000;
    // Builds the chain with a loop, each new node becoming the parent of the next, and returns the
    // deepest one. It belongs to the tree under top.
    auto build = [](TOrqSimpleXMLElem& top) {
        TOrqSimpleXMLElem* cur = &top;
        for (int i = 0; i < kDepth; ++i)
            cur = add_child(*cur, "e");
        return cur;
    };
    auto doc = std::make_unique<TOrqSimpleXML>();
    doc->Root().SetName("root");
    TOrqSimpleXMLElem* deepest = build(doc->Root());
    // The lookup starts at the deepest node and has to pass a million parents before it reaches
    // the root.
    EXPECT_EQ(deepest->SimpleXML(), doc.get());
    EXPECT_EQ(doc->Root().SubtreeCount(), kDepth + 1);
    // This destroys the whole chain, so deepest is dangling from here on.
    doc->Root().Clear();
    EXPECT_EQ(doc->Root().SubtreeCount(), 1);
    EXPECT_EQ(doc->Root().Items().Count(), 0);
    EXPECT_EQ(doc->Root().Name(), "root");

    // Clear has removed the first chain, so a second one is needed for the destructor to have
    // something deep to take down.
    build(doc->Root());
    doc.reset(); // the document's destructor takes the whole chain down
}
