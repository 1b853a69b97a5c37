/*
 * Turns choices and typed texts into command texts for the reader, and replies into report lines
 * and JSON fields. A command builder bundles the text to send with a wait time, a translated
 * failure line and the functions that will read the reply. The line functions and the field
 * functions read the same byte positions separately, so a changed reply layout has to be changed
 * in both. Nothing here keeps state between calls.
 */
#include "mifarelines.h"

#include "texts.h"

#include <QCoreApplication>

namespace mifare {

namespace {
// The page's texts, translated under the name of this class, which is
// the project's only one of that name: lupdate finds the context by it.
struct MifareLines {
    // The header's QT_TRANSLATE_NOOP texts name this context as a string, so renaming the struct
    // alone would leave tr(kReadFailed) without its translation.
    Q_DECLARE_TR_FUNCTIONS(MifareLines)
};
} // namespace

using texts::field;
using texts::kLineEnd;

namespace {
QString doneText() {
    return MifareLines::tr("操作成功   ");
}
} // namespace

// Key B with request mode All gives 2 + 1, so "$03"; key A with Idle gives "$00".
QString accessModeText(bool all, bool keyB) {
    return QStringLiteral("$0%1").arg((keyB ? 2 : 0) + (all ? 1 : 0));
}

// count and start are both plain strings, so swapping them compiles and asks for other blocks.
texts::Command readBlocks(Access a, const QString &count, const QString &start,
                          const QString &key) {
    return {QStringLiteral("20") + accessModeText(a.all, a.keyB) + count + start + key,
            kBlockWaitMs,
            MifareLines::tr(kReadFailed),
            texts::lines(readBlockLines),
            blockFields,
            {},
            false};
}

texts::Command writeBlocks(Access a, const QString &count, const QString &start, const QString &key,
                           const QString &data) {
    return {QStringLiteral("21") + accessModeText(a.all, a.keyB) + count + start + key + data,
            kBlockWaitMs,
            MifareLines::tr(kReadFailed),
            texts::lines(writeBlockLines),
            blockFields,
            {},
            false};
}

// haltLines needs no reply bytes; the lambda drops the reply to fit the signature the other line
// functions have.
texts::Command halt() {
    return {QStringLiteral("06"),
            kShortWaitMs,
            MifareLines::tr(kHaltFailed),
            texts::lines([](const rfid::Reply &, const QString &t) { return haltLines(t); }),
            {},
            {},
            false};
}

texts::Command cardNumber(bool all, bool haltAfter) {
    return {QStringLiteral("25") + (all ? QStringLiteral("$52") : QStringLiteral("$26")) +
                (haltAfter ? QStringLiteral("$01") : QStringLiteral("$00")),
            kShortWaitMs,
            MifareLines::tr(kCardNumberFailed),
            texts::lines(cardNumberLines),
            cardNumberFields,
            {},
            false};
}

texts::Command value(ValueOp op, Access a, const QString &sector, const QString &key,
                     const QString &value) {
    // Add is 24 and subtract 23, the reverse of their order in ValueOp, so the code cannot be
    // counted up from the enum.
    const QString code = op == ValueOp::Init  ? QStringLiteral("22")
                         : op == ValueOp::Add ? QStringLiteral("24")
                                              : QStringLiteral("23");
    // Init differs in its report lines only, which show no value. valueFields serves all three
    // operations.
    const bool init = op == ValueOp::Init;
    return {code + accessModeText(a.all, a.keyB) + sector + key + value,
            kBlockWaitMs,
            MifareLines::tr(kReadFailed),
            texts::lines(init ? initValueLines : valueLines),
            valueFields,
            {},
            false};
}

QStringList readBlockLines(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, MifareLines::tr("卡号为:") + field(r, 4, 7),
            MifareLines::tr("卡的数据为:") + texts::dataFrom(r, 8) + kLineEnd};
}

QStringList writeBlockLines(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, MifareLines::tr("卡号为:") + field(r, 4, 7)};
}

QStringList haltLines(const QString &t) {
    return {MifareLines::tr("HALT操作成功   ") + t + kLineEnd};
}

QStringList cardNumberLines(const rfid::Reply &r, const QString &t) {
    QStringList lines{doneText() + t + kLineEnd, MifareLines::tr("返回卡号为:") + field(r, 5, 8)};
    // Byte 4 is a flag, not a number of cards: 00 means one, 01 several. It moves the card number
    // to bytes 5 to 8, one later than in block and value replies.
    const QString count = field(r, 4);
    if (count == QLatin1String("00"))
        lines << MifareLines::tr("检测到的卡的数量为一张卡..\r\n");
    else if (count == QLatin1String("01"))
        lines << MifareLines::tr("检测到的卡的数量为多张卡..\r\n");
    // Another flag value adds no line here, while cardNumberFields passes it on as it came.
    return lines;
}

QStringList initValueLines(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, MifareLines::tr("返回卡ID号为:") + field(r, 4, 7) + kLineEnd};
}

QStringList valueLines(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, MifareLines::tr("返回卡ID号为:") + field(r, 4, 7),
            MifareLines::tr("剩余值为为: ") + field(r, 8, 11) + kLineEnd};
}

QJsonObject blockFields(const rfid::Reply &r) {
    QJsonObject fields{{QStringLiteral("uid"), field(r, 4, 7)}};
    const QString data = texts::dataFrom(r, 8);
    // Read and write share this function; without data the "data" key is left out, not set to an
    // empty text.
    if (!data.isEmpty())
        fields.insert(QStringLiteral("data"), data);
    return fields;
}

QJsonObject cardNumberFields(const rfid::Reply &r) {
    const QString count = field(r, 4);
    return {{QStringLiteral("uid"), field(r, 5, 8)},
            {QStringLiteral("cards"), count == QLatin1String("00")   ? QStringLiteral("one")
                                      : count == QLatin1String("01") ? QStringLiteral("several")
                                                                     : count}};
}

QJsonObject valueFields(const rfid::Reply &r) {
    QJsonObject fields{{QStringLiteral("uid"), field(r, 4, 7)}};
    const QString value = field(r, 8, 11);
    if (!value.isEmpty())
        fields.insert(QStringLiteral("value"), value);
    return fields;
}

} // namespace mifare
