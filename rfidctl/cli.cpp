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
                             .arg(dashed(option))
                             .arg(bytes)
                             .arg(count));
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
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high)
        throw UsageError(QStringLiteral("%1: '%2' is not a number from %3 to %4")
                             .arg(dashed(option), text)
                             .arg(low)
                             .arg(high));
    return value;
}

QString oneOf(const QString &option, const QString &text, const QStringList &words) {
    if (!words.contains(text))
        throw UsageError(QStringLiteral("%1: '%2' is not one of %3")
                             .arg(dashed(option), text, words.join(QStringLiteral(", "))));
    return text;
}

} // namespace rfidctl
