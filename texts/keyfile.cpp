#include "keyfile.h"

#include "dumpfile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace keyfiles {

namespace {

// A trailer: key A, the access bits (with the user byte), key B.
constexpr int kKeyBAt = 10;
// The access bits a .mfd of keys alone gives every trailer: every key may
// read and write every data block, as cards are shipped.
const QByteArray kShippedAccess = QByteArray::fromHex("FF078069");

bool isHex(const QString &text, int digits) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    return text.size() == digits && hex.match(text).hasMatch();
}

bool isKey(const QString &text) {
    return isHex(text, 2 * kKeyBytes);
}

// The sector count of a card whose highest sector is given.
int sectorsFor(int highest) {
    return highest < kSectors1k ? kSectors1k : kSectors4k;
}

template <typename T> std::optional<T> fail(QString *error, const QString &why) {
    if (error)
        *error = why;
    return std::nullopt;
}

QString suffixOf(const QString &fileName) {
    return QFileInfo(fileName).suffix().toLower();
}

// The keys a dump's trailers hold; a key with a byte not known is not known.
SectorKeys keysOfDump(const dumps::Dump &dump) {
    const int sectors = dump.layout.blockCount > 64 ? kSectors4k : kSectors1k;
    SectorKeys keys = SectorKeys::none(sectors);
    for (int sector = 0, first = 0; sector < sectors; ++sector) {
        const int trailer = first + (sector < 32 ? 3 : 15);
        first = trailer + 1;
        const QByteArray &block = dump.blocks.value(trailer);
        if (block.isEmpty())
            continue;
        const QByteArray hidden = dump.unknown.value(trailer);
        const auto known = [&](int at) {
            return hidden.isEmpty() || hidden.mid(at, kKeyBytes).count('\0') == kKeyBytes;
        };
        if (known(0))
            keys.a[sector] = block.left(kKeyBytes);
        if (known(kKeyBAt))
            keys.b[sector] = block.mid(kKeyBAt, kKeyBytes);
    }
    return keys;
}

std::optional<SectorKeys> parseDump(const QByteArray &bytes, dumps::Format format, QString *error) {
    QString why;
    const std::optional<dumps::Dump> dump =
        dumps::parse(bytes, format, {dumps::mifare1k(), dumps::mifare4k()}, &why);
    if (!dump)
        return fail<SectorKeys>(error, why);
    return keysOfDump(*dump);
}

// The client tool's "SectorKeys": {"0": {"KeyA": hex, "KeyB": hex}, ...}.
std::optional<SectorKeys> parseSectorKeys(const QJsonObject &all, QString *error) {
    static const QRegularExpression decimal(QStringLiteral("^(0|[1-9][0-9]?)$"));
    int highest = -1;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (!decimal.match(it.key()).hasMatch() || it.key().toInt() >= kSectors4k)
            return fail<SectorKeys>(error, QStringLiteral("\"SectorKeys\" \"%1\": not a sector "
                                                          "from 0 to %2")
                                               .arg(it.key(), QString::number(kSectors4k - 1)));
        highest = std::max(highest, it.key().toInt());
    }
    if (all.isEmpty())
        return fail<SectorKeys>(error, QStringLiteral("\"SectorKeys\": no keys in it"));
    SectorKeys keys = SectorKeys::none(sectorsFor(highest));
    for (auto it = all.begin(); it != all.end(); ++it) {
        const int sector = it.key().toInt();
        if (!it.value().isObject())
            return fail<SectorKeys>(error, QStringLiteral("\"SectorKeys\" \"%1\": not an object "
                                                          "with \"KeyA\" and \"KeyB\"")
                                               .arg(it.key()));
        const QJsonObject o = it.value().toObject();
        for (const bool keyB : {false, true}) {
            const QString name = keyB ? QStringLiteral("KeyB") : QStringLiteral("KeyA");
            // Left out, null, "" or "------------": not known. A number or
            // anything else that is no text is no key, never one not known.
            const QJsonValue value = o.value(name);
            if (value.isUndefined() || value.isNull())
                continue;
            const QString text = value.toString();
            if (value.isString() && text.count(QLatin1Char('-')) == text.size())
                continue;
            if (!value.isString() || !isKey(text))
                return fail<SectorKeys>(error, QStringLiteral("\"SectorKeys\" \"%1\" \"%2\": not "
                                                              "6 bytes in hex")
                                                   .arg(it.key(), name));
            (keyB ? keys.b : keys.a)[sector] = QByteArray::fromHex(text.toLatin1());
        }
    }
    return keys;
}

std::optional<SectorKeys> parseJson(const QByteArray &bytes, QString *error) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonValue sectorKeys = document.object().value(QStringLiteral("SectorKeys"));
        if (sectorKeys.isObject())
            return parseSectorKeys(sectorKeys.toObject(), error);
    }
    return parseDump(bytes, dumps::Format::Json, error);
}

// A line without its comment, split into words.
QStringList wordsOf(QString line) {
    const qsizetype comment = line.indexOf(QLatin1Char('#'));
    if (comment >= 0)
        line.truncate(comment);
    return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QList<QStringList> linesOf(const QByteArray &bytes) {
    QList<QStringList> lines;
    for (const QString &line : QString::fromLatin1(bytes).split(QLatin1Char('\n')))
        lines << wordsOf(line);
    return lines;
}

bool isDictionaryLine(const QStringList &words) {
    return words.size() == 1 && isKey(words.first());
}

std::optional<SectorKeys> parseText(const QByteArray &bytes, QString *error) {
    const QList<QStringList> lines = linesOf(bytes);
    QList<QPair<int, QStringList>> sectors; // line number, words
    bool dictionary = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList &words = lines[i];
        if (words.isEmpty())
            continue;
        if (isDictionaryLine(words)) {
            dictionary = true;
            continue;
        }
        const auto keyOrNone = [](const QString &w) {
            return isKey(w) || w == QLatin1String("-") || w == QLatin1String("--");
        };
        bool isNumber = false;
        const int sector = words.value(0).toInt(&isNumber);
        if (words.size() != 3 || !isNumber || sector < 0 || sector >= kSectors4k ||
            !keyOrNone(words[1]) || !keyOrNone(words[2]))
            return fail<SectorKeys>(
                error, QStringLiteral("line %1: not \"SECTOR KEY-A KEY-B\" (a sector "
                                      "from 0 to %2, keys of 12 hex digits, - for "
                                      "one not known)")
                           .arg(QString::number(i + 1), QString::number(kSectors4k - 1)));
        sectors.append({i + 1, words});
    }
    if (sectors.isEmpty())
        return fail<SectorKeys>(
            error, dictionary ? QStringLiteral("a dictionary of keys names no sector: it is for "
                                               "'mifare keys --dict'")
                              : QStringLiteral("no keys in it"));
    int highest = 0;
    for (const auto &[line, words] : sectors)
        highest = std::max(highest, words[0].toInt());
    SectorKeys keys = SectorKeys::none(sectorsFor(highest));
    QSet<int> seen;
    for (const auto &[line, words] : sectors) {
        const int sector = words[0].toInt();
        if (seen.contains(sector))
            return fail<SectorKeys>(error,
                                    QStringLiteral("line %1: sector %2 given twice")
                                        .arg(QString::number(line), QString::number(sector)));
        seen << sector;
        if (isKey(words[1]))
            keys.a[sector] = QByteArray::fromHex(words[1].toLatin1());
        if (isKey(words[2]))
            keys.b[sector] = QByteArray::fromHex(words[2].toLatin1());
    }
    return keys;
}

// The key file: key A of every sector, then key B of every sector.
std::optional<SectorKeys> parseKeyBin(const QByteArray &bytes) {
    const int sectors = int(bytes.size() / (2 * kKeyBytes));
    SectorKeys keys = SectorKeys::none(sectors);
    for (int s = 0; s < sectors; ++s) {
        keys.a[s] = bytes.mid(s * kKeyBytes, kKeyBytes);
        keys.b[s] = bytes.mid((sectors + s) * kKeyBytes, kKeyBytes);
    }
    return keys;
}

bool isKeyBinSize(qsizetype size) {
    return size == 2 * kKeyBytes * kSectors1k || size == 2 * kKeyBytes * kSectors4k;
}

QString hex(const QByteArray &key) {
    return QString::fromLatin1(key.toHex()).toUpper();
}

} // namespace

SectorKeys SectorKeys::none(int sectors) {
    SectorKeys keys;
    for (int s = 0; s < sectors; ++s) {
        keys.a << QByteArray();
        keys.b << QByteArray();
    }
    return keys;
}

int SectorKeys::known() const {
    int count = 0;
    for (int s = 0; s < sectors(); ++s)
        count += int(!a[s].isEmpty()) + int(!b[s].isEmpty());
    return count;
}

Form formOf(const QString &fileName) {
    const QString suffix = suffixOf(fileName);
    if (suffix == QLatin1String("bin"))
        return Form::KeyBin;
    if (suffix == QLatin1String("json"))
        return Form::Json;
    if (suffix == QLatin1String("mfd"))
        return Form::Mfd;
    if (suffix == QLatin1String("dic"))
        return Form::Dic;
    return Form::Text;
}

QString formName(Form form) {
    switch (form) {
    case Form::KeyBin:
        return QStringLiteral("bin");
    case Form::Json:
        return QStringLiteral("json");
    case Form::Mfd:
        return QStringLiteral("mfd");
    case Form::Text:
        return QStringLiteral("text");
    case Form::Dic:
        return QStringLiteral("dic");
    }
    return QString();
}

std::optional<SectorKeys> parseKeys(const QByteArray &bytes, const QString &fileName,
                                    QString *error) {
    const QString suffix = suffixOf(fileName);
    if (suffix == QLatin1String("bin") || suffix == QLatin1String("mfd") ||
        suffix == QLatin1String("dump")) {
        if (isKeyBinSize(bytes.size()))
            return parseKeyBin(bytes);
        const std::optional<SectorKeys> keys = parseDump(bytes, dumps::Format::Bin, nullptr);
        if (!keys)
            return fail<SectorKeys>(error,
                                    QStringLiteral("%1 bytes: a key file holds %2 or %3, "
                                                   "a dump of the card %4 or %5")
                                        .arg(QString::number(bytes.size()),
                                             QString::number(2 * kKeyBytes * kSectors1k),
                                             QString::number(2 * kKeyBytes * kSectors4k),
                                             QString::number(dumps::mifare1k().blockCount * 16),
                                             QString::number(dumps::mifare4k().blockCount * 16)));
        return keys;
    }
    if (suffix == QLatin1String("json") || bytes.trimmed().startsWith('{'))
        return parseJson(bytes, error);
    if (suffix == QLatin1String("eml"))
        return parseDump(bytes, dumps::Format::Eml, error);
    return parseText(bytes, error);
}

std::optional<QList<QByteArray>> parseDictionary(const QByteArray &bytes, const QString &fileName,
                                                 QString *error) {
    QList<QByteArray> keys;
    QSet<QByteArray> seen;
    const auto take = [&](const QByteArray &key) {
        if (!key.isEmpty() && !seen.contains(key)) {
            seen << key;
            keys << key;
        }
    };
    const QList<QStringList> lines = linesOf(bytes);
    bool onlyKeys = formOf(fileName) == Form::Dic || formOf(fileName) == Form::Text;
    for (const QStringList &words : lines)
        onlyKeys = onlyKeys && (words.isEmpty() || isDictionaryLine(words));
    if (onlyKeys) {
        for (const QStringList &words : lines)
            if (!words.isEmpty())
                take(QByteArray::fromHex(words.first().toLatin1()));
        if (keys.isEmpty())
            return fail<QList<QByteArray>>(error, QStringLiteral("no keys in it"));
        return keys;
    }
    QString why;
    const std::optional<SectorKeys> file = parseKeys(bytes, fileName, &why);
    if (!file) {
        if (formOf(fileName) == Form::Dic) {
            for (int i = 0; i < lines.size(); ++i)
                if (!lines[i].isEmpty() && !isDictionaryLine(lines[i]))
                    return fail<QList<QByteArray>>(
                        error, QStringLiteral("line %1: not a key of 12 hex digits").arg(i + 1));
        }
        return fail<QList<QByteArray>>(error, why);
    }
    for (int s = 0; s < file->sectors(); ++s) {
        take(file->a[s]);
        take(file->b[s]);
    }
    if (keys.isEmpty())
        return fail<QList<QByteArray>>(error, QStringLiteral("no keys in it"));
    return keys;
}

QByteArray serialize(const SectorKeys &keys, Form form, int *unknown) {
    const int sectors = keys.sectors();
    const QByteArray zeros(kKeyBytes, '\0');
    int missing = 0;
    const auto orZeros = [&](const QByteArray &key) {
        missing += key.isEmpty() ? 1 : 0;
        return key.isEmpty() ? zeros : key;
    };
    QByteArray out;
    switch (form) {
    case Form::KeyBin:
        for (const QList<QByteArray> *half : {&keys.a, &keys.b})
            for (const QByteArray &key : *half)
                out += orZeros(key);
        break;
    case Form::Mfd: {
        for (int s = 0; s < sectors; ++s) {
            const int blocks = s < 32 ? 4 : 16;
            out += QByteArray((blocks - 1) * 16, '\0');
            out += orZeros(keys.a[s]) + kShippedAccess + orZeros(keys.b[s]);
        }
        break;
    }
    case Form::Json: {
        QStringList lines;
        for (int s = 0; s < sectors; ++s)
            lines << QStringLiteral("    \"%1\": {\"KeyA\": \"%2\", \"KeyB\": \"%3\"}")
                         .arg(QString::number(s), hex(keys.a[s]), hex(keys.b[s]));
        out = (QStringLiteral("{\n  \"Created\": \"rfidctl\",\n  \"SectorKeys\": {\n") +
               lines.join(QStringLiteral(",\n")) + QStringLiteral("\n  }\n}\n"))
                  .toLatin1();
        break;
    }
    case Form::Text:
        out = "# sector key-A key-B (-- not known)\n";
        for (int s = 0; s < sectors; ++s)
            out += QStringLiteral("%1 %2 %3\n")
                       .arg(QString::number(s),
                            keys.a[s].isEmpty() ? QStringLiteral("--") : hex(keys.a[s]),
                            keys.b[s].isEmpty() ? QStringLiteral("--") : hex(keys.b[s]))
                       .toLatin1();
        break;
    case Form::Dic: {
        QSet<QByteArray> seen;
        for (int s = 0; s < sectors; ++s)
            for (const QByteArray &key : {keys.a[s], keys.b[s]})
                if (!key.isEmpty() && !seen.contains(key)) {
                    seen << key;
                    out += hex(key).toLatin1() + '\n';
                }
        break;
    }
    }
    if (unknown)
        *unknown = missing;
    return out;
}

} // namespace keyfiles
