// The attribute reader: a five-state machine over the bytes after an element's name.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_reader.h"
#include "messages.h"
#include "orq_simple_xml.h"

namespace {

enum class AttrState {
    between_attributes, // 0
    in_name,            // 1
    before_value,       // 2
    in_value,           // 3
    after_name,         // 4
};

// The bytes an attribute name is made of, as a table: names are scanned a byte at a time.
constexpr auto kNameBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                   (c >= 'a' && c <= 'z');
    return table;
}();

bool is_name_byte(unsigned char c) {
    return kNameBytes[c];
}

bool is_stop_byte(unsigned char c) {
    return c == '/' || c == '>' || c == '?';
}

using WaitingProps = std::vector<std::unique_ptr<TOrqSimpleXMLProp>>;

// The common case at full speed: attributes of one name (or prefix and name) and a quoted value
// that lie whole in the block, taken without going through the machine byte by byte. Anything
// else (a name or value that runs past the block, a second colon, a byte that does not belong) is
// left to the machine from the start of that attribute, and the machine reports every error. The
// values are taken as they stand: only for documents that decode none. True when the byte that
// ends the list was met; in stands on it.
bool read_simple_attributes(nivlo::BlockReader& in, TOrqSimpleXMLProps* list, WaitingProps& waiting) {
    for (;;) {
        const std::string_view rest = in.rest();
        std::size_t i = nivlo::skip_white(rest, 0);
        if (i < rest.size() && is_stop_byte(static_cast<unsigned char>(rest[i]))) {
            in.skip(i);
            return true;
        }
        const std::size_t start = i;
        auto name_run = [&] {
            const std::size_t from = i;
            while (i < rest.size() && is_name_byte(static_cast<unsigned char>(rest[i])))
                ++i;
            return rest.substr(from, i - from);
        };
        std::string_view prefix, name = name_run();
        if (!name.empty() && i < rest.size() && rest[i] == ':') {
            ++i;
            prefix = name;
            name = name_run();
        }
        const auto at = [&](char c) { return i < rest.size() && rest[i] == c; };
        bool simple = !name.empty();
        if (simple) i = nivlo::skip_white(rest, i);
        simple = simple && at('=');
        if (simple) i = nivlo::skip_white(rest, i + 1);
        simple = simple && (at('"') || at('\''));
        const void* end = nullptr;
        if (simple) {
            ++i;
            end = std::memchr(rest.data() + i, rest[i - 1], rest.size() - i);
        }
        if (end == nullptr) {
            in.skip(start);
            return false;
        }
        const auto value_end = static_cast<std::size_t>(static_cast<const char*>(end) - rest.data());
        auto prop = std::make_unique<TOrqSimpleXMLProp>();
        prop->Name = name;
        prop->Value = rest.substr(i, value_end - i);
        prop->Parent = list;
        if (!prefix.empty()) prop->NameSpace = prefix;
        waiting.push_back(std::move(prop));
        in.skip(value_end + 1);
    }
}

} // namespace

void TOrqSimpleXMLProps::LoadFromStream(nivlo::Stream& Stream) {
    using nivlo::msg::kPropExpectQuote;
    using nivlo::msg::kPropUnexpected;
    nivlo::BlockReader in(Stream, nullptr);
    Clear();
    AttrState state = AttrState::between_attributes;
    // Buffers that keep their capacity from attribute to attribute.
    static thread_local std::string t_name, t_prefix;
    static thread_local nivlo::ByteBuilder t_value;
    static thread_local bool t_value_in_use = false;
    std::string& name = t_name;
    std::string& prefix = t_prefix;
    nivlo::LentBuilder lent(t_value, t_value_in_use);
    nivlo::ByteBuilder& value = lent.get();
    name.clear();
    prefix.clear();
    unsigned char quote = 0;
    // Colons can leave a name with nothing before or after them ("a::"); such an attribute would
    // be written as ` ="..."`, which no reader takes back, so the "=" is refused here instead.
    auto no_name = [&](unsigned char c, std::int64_t at) {
        FmtError(kPropUnexpected, {nivlo::one_byte(c)}, at);
    };
    TOrqSimpleXML* doc = SimpleXML();
    if (doc != nullptr && doc->plain_values()) doc = nullptr;

    // Attributes wait on a per-thread list until the tag's are all read, so that the list's array
    // is allocated once, at its final size. A handler that starts another read on this thread
    // finishes it before returning, so this reader owns the entries above where it began. On an
    // error the attributes read so far still go to the list.
    static thread_local WaitingProps t_waiting;
    class Waiting {
      public:
        explicit Waiting(TOrqSimpleXMLProps& list) : m_list(list), m_from(t_waiting.size()) {}
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        ~Waiting() {
            try {
                settle();
            } catch (...) {
                t_waiting.resize(m_from);
            }
        }
        void settle() {
            std::size_t count = t_waiting.size() - m_from;
            if (count == 0) return;
            m_list.m_props.reserve(m_list.m_props.size() + count);
            for (std::size_t i = m_from; i < t_waiting.size(); ++i)
                m_list.m_props.push_back(std::move(t_waiting[i]));
            t_waiting.resize(m_from);
        }

      private:
        TOrqSimpleXMLProps& m_list;
        std::size_t m_from;
    } waiting(*this);

    while (in.refill()) {
        while (in.has_byte()) {
            if (state == AttrState::between_attributes && doc == nullptr) {
                if (read_simple_attributes(in, this, t_waiting)) {
                    waiting.settle();
                    in.finish();
                    return;
                }
                if (!in.has_byte()) break;
            }
            if (state == AttrState::in_value) {
                // Values are taken byte for byte up to the closing quote: copy the run at once.
                std::string_view rest = in.rest();
                const void* hit = std::memchr(rest.data(), quote, rest.size());
                std::size_t run =
                    hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data()) : rest.size();
                value.append(rest.substr(0, run));
                in.skip(run);
                if (!hit) break;
                in.next();
                if (doc != nullptr) {
                    // A decoding handler runs last and sees the list as it stands: whatever it
                    // does, this attribute is complete.
                    waiting.settle();
                    TOrqSimpleXMLProp* prop = Add(name, {});
                    if (!prefix.empty()) prop->NameSpace = prefix;
                    std::string decoded(value.view());
                    value.clear();
                    doc->DoDecodeValue(decoded);
                    prop->Value = decoded;
                } else {
                    auto prop = std::make_unique<TOrqSimpleXMLProp>();
                    prop->Name = name;
                    prop->Value = value.take();
                    prop->Parent = this;
                    if (!prefix.empty()) prop->NameSpace = prefix;
                    t_waiting.push_back(std::move(prop));
                }
                nivlo::let_go_if_large(name);
                state = AttrState::between_attributes;
                continue;
            }
            if (state == AttrState::in_name) {
                // A name's bytes are taken as a run; the byte that ends it is looked at below.
                std::string_view rest = in.rest();
                std::size_t run = 0;
                while (run < rest.size() && is_name_byte(static_cast<unsigned char>(rest[run])))
                    ++run;
                name.append(rest.data(), run);
                in.skip(run);
                if (!in.has_byte()) break;
            }
            unsigned char c = in.next();
            std::int64_t at = in.pos() - 1;
            switch (state) {
            case AttrState::between_attributes:
                if (nivlo::is_white(c)) break;
                if (is_name_byte(c)) {
                    name.assign(1, static_cast<char>(c));
                    prefix.clear();
                    state = AttrState::in_name;
                } else if (is_stop_byte(c)) {
                    waiting.settle();
                    in.set_pos(at);
                    in.finish();
                    return;
                } else {
                    FmtError(kPropUnexpected, {nivlo::one_byte(c)}, at);
                }
                break;
            case AttrState::in_name:
                if (is_name_byte(c)) {
                    name.push_back(static_cast<char>(c));
                } else if (c == ':') {
                    prefix = name;
                    name.clear();
                } else if (c == '=') {
                    if (name.empty() && prefix.empty()) no_name(c, at);
                    state = AttrState::before_value;
                } else if (nivlo::is_white(c)) {
                    state = AttrState::after_name;
                } else {
                    FmtError(kPropUnexpected, {nivlo::one_byte(c)}, at);
                }
                break;
            case AttrState::after_name:
                if (nivlo::is_white(c)) break;
                if (c == '=') {
                    if (name.empty() && prefix.empty()) no_name(c, at);
                    state = AttrState::before_value;
                } else
                    FmtError(kPropUnexpected, {nivlo::one_byte(c)}, at);
                break;
            case AttrState::before_value:
                if (nivlo::is_white(c)) break;
                if (c == '"' || c == '\'') {
                    quote = c;
                    value.clear();
                    state = AttrState::in_value;
                } else {
                    FmtError(kPropExpectQuote, {nivlo::one_byte(c)}, at);
                }
                break;
            case AttrState::in_value: break;
            }
        }
    }
    waiting.settle();
    in.finish();
}
