#include "cli.h"

#include <QRegularExpression>

#include <cctype>

namespace rfidctl {

QString dashed(const QString &option) {
    const bool positional = option.isEmpty() || option != option.toLower() ||
                            option.contains(QLatin1Char(' ')) ||
                            option.startsWith(QLatin1Char('-'));
    return positional ? option : QStringLiteral("--") + option;
}

QString Args::required(const QString &name) const {
    if (!has(name))
        throw UsageError(QStringLiteral("%1 is required").arg(dashed(name)));
    return value(name);
}

QString hexBytes(const QString &option, const QString &text, int count) {
    // Pairs of hex digits, optionally separated by one blank or colon each,
    // blanks around them: looked at once, character by character, as a
    // frame may be thousands of words long.
    const auto isHex = [](QChar c) { return std::isxdigit(c.unicode()) && c.unicode() < 128; };
    const QString trimmed = text.trimmed();
    QString digits;
    digits.reserve(trimmed.size());
    bool fits = !trimmed.isEmpty();
    for (qsizetype i = 0; fits && i < trimmed.size();) {
        fits = i + 1 < trimmed.size() && isHex(trimmed[i]) && isHex(trimmed[i + 1]);
        digits += trimmed.mid(i, 2);
        i += 2;
        if (fits && i < trimmed.size() &&
            (trimmed[i] == QLatin1Char(' ') || trimmed[i] == QLatin1Char(':')))
            fits = ++i < trimmed.size();
    }
    if (!fits)
        throw UsageError(QStringLiteral("%1: '%2' is not hex bytes (two hex digits a byte)")
                             .arg(dashed(option), text));
    const int bytes = int(digits.size() / 2);
    if (count > 0 && bytes != count)
        throw UsageError(QStringLiteral("%1: %2 bytes given, %3 needed")
                             .arg(dashed(option), QString::number(bytes), QString::number(count)));
    return digits.toUpper();
}

QString hexByte(const QString &option, const QString &text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    if (!shape.match(text).hasMatch())
        throw UsageError(QStringLiteral("%1: '%2' is not one byte in hex (two digits, 00 to FF)")
                             .arg(dashed(option), text));
    return text.toUpper();
}

int number(const QString &option, const QString &text, int low, int high) {
    // Digits only: no sign, no blanks, no octal; hex only with its 0x.
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,10}|0[xX][0-9A-Fa-f]{1,8})$"));
    bool ok = shape.match(text).hasMatch();
    const bool hex =
        ok && text.size() > 1 && (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'));
    const qlonglong value = ok ? text.mid(hex ? 2 : 0).toLongLong(&ok, hex ? 16 : 10) : 0;
    if (!ok || value < low || value > high)
        throw UsageError(
            QStringLiteral("%1: '%2' is not a number from %3 to %4 (decimal, or hex with 0x)")
                .arg(dashed(option), text, QString::number(low), QString::number(high)));
    return static_cast<int>(value);
}

int number(const Args &a, const QString &option, int fallback, int low, int high) {
    return a.has(option) ? number(option, a.value(option), low, high) : fallback;
}

QString readerAddress(const QString &option, const QString &text) {
    const QString address = hexByte(option, text);
    if (address.toInt(nullptr, 16) > 0x20)
        throw UsageError(
            QStringLiteral("%1: %2 is above 20 (addresses 00 to 20)").arg(dashed(option), address));
    return address;
}

QString hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString oneOf(const QString &option, const QString &text, const QStringList &words) {
    if (!words.contains(text))
        throw UsageError(QStringLiteral("%1: '%2' is not one of %3")
                             .arg(dashed(option), text, words.join(QStringLiteral(", "))));
    return text;
}

} // namespace rfidctl
