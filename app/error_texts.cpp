/*
 * Builds the Japanese text shown around a library error from its message, its place and what was
 * left open. reason_of answers from the left-open construct when there is one, and otherwise takes
 * the first row of kReasons whose format made_from accepts, so row order decides between formats
 * that could both fit. error_box_text works on a JobError whose reason and text are already filled
 * in, and adds the place through place_text. An empty reason or place means there is nothing to
 * tell, and its line is left out of the box.
 */
#include "error_texts.h"

#include <optional>

#include "case_compare.h"
#include "messages.h"
#include "platform/platform.h"
#include "read/byte_classes.h"
#include "qm_f_data_module.h"

namespace nivlo::text {

namespace {

// Whether message was made from format: its fixed pieces stand in it in order, the first at its
// start and the last at its end, with anything where format says "%s".
bool made_from(std::string_view message, std::string_view format) {
    // With format "<%s> and </%s>" and message "<a> and </b>", the first piece "<" fits and at
    // becomes 1. The piece "> and </" is then found at 2, which moves at to 10, and the last piece
    // ">" ends the message.
    std::size_t hole = format.find("%s");
    if (hole == std::string_view::npos) return message == format;
    if (!message.starts_with(format.substr(0, hole))) return false;
    std::size_t at = hole;
    for (;;) {
        format.remove_prefix(hole + 2);
        hole = format.find("%s");
        // The size test keeps the last piece off text that earlier pieces have used: "a" ends with
        // "a" but was not made from "a%sa", which needs at least 2 bytes.
        if (hole == std::string_view::npos) return message.size() >= at + format.size() && message.ends_with(format);
        // Taking the earliest match leaves the most text for the later pieces, so no other match
        // has to be tried.
        const std::size_t found = message.find(format.substr(0, hole), at);
        if (found == std::string_view::npos) return false;
        at = found + hole;
    }
}

struct Reason {
    std::string_view format;
    std::string_view reason;
};

// One row per message the readers raise; the first the message was made from names the fault.
constexpr Reason kReasons[] = {
    {msg::kElemBadEndTag, "終了タグが一致しません"},
    {msg::kElemExpectedBegin, "タグの書き方が正しくありません"},
    {msg::kElemExpectedEnd, "タグの書き方が正しくありません"},
    {msg::kElemNoName, "タグに名前がありません"},
    {msg::kElemTooDeep, "要素の入れ子が深すぎます"},
    {msg::kPropUnexpected, "属性の書き方が正しくありません"},
    {msg::kPropExpectQuote, "属性値が引用符で囲まれていません"},
    {msg::kCommentExpected, "コメントの書き方が正しくありません"},
    {msg::kCommentDoubleHyphen, "コメントの中に \"--\" があります"},
    {msg::kCommentEnd, "コメントが閉じていません"},
    {msg::kCDataExpected, "CDATA セクションの書き方が正しくありません"},
    {msg::kCDataEnd, "CDATA セクションが閉じていません"},
    {msg::kHeaderExpected, "XML 宣言の書き方が正しくありません"},
    {msg::kSheetExpected, "スタイルシート宣言の書き方が正しくありません"},
    {msg::kSheetEnd, "スタイルシート宣言が閉じていません"},
    {msg::kPrologText, "ルート要素の前に文字があります"},
    {msg::kPrologConstructEnd, "宣言が閉じていません"},
    {msg::kDocumentEnd, "ファイルが途中で終わっています"},
    {msg::kInstructionEnd, "処理命令が閉じていません"},
    {msg::kNoRoot, "ルート要素がありません"},
    {msg::kDocumentTrailing, "ルート要素の後に余分なデータがあります"},
    // The strict reading's refusals.
    {msg::kElemLtInValue, "属性値の中に \"<\" があります"},
    {msg::kElemBadReference, "\"&\" が参照になっていません"},
    {msg::kElemUndeclaredEntity, "宣言されていない実体参照です"},
    {msg::kElemBadCharReference, "XML で使えない文字の参照です"},
    {msg::kElemCDataEndInText, "テキストの中に \"]]>\" があります"},
    {msg::kElemDuplicateAttribute, "同じ属性が二度あります"},
    {msg::kElemBadName, "名前に使えない文字があります"},
    {msg::kElemUndeclaredPrefix, "宣言されていない名前空間接頭辞です"},
    {msg::kElemReservedNamespace, "予約された名前空間の使い方が正しくありません"},
    {msg::kElemNoWhiteBetweenAttributes, "属性の間に空白がありません"},
    {msg::kElemEntityNotWellFormed, "実体の内容が整形式ではありません"},
    {msg::kElemEntityNotAllowed, "ここでは使えない実体参照です"},
    {msg::kElemEntityRecursive, "実体が自分自身を参照しています"},
    {msg::kElemEntitiesTooLarge, "実体の展開が大きすぎます"},
    {msg::kElemEntitiesTooDeep, "実体の入れ子が深すぎます"},
    {msg::kHeaderNotFirst, "XML 宣言がファイルの先頭にありません"},
    {msg::kHeaderBadValue, "XML 宣言の値が正しくありません"},
    {msg::kInstructionBadTarget, "処理命令の名前が正しくありません"},
    {msg::kPrologMarkup, "ルート要素の前に使えないマークアップがあります"},
    {msg::kDocTypeSyntax, "文書型宣言の書き方が正しくありません"},
    {msg::kDocTypeReference, "文書型宣言の中で使えないパラメタ実体参照です"},
    {msg::kDocumentBadBytes, "文字コードとして正しくないバイトがあります"},
    {msg::kDocumentBadCharacter, "XML で使えない文字があります"},
    {msg::kUnsupportedEncoding, "対応していない文字コードです"},
    {msg::kStatefulEncoding, "対応していない文字コードです"},
    {msg::kUtf16Unpaired, "UTF-16 の文字が正しくありません"},
    {msg::kUtf16OddLength, "UTF-16 の文字が正しくありません"},
    {msg::kUtf16NotUtf8, "UTF-16 で書けない文字があります"},
};

std::string_view left_open_reason(LeftOpen left_open) {
    switch (left_open) {
    case LeftOpen::nothing: break;
    case LeftOpen::element: return "要素が閉じていません (終了タグがありません)";
    case LeftOpen::start_tag: return "開始タグが閉じていません";
    case LeftOpen::attribute_value: return "属性値の引用符が閉じていません";
    case LeftOpen::comment: return "コメントが閉じていません";
    case LeftOpen::cdata: return "CDATA セクションが閉じていません";
    case LeftOpen::instruction: return "処理命令が閉じていません";
    case LeftOpen::declaration: return "宣言が閉じていません";
    }
    return {};
}

} // namespace

std::string reason_of(std::string_view message, LeftOpen left_open) {
    // What was left open outranks the message, which is not looked at then: an unclosed comment
    // gets the same text whichever message came with it.
    if (left_open != LeftOpen::nothing) return std::string(left_open_reason(left_open));
    for (const Reason& r : kReasons)
        if (made_from(message, r.format)) return std::string(r.reason);
    return {};
}

std::string shown_message(std::string_view message, std::string_view encoding) {
    // Only encodings that keep ASCII as it is: the message's own words must come out unchanged.
    if (keeps_ascii(encoding))
        if (std::optional<std::string> decoded = platform::decoded_for_display(message, family_name(encoding)))
            return *decoded;
    // Reached both when the encoding does not keep ASCII and when the decoding gave no value, so
    // there is a text to show in either case.
    return msg::shown_as_utf8(message);
}

std::string place_text(std::int64_t line, std::int64_t column) {
    // Zero and negative lines count as unknown, and a column without a line is dropped. With a
    // line but no column only the first half is made: (3, 0) gives "3 行".
    if (line <= 0) return {};
    std::string text = std::to_string(line);
    text += " 行";
    if (column > 0) {
        text += ' ';
        text += std::to_string(column);
        text += " 列";
    }
    return text;
}

std::string error_box_text(const std::string& path, const JobError& error) {
    std::string text = "ファイル: " + path + "\n";
    if (const std::string place = place_text(error.line, error.column); !place.empty())
        text += "場所: " + place + "\n";
    if (!error.reason.empty()) text += "内容: " + error.reason + "\n";
    // The part above ends in a line break, so this one leaves a blank line before the message.
    // With no place and no reason the box is the file line, the blank line and the message.
    return text + "\n" + error.text;
}

} // namespace nivlo::text
