#include "qm_f_data_module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "encoding/forms.h"
#include "encoding/utf16.h"
#include "file_copy.h"
#include "messages.h"
#include "read/tokenizer.h"
#include "safe_save.h"
#include "write/writer.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kLineBreakProbeBlock = 1 << 16;

bool has_high_byte(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Files are read in blocks of this size by the streaming job.
constexpr std::int64_t kJobBlock = std::int64_t{1} << 20;

// A read-only stream over bytes held by the caller.
class BytesStream final : public nivlo::Stream {
  public:
    explicit BytesStream(std::string_view bytes) : m_bytes(bytes) {}
    std::int64_t read(char* buf, std::int64_t count) override {
        std::string_view v = read_view(count);
        if (!v.empty()) std::memcpy(buf, v.data(), v.size());
        return static_cast<std::int64_t>(v.size());
    }
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    void seek(std::int64_t pos) override { m_pos = std::clamp<std::int64_t>(pos, 0, size()); }
    std::string_view read_view(std::int64_t max) override {
        const std::string_view v = m_bytes.substr(static_cast<std::size_t>(m_pos),
                                                  static_cast<std::size_t>(std::max<std::int64_t>(max, 0)));
        m_pos += static_cast<std::int64_t>(v.size());
        return v;
    }

  private:
    std::string_view m_bytes;
    std::int64_t m_pos = 0;
};

// Takes what the job writes and compares it with the bytes already in the file, writing nothing:
// the file is rewritten only when they differ. Raises Differs at the first byte that does.
struct Differs {};
class SameBytes final : public nivlo::Stream {
  public:
    explicit SameBytes(nivlo::Stream& original) : m_original(original) {}
    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override {
        for (std::int64_t done = 0; done < count;) {
            const std::string_view v = m_original.read_view(count - done);
            if (v.empty() || std::memcmp(v.data(), buf + done, v.size()) != 0) throw Differs{};
            done += static_cast<std::int64_t>(v.size());
        }
        m_written += count;
        return count;
    }
    std::int64_t position() const override { return m_written; }
    std::int64_t size() const override { return m_written; }
    void seek(std::int64_t) override {}
    // Every byte written matched, and the file holds no more.
    bool same() const { return m_original.position() == m_original.size(); }

  private:
    nivlo::Stream& m_original;
    std::int64_t m_written = 0;
};

// A file with no root element would be written as a bare declaration, which no reader takes.
[[noreturn]] void refuse_rootless() {
    throw EOrqSimpleXMLError(std::string(nivlo::msg::kNoRoot), -1);
}

} // namespace

TFQmFDataModule::TFQmFDataModule() : m_xml(std::make_unique<TOrqSimpleXML>()) {
    // The module's own settings, applied over the component's defaults: no value or entity
    // coding, so every byte of the file passes through unchanged.
    m_xml->SetIndentString("  ");
    m_xml->SetOptions({sxoAutoIndent});
}

template <class Work> bool TFQmFDataModule::guarded(Work&& work) {
    try {
        work();
        return true;
    } catch (const EOrqSimpleXMLError& e) {
        show_error(e.what(), e.offset());
    } catch (const std::exception& e) {
        show_error(e.what(), -1);
    }
    return false;
}

bool TFQmFDataModule::ReformatFile(const std::string& path, const std::string& indent,
                                   const std::string& backup_name, bool backup) {
    // Only a file that loads is copied, and the copy must be complete before the file is
    // rewritten: a backup asked for but not made stops the job, since the user relies on it.
    const bool backing_up = backup && !backup_name.empty();
    m_unchanged = false;
    return guarded([&] {
        const Opener open_raw = [&] {
            return std::make_unique<nivlo::FileStream>(path, nivlo::FileStream::Mode::read);
        };
        const nivlo::InputForm form = nivlo::input_form_of(*open_raw());
        const Opener open = [&] { return nivlo::readable_as_utf8(open_raw(), form); };
        in_file_offsets(form, open_raw, [&] {
            if (!can_stream()) {
                load_tree(path, form, open);
                prepare_save(indent, line_break_for_input(open), form);
                nivlo::MemoryStream bytes;
                save_tree(bytes, form);
                try {
                    std::unique_ptr<nivlo::Stream> original = open_raw();
                    if (original->size() == static_cast<std::int64_t>(bytes.data().size())) {
                        SameBytes same(*original);
                        same.write_all(bytes.data());
                        m_unchanged = same.same();
                    }
                } catch (const Differs&) {
                } catch (const nivlo::FileOpenError&) {
                    // Gone since it was read: the save reports what stands there now.
                }
                if (m_unchanged) return;
                if (backing_up) nivlo::copy_file(path, backup_name);
                nivlo::save_file_safely(path, [&](nivlo::Stream& out) { out.write_all(bytes.data()); });
                return;
            }
            const std::string line_break = line_break_for_input(open);
            std::optional<std::vector<bool>> holders;
            // A file already as the job would write it is left alone: no backup, no temporary
            // file, no rename, so its times, links and a backup made by an earlier run all stay.
            // Finding that out writes nothing, and stops at the first byte that differs.
            {
                std::unique_ptr<nivlo::Stream> in = open();
                std::unique_ptr<nivlo::Stream> original = open_raw();
                SameBytes same(*original);
                try {
                    stream_job(form, *in, same, indent, line_break, holders, open);
                    m_unchanged = same.same();
                } catch (const Differs&) {
                }
            }
            if (m_unchanged) return;
            // Streamed, the file is known to load only once it is written out; with a backup
            // asked for it is read through once first, so that the copy comes before the rewrite.
            if (backing_up) {
                check_loads(*open());
                nivlo::copy_file(path, backup_name);
            }
            std::unique_ptr<nivlo::Stream> in = open();
            bool written = false;
            try {
                nivlo::save_file_safely(path, [&](nivlo::Stream& out) {
                    written = true;
                    stream_job(form, *in, out, indent, line_break, holders, open);
                });
            } catch (const nivlo::FileOpenError&) {
                // A file that may not be written is refused before anything is read; a fault in
                // the file is still the one reported first.
                if (!written && !backing_up) check_loads(*open());
                throw;
            }
        });
    });
}

std::optional<std::string> TFQmFDataModule::reformat_to_bytes(const std::string& path,
                                                              const std::string& indent) {
    nivlo::MemoryStream out;
    const bool done = guarded([&] {
        const Opener open_raw = [&] {
            return std::make_unique<nivlo::FileStream>(path, nivlo::FileStream::Mode::read);
        };
        const nivlo::InputForm form = nivlo::input_form_of(*open_raw());
        const Opener open = [&] { return nivlo::readable_as_utf8(open_raw(), form); };
        in_file_offsets(form, open_raw, [&] {
            if (!can_stream()) {
                load_tree(path, form, open);
                prepare_save(indent, line_break_for_input(open), form);
                save_tree(out, form);
                return;
            }
            const std::string line_break = line_break_for_input(open);
            std::unique_ptr<nivlo::Stream> in = open();
            std::optional<std::vector<bool>> holders;
            stream_job(form, *in, out, indent, line_break, holders, open);
        });
    });
    if (!done) return std::nullopt;
    return out.take_data();
}

std::optional<std::string> TFQmFDataModule::reformat_bytes(const std::string& input,
                                                           const std::string& indent) {
    if (!can_stream()) return reformat_bytes_through_tree(input, indent);
    nivlo::MemoryStream out;
    const bool done = guarded([&] {
        const Opener open_raw = [&] { return std::make_unique<BytesStream>(input); };
        const nivlo::InputForm form = nivlo::input_form_of(input);
        const Opener open = [&] { return nivlo::readable_as_utf8(open_raw(), form); };
        in_file_offsets(form, open_raw, [&] {
            const std::string line_break =
                form.is_utf16() ? line_break_for_input(open) : line_break_for_bytes(input);
            std::unique_ptr<nivlo::Stream> in = open();
            std::optional<std::vector<bool>> holders;
            stream_job(form, *in, out, indent, line_break, holders, open);
        });
    });
    if (!done) return std::nullopt;
    return out.take_data();
}

std::optional<std::string> TFQmFDataModule::reformat_bytes_through_tree(const std::string& input,
                                                                        const std::string& indent) {
    nivlo::MemoryStream out;
    const bool done = guarded([&] {
        const Opener open_raw = [&] { return std::make_unique<nivlo::MemoryStream>(input); };
        const nivlo::InputForm form = nivlo::input_form_of(input);
        const Opener open = [&] { return nivlo::readable_as_utf8(open_raw(), form); };
        in_file_offsets(form, open_raw, [&] {
            // Input from memory meets the file load's rule: text after the root would vanish.
            std::unique_ptr<nivlo::Stream> in = open();
            m_xml->load_whole_input(*in);
            if (m_xml->Root().Name().empty()) refuse_rootless();
            prepare_save(indent, form.is_utf16() ? line_break_for_input(open) : line_break_for_bytes(input),
                         form);
            save_tree(out, form);
        });
    });
    if (!done) return std::nullopt;
    return out.take_data();
}

void TFQmFDataModule::load_tree(const std::string& path, const nivlo::InputForm& form, const Opener& open) {
    if (!form.is_utf16()) {
        m_xml->LoadFromFile(path);
    } else {
        std::unique_ptr<nivlo::Stream> in = open();
        m_xml->load_whole_input(*in);
    }
    if (m_xml->Root().Name().empty()) refuse_rootless();
}

void TFQmFDataModule::save_tree(nivlo::Stream& out, const nivlo::InputForm& form) {
    if (form.form == nivlo::TextForm::utf8_bom) out.write_all(nivlo::kUtf8Bom);
    if (!form.is_utf16()) {
        m_xml->SaveToStream(out);
        return;
    }
    nivlo::Utf16Writer utf16(out, form.big_endian(), form.utf16_bom);
    m_xml->SaveToStream(utf16);
    utf16.finish();
}

void TFQmFDataModule::in_file_offsets(const nivlo::InputForm& form, const Opener& open_raw,
                                      const std::function<void()>& work) {
    if (!form.is_utf16()) {
        work();
        return;
    }
    try {
        work();
    } catch (const nivlo::Utf16Error&) {
        throw;
    } catch (const EOrqSimpleXMLError& e) {
        // The readers count the UTF-8 they were given; the user knows the file's own bytes.
        if (e.offset() < 0) throw;
        nivlo::Utf16Reader again(open_raw(), form);
        throw EOrqSimpleXMLError(e.what(), again.input_offset(e.offset()));
    }
}

void TFQmFDataModule::check_loads(nivlo::Stream& in) {
    nivlo::Tokenizer tokenizer(in, kJobBlock);
    tokenizer.begin(nivlo::Tokenizer::Mode::document);
    nivlo::Token t;
    bool had_root = false;
    while (tokenizer.next(t))
        had_root |= t.kind == nivlo::TokenKind::start_tag;
    tokenizer.require_only_white_space();
    if (!had_root) refuse_rootless();
}

bool TFQmFDataModule::can_stream() const {
    const TOrqSimpleXML& x = *m_xml;
    return x.plain_values() && !x.OnLoadProgress && !x.OnSaveProgress && !x.OnTagParsed && !x.OnValueParsed &&
           !x.OnDecodeStream && !x.OnEncodeStream;
}

void TFQmFDataModule::stream_job(const nivlo::InputForm& form, nivlo::Stream& in, nivlo::Stream& out,
                                 const std::string& indent, const std::string& line_break,
                                 std::optional<std::vector<bool>>& holders, const Opener& second_look) {
    // The tree is not used, but its settings are: the indent it takes is the one written.
    m_xml->Root().Clear();
    m_xml->Prolog().Clear();
    m_xml->SetIndentString(indent);
    const std::string unit = m_xml->Options().contains(sxoAutoIndent) ? m_xml->IndentString() : std::string();
    // A UTF-16 file is written through an encoder: the writer sees UTF-8 as for any other file.
    if (form.form == nivlo::TextForm::utf8_bom) out.write_all(nivlo::kUtf8Bom);
    std::optional<nivlo::Utf16Writer> utf16;
    nivlo::Stream& target = form.is_utf16() ? utf16.emplace(out, form.big_endian(), form.utf16_bom) : out;
    target.set_line_break(line_break);
    if (m_xml->keep_text() && !holders) {
        // Which elements hold text is known only at their end tags, and decides how their start
        // tags are written: one reading of the whole input first (which also meets any fault of
        // the file before a byte is written).
        std::unique_ptr<nivlo::Stream> first = second_look();
        nivlo::Tokenizer reading(*first, kJobBlock);
        holders = nivlo::find_text_holders(reading);
    }
    nivlo::Tokenizer tokenizer(in, kJobBlock);
    // The declaration for a file without a prolog names iso-8859-1 unless the body holds a byte
    // of 128 or above (see prepare_save). Finding that out needs the whole body before its first
    // byte is written, so the input is read a second time, from the root on: a plain search for
    // such a byte first, and only where one is found, a reading of what would be written.
    const bool had_root = nivlo::reindent(
        tokenizer, target, unit,
        [&](std::int64_t body) {
            if (form.form != nivlo::TextForm::bytes) return declared_encoding(form, false);
            std::unique_ptr<nivlo::Stream> again = second_look();
            return declared_encoding(form, written_body_has_high_byte(*again, body));
        },
        [&] {
            std::unique_ptr<nivlo::Stream> again = second_look();
            check_loads(*again);
        },
        holders ? &*holders : nullptr);
    if (!had_root) refuse_rootless();
    if (utf16) utf16->finish();
}

void TFQmFDataModule::prepare_save(const std::string& indent, const std::string& line_break,
                                   const nivlo::InputForm& form) {
    m_xml->set_line_break(line_break);
    m_xml->SetIndentString(indent);
    // A document without any prolog node is written with the default declaration, which names
    // iso-8859-1. For text holding a byte of 128 or above that claim is false (such bytes are
    // most likely UTF-8) and would make every reader change the text's meaning, so the
    // declaration then names no encoding. The tree is scanned rather than the file, because the
    // claim is about what gets written: the tree holds exactly the bytes the writers emit, while
    // what the reader dropped (white space between nodes, a byte-order mark) is never written.
    TOrqSimpleXMLElemsProlog& prolog = m_xml->Prolog();
    if (prolog.Count() != 0) return;
    bool high = form.form == nivlo::TextForm::bytes && subtree_has_high_byte(m_xml->Root());
    for (std::int64_t i = 0; form.form == nivlo::TextForm::bytes && !high && i < m_xml->after_root().Count(); ++i)
        high = has_high_byte(m_xml->after_root().Item(i)->Value());
    const std::string encoding = declared_encoding(form, high);
    if (encoding == nivlo::layout::kDefaultEncoding) return;
    auto header = std::make_unique<TOrqSimpleXMLElemHeader>(nullptr);
    header->Encoding = encoding;
    prolog.add(std::move(header));
}

std::string TFQmFDataModule::line_break_for_input(const Opener& open) const {
    if (m_line_end != LineEnd::keep) return line_break_for_bytes({});
    // The document drops the white space between nodes, where a file's first line break usually
    // stands, so it is looked up in the file itself; reading stops at the first one.
    std::unique_ptr<nivlo::Stream> in = open();
    std::string head;
    std::string block(kLineBreakProbeBlock, '\0');
    for (;;) {
        std::int64_t got = 0;
        try {
            got = in->read(block.data(), static_cast<std::int64_t>(block.size()));
        } catch (const nivlo::Utf16Error&) {
            // A fault in the text is the readers' to report, in its place among the others:
            // the line break is looked for only in what comes before it.
            break;
        }
        if (got <= 0) break;
        head.append(block.data(), static_cast<std::size_t>(got));
        std::size_t at = head.find_first_of("\r\n");
        if (at == std::string::npos) {
            head.clear();
            continue;
        }
        // A CR at the end of the block needs the next byte to tell CR LF from a lone CR.
        if (head[at] == '\n' || at + 1 < head.size()) break;
    }
    return first_line_break(head);
}

std::string TFQmFDataModule::line_break_for_bytes(std::string_view input) const {
    switch (m_line_end) {
    case LineEnd::crlf: return std::string(kCrLf);
    case LineEnd::lf: return "\n";
    case LineEnd::keep: return first_line_break(input);
    }
    return std::string(kCrLf);
}

void TFQmFDataModule::show_error(const std::string& message, std::int64_t offset) {
    if (m_show_error) m_show_error(JobError{error_display_text(message), offset});
}

std::string error_display_text(const std::string& message) {
    if (message.empty()) return message;
    // Messages are UTF-8: the last character begins at the last byte that is not a continuation
    // byte (0x80 to 0xBF).
    std::size_t lead = message.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(message[lead]) & 0xC0) == 0x80)
        --lead;
    if (static_cast<unsigned char>(message[lead]) > static_cast<unsigned char>('.')) return message + ".";
    return message;
}

std::string default_backup_name(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find_first_of("/\\:", dot) == std::string::npos)
        return path.substr(0, dot) + ".bak";
    return path + ".bak";
}

std::string first_line_break(std::string_view bytes) {
    std::size_t at = bytes.find_first_of("\r\n");
    if (at == std::string_view::npos) return std::string(kCrLf);
    if (bytes[at] == '\n') return "\n";
    return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? std::string(kCrLf) : "\r";
}

std::string declared_encoding(const nivlo::InputForm& form, bool body_has_high_byte) {
    switch (form.form) {
    case nivlo::TextForm::utf16_le:
    case nivlo::TextForm::utf16_be: return "UTF-16";
    // A byte-order mark and an iso-8859-1 label contradict each other.
    case nivlo::TextForm::utf8_bom: return {};
    case nivlo::TextForm::bytes: break;
    }
    return body_has_high_byte ? std::string() : std::string(nivlo::layout::kDefaultEncoding);
}

bool subtree_has_high_byte(const TOrqSimpleXMLElem& element) {
    std::vector<const TOrqSimpleXMLElem*> pending{&element};
    while (!pending.empty()) {
        const TOrqSimpleXMLElem* node = pending.back();
        pending.pop_back();
        if (has_high_byte(node->Name()) || has_high_byte(node->Value()) || has_high_byte(node->NameSpace()))
            return true;
        if (const TOrqSimpleXMLProps* props = node->properties_if_any()) {
            for (std::int64_t i = 0; i < props->Count(); ++i) {
                const TOrqSimpleXMLProp* prop = props->Item(i);
                if (has_high_byte(prop->Name) || has_high_byte(prop->Value) || has_high_byte(prop->NameSpace))
                    return true;
            }
        }
        if (const TOrqSimpleXMLElems* items = node->items_if_any())
            for (std::int64_t i = 0; i < items->Count(); ++i)
                pending.push_back(items->Item(i));
    }
    return false;
}

bool written_body_has_high_byte(nivlo::Stream& in, std::int64_t offset) {
    in.seek(offset);
    bool any = false;
    for (std::string_view block = in.read_view(kJobBlock); !block.empty() && !any; block = in.read_view(kJobBlock))
        any = has_high_byte(block);
    if (!any) return false;
    // Bytes the writer drops (the prefix before a name's last colon but one, end tags) do not count.
    in.seek(offset);
    nivlo::Tokenizer tokenizer(in, kJobBlock);
    tokenizer.begin(nivlo::Tokenizer::Mode::document);
    nivlo::Token t;
    while (tokenizer.next(t)) {
        switch (t.kind) {
        case nivlo::TokenKind::start_tag:
            if (has_high_byte(t.name) || has_high_byte(t.prefix)) return true;
            for (std::size_t i = 0; i < t.attribute_count; ++i) {
                const nivlo::Attribute& a = t.attributes[i];
                if (has_high_byte(a.prefix) || has_high_byte(a.name) || has_high_byte(a.value)) return true;
            }
            break;
        case nivlo::TokenKind::text:
        case nivlo::TokenKind::comment:
        case nivlo::TokenKind::cdata:
        case nivlo::TokenKind::instruction:
            if (has_high_byte(t.value.view())) return true;
            break;
        default: break;
        }
    }
    return false;
}
