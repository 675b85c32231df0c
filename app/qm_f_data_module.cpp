#include "qm_f_data_module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "encoding/forms.h"
#include "encoding/utf16.h"
#include "error_texts.h"
#include "file_copy.h"
#include "job_streams.h"
#include "messages.h"
#include "platform/platform.h"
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

// Files are read in blocks of this size by the streaming job, and every long text, comment, CDATA
// section or processing instruction is read and written in pieces of about this size.
constexpr std::int64_t kJobBlock = std::int64_t{1} << 20;
constexpr std::size_t kJobPiece = std::size_t{1} << 20;

// A file with no root element would be written as a bare declaration, which no reader takes.
[[noreturn]] void refuse_rootless() {
    throw EOrqSimpleXMLError(std::string(nivlo::msg::kNoRoot), -1);
}

} // namespace

// The plan of one job over one input. The writer's reading (`writer`) is opened first, and its
// first bytes give the text form. Everything else that reads the input shares one second
// reading (`again`), opened only when first needed: the prescan of the settings that need one,
// the declaration's look at the body, the depth check, the comparison with what is written and,
// for UTF-16 input, the error offset in the file's own bytes. So a file is opened twice at most,
// and a third time only for its backup copy.
struct TFQmFDataModule::Input {
    Opener open;
    nivlo::InputForm form;
    std::unique_ptr<nivlo::Stream> writer;
    std::unique_ptr<nivlo::Stream> again;
    bool cannot_read_again = false;

    // The second reading, from wherever its last user left it; null when the input cannot be
    // read again.
    nivlo::Stream* second() {
        if (!again && !cannot_read_again) {
            again = open();
            cannot_read_again = !again;
        }
        return again.get();
    }
    nivlo::Stream& second_or_fail() {
        nivlo::Stream* raw = second();
        if (raw == nullptr) throw nivlo::StreamError(std::string(kCannotReadAgain));
        return *raw;
    }
    // The text the readers read, from the start of the second reading.
    std::unique_ptr<nivlo::Stream> second_text() {
        nivlo::Stream* raw = second();
        if (raw == nullptr) return nullptr;
        raw->seek(0);
        return nivlo::readable_as_utf8(std::make_unique<nivlo::job::LentStream>(*raw), form);
    }
    std::unique_ptr<nivlo::Stream> second_text_or_fail() {
        second_or_fail();
        return second_text();
    }

    static constexpr std::string_view kCannotReadAgain = "The input cannot be read a second time";
};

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
        show_error(e);
    } catch (const std::exception& e) {
        show_error(e.what());
    }
    return false;
}

TFQmFDataModule::Opener TFQmFDataModule::file_opener(const std::string& path) const {
    return [this, path]() -> std::unique_ptr<nivlo::Stream> {
        std::unique_ptr<nivlo::Stream> in =
            m_open_input ? m_open_input(path)
                         : std::make_unique<nivlo::FileStream>(path, nivlo::FileStream::Mode::read);
        if (!m_byte_progress) return in;
        return std::make_unique<nivlo::job::ReportingStream>(std::move(in), m_byte_progress);
    };
}

TFQmFDataModule::Input TFQmFDataModule::open_input(const Opener& open) {
    Input input;
    input.open = open;
    input.writer = open();
    input.form = nivlo::input_form_of(*input.writer);
    input.writer->seek(0);
    return input;
}

bool TFQmFDataModule::prescan_needed() const {
    return m_line_end == LineEnd::keep || m_xml->keep_text() || !can_stream();
}

bool TFQmFDataModule::ReformatFile(const std::string& path, const std::string& indent,
                                   const std::string& backup_name, bool backup) {
    // Only a file that loads is copied, and the copy must be complete before the file is
    // rewritten: a backup asked for but not made stops the job, since the user relies on it.
    const bool backing_up = backup && !backup_name.empty();
    m_unchanged = false;
    return guarded([&] {
        Input input = open_input(file_opener(path));
        in_file_offsets(input, [&] {
            // A file already as the job would write it is left alone: no backup, no temporary
            // file, no rename, so its times, links and a backup made by an earlier run all stay.
            // The output is compared with the file as it is written, and only from the first
            // byte that differs does it go to the new file, the backup made just before.
            nivlo::SafeSave save(path);
            nivlo::job::Comparison same(input.second_or_fail(), [&]() -> nivlo::Stream& {
                return save.begin([&] {
                    if (backing_up) nivlo::copy_file(path, backup_name);
                });
            });
            try {
                if (can_stream())
                    write_output(input, indent, same, backing_up);
                else
                    write_through_tree(input, indent, same);
                m_unchanged = same.settle();
            } catch (const nivlo::FileOpenError&) {
                // A file that may not be written is refused before anything is written; a fault
                // in the file is still the one reported first.
                if (save.begun() && !backing_up) check_loads(*input.second_text_or_fail());
                throw;
            }
            if (!m_unchanged) save.commit();
        });
    });
}

bool TFQmFDataModule::reformat_file_to(const std::string& path, const std::string& indent, nivlo::Stream& out) {
    return reformat_input_to(file_opener(path), indent, out);
}

bool TFQmFDataModule::reformat_input_to(const Opener& open, const std::string& indent, nivlo::Stream& out) {
    return guarded([&] {
        Input input = open_input(open);
        in_file_offsets(input, [&] {
            if (can_stream())
                write_output(input, indent, out, false);
            else
                write_through_tree(input, indent, out);
        });
    });
}

std::optional<bool> TFQmFDataModule::is_reformatted(const std::string& path, const std::string& indent) {
    return input_is_reformatted(file_opener(path), indent);
}

std::optional<bool> TFQmFDataModule::input_is_reformatted(const Opener& open, const std::string& indent) {
    bool same_bytes = false;
    const bool done = guarded([&] {
        Input input = open_input(open);
        in_file_offsets(input, [&] {
            // After the first difference the rest is still read, for the faults it may hold.
            nivlo::job::DiscardStream rest;
            nivlo::job::Comparison same(input.second_or_fail(), [&]() -> nivlo::Stream& { return rest; });
            if (can_stream())
                write_output(input, indent, same, false);
            else
                write_through_tree(input, indent, same);
            same_bytes = same.settle();
        });
    });
    if (!done) return std::nullopt;
    return same_bytes;
}

std::optional<std::string> TFQmFDataModule::reformat_to_bytes(const std::string& path,
                                                              const std::string& indent) {
    nivlo::MemoryStream out;
    if (!reformat_file_to(path, indent, out)) return std::nullopt;
    return out.take_data();
}

std::optional<std::string> TFQmFDataModule::reformat_bytes(const std::string& input,
                                                           const std::string& indent) {
    nivlo::MemoryStream out;
    if (!reformat_input_to([&] { return std::make_unique<nivlo::job::BytesStream>(input); }, indent, out))
        return std::nullopt;
    return out.take_data();
}

std::optional<std::string> TFQmFDataModule::reformat_bytes_through_tree(const std::string& input,
                                                                        const std::string& indent) {
    nivlo::MemoryStream out;
    const bool done = guarded([&] {
        Input bytes = open_input([&] { return std::make_unique<nivlo::job::BytesStream>(input); });
        in_file_offsets(bytes, [&] { write_through_tree(bytes, indent, out); });
    });
    if (!done) return std::nullopt;
    return out.take_data();
}

void TFQmFDataModule::write_through_tree(Input& input, const std::string& indent, nivlo::Stream& out) {
    load_tree(input);
    prepare_save(indent, line_break_for(input), input.form);
    save_tree(out, input.form);
}

void TFQmFDataModule::load_tree(Input& input) {
    // The whole input is loaded, whatever its source: text after the root would vanish.
    std::unique_ptr<nivlo::Stream> text = nivlo::readable_as_utf8(std::move(input.writer), input.form);
    m_xml->load_whole_input(*text);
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

void TFQmFDataModule::in_file_offsets(Input& input, const std::function<void()>& work) {
    if (!input.form.is_utf16()) {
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
        nivlo::Stream* raw = input.second();
        if (raw == nullptr) throw;
        raw->seek(0);
        nivlo::Utf16Reader again(std::make_unique<nivlo::job::LentStream>(*raw), input.form);
        // The place the reader counted stays: it is in the file's own lines and code units.
        EOrqSimpleXMLError in_file(e.what(), again.input_offset(e.offset()), e.line(), e.column());
        in_file.set_context(e.left_open(), e.encoding());
        throw in_file;
    }
}

void TFQmFDataModule::check_loads(nivlo::Stream& in) const {
    nivlo::Tokenizer tokenizer(in, kJobBlock);
    tokenizer.set_piece_size(kJobPiece);
    tokenizer.set_strict(m_xml->strict());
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

void TFQmFDataModule::write_output(Input& input, const std::string& indent, nivlo::Stream& out, bool loads_first) {
    const nivlo::InputForm& form = input.form;
    // The prescan: each part only where a setting asks for it, all on the second reading.
    const std::string line_break = line_break_for(input);
    std::optional<std::vector<bool>> holders;
    bool loads_known = false;
    if (m_xml->keep_text()) {
        // Which elements hold text is known only at their end tags, and decides how their start
        // tags are written. Finding them reads the whole input, which also meets any fault.
        std::unique_ptr<nivlo::Stream> text = input.second_text_or_fail();
        nivlo::Tokenizer reading(*text, kJobBlock);
        reading.set_piece_size(kJobPiece);
        reading.set_strict(m_xml->strict());
        holders = nivlo::find_text_holders(reading);
        loads_known = true;
    } else if (loads_first) {
        check_loads(*input.second_text_or_fail());
        loads_known = true;
    }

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
    std::unique_ptr<nivlo::Stream> in = nivlo::readable_as_utf8(std::move(input.writer), form);
    nivlo::Tokenizer tokenizer(*in, kJobBlock);
    tokenizer.set_piece_size(kJobPiece);
    tokenizer.set_strict(m_xml->strict());
    // The declaration for a file without a prolog names iso-8859-1 unless the body holds a byte
    // of 128 or above (see prepare_save). Finding that out needs the whole body before its first
    // byte is written: the second reading looks from the root on.
    const bool had_root = nivlo::reindent(
        tokenizer, target, unit,
        [&](std::int64_t body) {
            if (form.form != nivlo::TextForm::bytes) return declared_encoding(form, false);
            std::unique_ptr<nivlo::Stream> again = input.second_text_or_fail();
            if (!m_xml->strict()) return declared_encoding(form, written_body_has_high_byte(*again, body));
            // The look at the body reads leniently; a fault it meets is left to the strict
            // reading, which reports the file's first fault, as the tree's load does.
            try {
                return declared_encoding(form, written_body_has_high_byte(*again, body));
            } catch (const EOrqSimpleXMLError&) {
                return declared_encoding(form, true);
            }
        },
        [&] {
            if (loads_known) return;
            // An input that cannot be read again (a pipe) goes without the early look; its
            // output is held back until the job succeeds.
            if (std::unique_ptr<nivlo::Stream> again = input.second_text()) check_loads(*again);
        },
        holders ? &*holders : nullptr, m_xml->kept_layout(),
        [&]() -> nivlo::Stream* {
            // What a long value's layout depends on past its end is looked up in the second reading
            // rather than held back: the same bytes at the same offsets, but for UTF-16, which is
            // read from its start only, and a pipe, perhaps never again.
            return form.is_utf16() ? nullptr : input.second();
        });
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

std::string TFQmFDataModule::line_break_for(Input& input) const {
    switch (m_line_end) {
    case LineEnd::crlf: return std::string(kCrLf);
    case LineEnd::lf: return "\n";
    case LineEnd::keep: break;
    }
    // The document drops the white space between nodes, where a file's first line break usually
    // stands, so it is looked up in the input itself; reading stops at the first one.
    std::unique_ptr<nivlo::Stream> in = input.second_text_or_fail();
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

void TFQmFDataModule::show_error(const std::string& message) {
    if (!m_show_error) return;
    JobError error;
    error.text = error_display_text(message);
    m_show_error(error);
}

void TFQmFDataModule::show_error(const EOrqSimpleXMLError& e) {
    if (!m_show_error) return;
    // The names the message quotes are the file's bytes: shown in its encoding, never as garbage.
    const std::string message = nivlo::text::shown_message(e.what(), e.encoding());
    m_show_error(JobError{error_display_text(message), e.offset(), e.line(), e.column(),
                          nivlo::text::reason_of(e.what(), e.left_open()), e.left_open()});
}

std::string error_display_text(const std::string& message) {
    if (message.empty()) return message;
    // Messages are UTF-8: the last character begins at the last byte that is not a continuation
    // byte (0x80 to 0xBF).
    std::size_t lead = message.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(message[lead]) & 0xC0) == 0x80)
        --lead;
    if (std::string_view(message).substr(lead) == "。") return message;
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
    // Read leniently, whatever the job's settings: this reading starts at the root, behind the
    // DOCTYPE that declares its entities, and the reading that writes holds every byte to the
    // job's rules anyway.
    in.seek(offset);
    nivlo::Tokenizer tokenizer(in, kJobBlock);
    tokenizer.set_piece_size(kJobPiece);
    tokenizer.begin(nivlo::Tokenizer::Mode::document);
    nivlo::Token t;
    while (tokenizer.next(t)) {
        switch (t.kind) {
        case nivlo::TokenKind::start_tag:
            if (has_high_byte(t.name) || has_high_byte(t.prefix)) return true;
            // A long value comes in pieces, in the attribute the tag's reading stands in.
            for (;;) {
                for (std::size_t i = 0; i <= t.attribute_count && i < t.attributes.size(); ++i) {
                    const nivlo::Attribute& a = t.attributes[i];
                    if (i == t.attribute_count && !t.more) break;
                    if (has_high_byte(a.prefix) || has_high_byte(a.name) || has_high_byte(a.value)) return true;
                }
                if (!t.more) break;
                tokenizer.next_piece(t);
            }
            break;
        case nivlo::TokenKind::text:
        case nivlo::TokenKind::comment:
        case nivlo::TokenKind::cdata:
        case nivlo::TokenKind::instruction:
            if (has_high_byte(t.value.view())) return true;
            while (t.more) {
                tokenizer.next_piece(t);
                if (has_high_byte(t.value.view())) return true;
            }
            break;
        default: break;
        }
    }
    return false;
}
