#include "iso15693lines.h"

#include "hex.h"
#include "texts.h"

#include <QCoreApplication>

#include <QJsonArray>

namespace iso15693 {

namespace {
// The page's texts, translated under the name of this class, which is
// the project's only one of that name: lupdate finds the context by it.
struct Iso15693Lines {
    // Gives this plain struct a static tr() with its own name as the context, without QObject or
    // moc.
    Q_DECLARE_TR_FUNCTIONS(Iso15693Lines)
};
} // namespace

using texts::dataFrom;
using texts::field;
using texts::kLineEnd;
using texts::kLoneReturn;
using texts::qs;

namespace {

QString doneText() {
    // Looked up at each call, so the text follows the translator installed at that moment. The
    // trailing blanks are part of the lookup key: trimming them here would lose the translation.
    return Iso15693Lines::tr("操作成功   ");
}

// Reply byte 2, the length L: status and data bytes. 0 when the reply is too
// short to hold it.
int lengthByte(const rfid::Reply &r) {
    // byte() gives the byte as hex digits; anything but two of them counts as no length.
    const std::string digits = r.byte(2);
    if (digits.size() != 2)
        return 0;
    const int high = rfid::hexValue(digits[0]);
    const int low = rfid::hexValue(digits[1]);
    // The digits "16" give 1 * 16 + 6 = 22; a character that is no hex digit comes back negative
    // and makes the length 0.
    return high < 0 || low < 0 ? 0 : high * 16 + low;
}

// An inventory entry: response flags, DSFID, then the UID's 8 bytes.
constexpr int kEntryBytes = 10;
// Byte 3 is the status and byte 4 the tag count, so the entries begin at 5.
constexpr std::size_t kFirstEntry = 5;
// Steps over the response flags and the DSFID; together with the UID's 8 bytes this has to make up
// kEntryBytes, 2 + 8 = 10.
constexpr std::size_t kUidOffset = 2;
constexpr std::size_t kUidBytes = 8;

// One UID per whole inventory entry, as the card lines give them.
QStringList inventoryUids(const rfid::Reply &r) {
    const int entries = (lengthByte(r) - 2) / kEntryBytes;
    QStringList uids;
    for (int k = 1; k <= entries; ++k) {
        const std::size_t uid = kFirstEntry + kEntryBytes * (k - 1) + kUidOffset;
        uids << qs(rfid::reversedBytePairs(r.run(uid, uid + kUidBytes - 1)));
    }
    return uids;
}

// Empty outside addressed mode, so callers can append the result unconditionally. It wants the
// flag byte ("22"), not the flag list's text ("uid").
QString withUid(const QString &flag, const QString &uid) {
    return isAddressed(flag) ? uid : QString();
}

// The shape shared by the write, lock and select commands. They get no field function, since no
// byte of their reply is shown.
texts::Command done(const QString &text, const QString &successText, const QString &failureText) {
    return {text,
            kWaitMs,
            failureText,
            texts::lines([successText](const rfid::Reply &, const QString &t) {
                // successText is captured by value: the lambda runs after done() has returned,
                // when a reference to the caller's temporary would dangle.
                return doneLines(successText, t);
            }),
            {},
            {},
            false};
}

} // namespace

// Plain literals, not tr() texts: flagByte compares against them, so a translated item would match
// none of its branches.
QStringList flagItems() {
    return {QStringLiteral("TI"), QStringLiteral("Philips"), QStringLiteral("uid"),
            QStringLiteral("Other")};
}

// An unlisted text gives an empty flag, which does not count as addressed, so withUid then leaves
// out the UID as well.
QString flagByte(const QString &item) {
    // ISO/IEC 15693 request flags: 0x02 high data rate, 0x20 address,
    // 0x40 option, 0x10 select.
    if (item == QLatin1String("TI"))
        return QStringLiteral("42");
    if (item == QLatin1String("Philips"))
        return QStringLiteral("02");
    // 0x20 + 0x02; the only item whose byte isAddressed accepts.
    if (item == QLatin1String("uid"))
        return QStringLiteral("22");
    // 0x40 + 0x10 + 0x02: the select flag makes the tag in the selected state answer, so no UID
    // has to go along.
    if (item == QLatin1String("Other"))
        return QStringLiteral("52");
    return {};
}

// Waits 1000 ms where the other commands wait 500, and writes its entries itself instead of
// through texts::lines, because the card lines need the guarded add.
texts::Command inventory() {
    return {QStringLiteral("10") + QStringLiteral("060000"),
            kInventoryWaitMs,
            Iso15693Lines::tr(kFailed),
            [](const rfid::Reply &r, const QString &t, texts::EntryWriter &entries) {
                for (const QString &entry : inventoryHead(r, t))
                    entries.add(entry);
                // A card line that does not fit ends the listing; the closing
                // line still follows.
                entries.addGuarded(inventoryCardLines(r), inventoryCardLineFailed());
                entries.add(kLoneReturn);
            },
            inventoryFields,
            {},
            false};
}

// "uid", "00", "02" and a UID give 11220002 followed by the UID; with "TI" the text is 11420002
// and ends there.
texts::Command read(const QString &flags, const QString &first, const QString &count,
                    const QString &uid) {
    const QString flag = flagByte(flags);
    return {QStringLiteral("11") + flag + first + count + withUid(flag, uid),
            kWaitMs,
            Iso15693Lines::tr("读卡失败   "),
            texts::lines(readLines),
            readFields,
            {},
            false};
}

texts::Command write(const QString &flags, const QString &first, const QString &count,
                     const QString &uid, const QString &data) {
    const QString flag = flagByte(flags);
    return done(QStringLiteral("12") + flag + first + count + withUid(flag, uid) + data,
                Iso15693Lines::tr("写卡操作成功   "), Iso15693Lines::tr("写卡失败   "));
}

texts::Command lockBlock(const QString &flags, const QString &block) {
    return done(QStringLiteral("13") + flagByte(flags) + block, Iso15693Lines::tr("锁操作成功   "),
                Iso15693Lines::tr("锁操作失败   "));
}

texts::Command select(const QString &flags, const QString &uid) {
    return done(QStringLiteral("15") + flagByte(flags) + uid,
                Iso15693Lines::tr("选择卡操作成功   "), Iso15693Lines::tr("选择卡操作失败   "));
}

texts::Command writeAfi(const QString &flags, const QString &afi, const QString &uid) {
    const QString flag = flagByte(flags);
    return done(QStringLiteral("17") + flag + afi + withUid(flag, uid),
                Iso15693Lines::tr("写AFI操作成功   "), Iso15693Lines::tr("写AFI操作失败   "));
}

texts::Command lockAfi(const QString &flags, const QString &uid) {
    const QString flag = flagByte(flags);
    return done(QStringLiteral("18") + flag + withUid(flag, uid),
                Iso15693Lines::tr("锁定AFI操作成功   "), Iso15693Lines::tr("锁定AFI操作失败   "));
}

texts::Command writeDsfid(const QString &flags, const QString &dsfid, const QString &uid) {
    const QString flag = flagByte(flags);
    return done(QStringLiteral("19") + flag + dsfid + withUid(flag, uid),
                Iso15693Lines::tr("写DSFID操作成功   "), Iso15693Lines::tr("写DSFID操作失败   "));
}

texts::Command lockDsfid(const QString &flags, const QString &uid) {
    const QString flag = flagByte(flags);
    return done(QStringLiteral("1A") + flag + withUid(flag, uid),
                Iso15693Lines::tr("锁定DSFID操作成功   "),
                Iso15693Lines::tr("锁定DSFID操作失败   "));
}

// kFailed is merely marked for lupdate where it is defined, under this same context name; the
// translation happens here, at the call.
texts::Command systemInformation(const QString &flags, const QString &uid) {
    const QString flag = flagByte(flags);
    return {QStringLiteral("1B") + flag + withUid(flag, uid),
            kWaitMs,
            Iso15693Lines::tr(kFailed),
            texts::lines(systemInformationLines),
            systemInformationFields,
            {},
            false};
}

// Shares readFields with the block read, as both replies have the response flags at byte 4 and
// their data from byte 5.
texts::Command blockSecurity(const QString &flags, const QString &first, const QString &count,
                             const QString &uid) {
    const QString flag = flagByte(flags);
    return {QStringLiteral("1C") + flag + first + count + withUid(flag, uid),
            kWaitMs,
            Iso15693Lines::tr("读卡块安全位失败   "),
            texts::lines(blockSecurityLines),
            readFields,
            {},
            false};
}

QStringList inventoryHead(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, Iso15693Lines::tr("域内的卡片数量为：") + field(r, 4),
            Iso15693Lines::tr("域内的卡片数据为：") + dataFrom(r, kFirstEntry)};
}

// Numbers the cards from 1 in the order received; a reply without a whole entry gives an empty
// list.
QStringList inventoryCardLines(const rfid::Reply &r) {
    QStringList lines;
    const QStringList uids = inventoryUids(r);
    for (qsizetype k = 0; k < uids.size(); ++k)
        lines << Iso15693Lines::tr("第%1张卡卡号为：").arg(k + 1) + uids[k];
    return lines;
}

QString inventoryCardLineFailed() {
    return Iso15693Lines::tr("卡号长度非法，无法算出准确的卡号！..");
}

// The same entries in the same order as inventory() writes them, but without the guard, so the two
// have to change together.
QStringList inventoryLines(const rfid::Reply &r, const QString &t) {
    return inventoryHead(r, t) + inventoryCardLines(r) + QStringList{kLoneReturn};
}

QStringList readLines(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, Iso15693Lines::tr("标志位为：") + field(r, 4),
            Iso15693Lines::tr("读卡返回数据为：") + dataFrom(r, 5) + kLineEnd};
}

QStringList doneLines(const QString &successText, const QString &t) {
    return {successText + t, kLoneReturn};
}

QStringList systemInformationLines(const rfid::Reply &r, const QString &t) {
    // Response flags, information flags, UID (least significant byte first, as
    // received), DSFID, AFI, then memory size and IC reference. The
    // information flags are shown, never used to place the fields.
    return {doneText() + t,
            Iso15693Lines::tr("  Flags值为： ") + field(r, 4),
            Iso15693Lines::tr("  INFO Flags值为： ") + field(r, 5),
            Iso15693Lines::tr("  卡UID值为： ") + field(r, 6, 13),
            Iso15693Lines::tr("  DSFID值为： ") + field(r, 14),
            Iso15693Lines::tr("  AFI值为： ") + field(r, 15),
            Iso15693Lines::tr("  Other fields值为： ") + dataFrom(r, 16) + kLineEnd};
}

QStringList blockSecurityLines(const rfid::Reply &r, const QString &t) {
    return {doneText() + t, Iso15693Lines::tr("标志位为：") + field(r, 4),
            Iso15693Lines::tr("块安全位状态为：") + dataFrom(r, 5) + kLineEnd};
}

// "count" is the reader's own figure while "cards" holds the whole entries found by length, so the
// two can disagree.
QJsonObject inventoryFields(const rfid::Reply &r) {
    QJsonArray cards;
    for (const QString &uid : inventoryUids(r))
        cards.append(QString(uid).remove(QLatin1Char(' ')));
    // The count is read as hex, "10" giving 16; text that is no number gives 0.
    return {{QStringLiteral("count"), field(r, 4).toInt(nullptr, 16)},
            {QStringLiteral("cards"), cards}};
}

QJsonObject readFields(const rfid::Reply &r) {
    return {{QStringLiteral("flags"), field(r, 4)}, {QStringLiteral("data"), dataFrom(r, 5)}};
}

QJsonObject systemInformationFields(const rfid::Reply &r) {
    // The tag sends its UID least significant byte first; it is shown most
    // significant first, as the inventory shows it and --uid takes it.
    const QString uid =
        qs(rfid::reversedBytePairs(field(r, 6, 13).toStdString())).remove(QLatin1Char(' '));
    return {{QStringLiteral("flags"), field(r, 4)}, {QStringLiteral("info_flags"), field(r, 5)},
            {QStringLiteral("uid"), uid},           {QStringLiteral("dsfid"), field(r, 14)},
            {QStringLiteral("afi"), field(r, 15)},  {QStringLiteral("other"), dataFrom(r, 16)}};
}

} // namespace iso15693
