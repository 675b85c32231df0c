// The kind of fault the window and the command line name beside a message, and the window's box.
#include <gtest/gtest.h>

#include <string>

#include "error_texts.h"
#include "messages.h"
#include "qm_f_data_module.h"

namespace {

using nivlo::LeftOpen;
namespace msg = nivlo::msg;

// Messages as the readers make them: formats that share their opening words must still get
// their own kind, and what the input ended inside of wins over the message.
TEST(ErrorTexts, EachMessageGetsItsOwnKind) {
    struct Row {
        std::string message;
        LeftOpen left_open;
        const char* reason;
    };
    const Row rows[] = {
        {msg::format_message(msg::kElemBadEndTag, {"項目", "項目2"}), LeftOpen::nothing, "終了タグが一致しません"},
        {msg::format_message(msg::kElemBadEndTag, {"a", ""}), LeftOpen::attribute_value,
         "属性値の引用符が閉じていません"},
        {msg::format_message(msg::kElemBadEndTag, {"a", ""}), LeftOpen::element,
         "要素が閉じていません (終了タグがありません)"},
        {std::string(msg::kCommentEnd), LeftOpen::declaration, "宣言が閉じていません"},
        {std::string(msg::kCommentEnd), LeftOpen::comment, "コメントが閉じていません"},
        {msg::format_message(msg::kPropUnexpected, {"["}), LeftOpen::nothing, "属性の書き方が正しくありません"},
        {msg::format_message(msg::kPropExpectQuote, {"x"}), LeftOpen::nothing, "属性値が引用符で囲まれていません"},
        {msg::format_message(msg::kStatefulEncoding, {"ISO-2022-JP"}), LeftOpen::nothing, "対応していない文字コードです"},
        // Strict refusals that open with the same words.
        {std::string(msg::kElemLtInValue), LeftOpen::nothing, "属性値の中に \"<\" があります"},
        {msg::format_message(msg::kElemBadName, {"1", "1a"}), LeftOpen::nothing, "名前に使えない文字があります"},
        {msg::format_message(msg::kElemEntityNotWellFormed, {"e", "x"}), LeftOpen::nothing,
         "実体の内容が整形式ではありません"},
        {msg::format_message(msg::kElemEntityNotAllowed, {"e", "in an attribute value"}), LeftOpen::nothing,
         "ここでは使えない実体参照です"},
        {msg::format_message(msg::kElemEntityRecursive, {"e"}), LeftOpen::nothing, "実体が自分自身を参照しています"},
        // Not about the file's content.
        {msg::format_message(msg::kFileOpen, {"a.xml", "reason"}), LeftOpen::nothing, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(nivlo::text::reason_of(row.message, row.left_open), row.reason);
    }
}

// Names in a message are decoded by the file's encoding, and the message's own words stay as
// they are: an encoding that would change ASCII is not used, and stray bytes show by their code.
TEST(ErrorTexts, NamesAreDecodedOnlyByEncodingsThatKeepTheMessage) {
    const std::string message = "expecting </\x8D\x80\x96\xDA> but </a> found";
    struct Row {
        const char* encoding;
        std::string shown;
    };
    const Row rows[] = {
        {"Shift_JIS", "expecting </項目> but </a> found"},
        {"windows-31j", "expecting </項目> but </a> found"},
        {"", "expecting </0x8D0x800x960xDA> but </a> found"},
        {"cp933", "expecting </0x8D0x800x960xDA> but </a> found"},
        {"no-such-encoding", "expecting </0x8D0x800x960xDA> but </a> found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoding);
        EXPECT_EQ(nivlo::text::shown_message(message, row.encoding), row.shown);
    }
}

TEST(ErrorTexts, TheBoxNamesTheFileThePlaceAndTheKindBeforeTheMessage) {
    JobError error;
    error.text = "Invalid XML Element: Erroneous end of tag, expecting </項目> but </項目2> found.";
    error.line = 3;
    error.column = 10;
    error.reason = "終了タグが一致しません";
    EXPECT_EQ(nivlo::text::error_box_text("データ.xml", error),
              "ファイル: データ.xml\n場所: 3 行 10 列\n内容: 終了タグが一致しません\n\n" + error.text);
    // A file that cannot be opened has neither place nor kind.
    JobError plain;
    plain.text = "ファイル \"a.xml\" は開けません。";
    EXPECT_EQ(nivlo::text::error_box_text("a.xml", plain), "ファイル: a.xml\n\n" + plain.text);
}

} // namespace
