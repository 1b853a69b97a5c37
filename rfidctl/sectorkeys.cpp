#include "sectorkeys.h"

#include "dumps.h"
#include "files.h"
#include "mifarelayout.h"
#include "output.h"

#include <QFile>

#include <unistd.h>

namespace rfidctl {

namespace {

namespace layout = rfid::mifare;

// A key file is bytes; anything much larger is none.
constexpr std::size_t kKeyFileLimit = rfid::files::kMiB;
// A key file holds the card's keys: a new one is the user's alone. A device
// or a FIFO is written into.
constexpr rfid::files::WriteOptions kKeyFile{/*secret=*/true, /*intoSpecial=*/true};
// The status code of a reply whose key the card refused.
const QString kKeyRefused = QStringLiteral("8C");

std::string localName(const QString &name) {
    return QFile::encodeName(name).toStdString();
}
QString reasonOf(const rfid::files::Error &error) {
    return QString::fromLocal8Bit(error.reason.c_str());
}

QString hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

} // namespace

SectorKeyChoice::SectorKeyChoice(const Args &a) {
    if (a.has(QStringLiteral("key")))
        m_key = hexBytes(QStringLiteral("key"), a.value(QStringLiteral("key")), 6);
    if (a.has(QStringLiteral("keys"))) {
        m_fileName = a.value(QStringLiteral("keys"));
        std::string bytes;
        if (const rfid::files::Error why =
                rfid::files::readFile(localName(m_fileName), kKeyFileLimit, bytes))
            throw UsageError(
                QStringLiteral("--keys: cannot read '%1': %2").arg(m_fileName, reasonOf(why)));
        QString why;
        m_file = keyfiles::parseKeys(QByteArray(bytes.data(), qsizetype(bytes.size())), m_fileName,
                                     &why);
        if (!m_file)
            throw UsageError(QStringLiteral("--keys: %1: %2").arg(m_fileName, why));
    }
    if (!m_key && !m_file)
        throw UsageError(QStringLiteral("give --key or --keys"));
    const bool keyB = a.flag(QStringLiteral("key-b"));
    if (a.has(QStringLiteral("key-type"))) {
        const QString type =
            oneOf(QStringLiteral("key-type"), a.value(QStringLiteral("key-type")),
                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("any")});
        if (keyB && type != QLatin1String("b"))
            throw UsageError(
                QStringLiteral("--key-b and --key-type %1 name different keys").arg(type));
        m_a = type != QLatin1String("b");
        m_b = type != QLatin1String("a");
    } else if (keyB) {
        m_a = false;
        m_b = true;
    }
}

QList<KeyAttempt> SectorKeyChoice::attempts(int sector) const {
    QList<KeyAttempt> all;
    for (const bool keyB : {false, true}) {
        if (!(keyB ? m_b : m_a))
            continue;
        const QByteArray fromFile = m_file ? m_file->key(sector, keyB) : QByteArray();
        if (!fromFile.isEmpty())
            all.append({keyB, hex(fromFile)});
        else if (m_key)
            all.append({keyB, *m_key});
    }
    return all;
}

QList<KeyAttempt> SectorKeyChoice::attemptsForBlocks(int first, int count,
                                                     const QString &option) const {
    const int firstSector = layout::sectorOf(first);
    const int lastSector = layout::sectorOf(first + count - 1);
    const QList<KeyAttempt> keys = attempts(firstSector);
    for (int s = firstSector + 1; s <= lastSector; ++s) {
        const QList<KeyAttempt> other = attempts(s);
        bool same = other.size() == keys.size();
        for (int i = 0; same && i < keys.size(); ++i)
            same = other[i].key == keys[i].key && other[i].keyB == keys[i].keyB;
        if (!same)
            throw UsageError(QStringLiteral("%1: blocks %2 to %3 lie in sectors %4 and %5, whose "
                                            "keys differ: give each sector a command of its own")
                                 .arg(dashed(option), QString::number(first),
                                      QString::number(first + count - 1),
                                      QString::number(firstSector), QString::number(s)));
    }
    if (keys.isEmpty())
        throw UsageError(noKeyText(firstSector));
    return keys;
}

QString SectorKeyChoice::fileKey(int sector, bool keyB) const {
    return m_file ? hex(m_file->key(sector, keyB)) : QString();
}

QString SectorKeyChoice::noKeyText(int sector) const {
    const QString types = m_a && m_b ? QStringLiteral("neither key A nor key B")
                          : m_b      ? QStringLiteral("no key B")
                                     : QStringLiteral("no key A");
    return QStringLiteral("--keys: %1 has %2 for sector %3 (--key gives one for every sector)")
        .arg(m_fileName, types, QString::number(sector));
}

Option keysOption() {
    return {QStringLiteral("keys"), QStringLiteral("FILE"),
            QStringLiteral("each sector's keys: a key file (.bin), a JSON dump's SectorKeys, "
                           "a dump (.mfd, .bin, .eml, .json) or \"SECTOR KEY-A KEY-B\" lines")};
}
Option keyTypeOption() {
    return {QStringLiteral("key-type"), QStringLiteral("a|b|any"),
            QStringLiteral("authenticate with key A (default), key B, or key A and then key B")};
}
Option keysOutOption() {
    return {QStringLiteral("keys-out"), QStringLiteral("FILE"),
            QStringLiteral("write the keys that opened each sector: .bin key file, .json, .mfd, "
                           ".dic, else \"SECTOR KEY-A KEY-B\" lines")};
}
Option sectorKeyOption() {
    return {QStringLiteral("key"), QStringLiteral("HEX"),
            QStringLiteral("the key, 6 bytes (of the sectors --keys has none for)")};
}

mifare::Access accessOf(const Args &a, const KeyAttempt &attempt) {
    return {a.flag(QStringLiteral("all")), attempt.keyB};
}

int runWithKeys(Context &c, const QList<KeyAttempt> &attempts,
                const std::function<texts::Command(const KeyAttempt &)> &make,
                const QJsonObject &numbers, const QString &doing) {
    // Every command is made before anything is sent.
    QList<texts::Command> commands;
    for (const KeyAttempt &attempt : attempts)
        commands << make(attempt);
    for (int i = 0; i + 1 < commands.size(); ++i) {
        Outcome o = c.session().run(commands[i], c.address, c.deviceNumber());
        if (o.exit != kExitOk && o.code == kKeyRefused)
            continue;
        for (auto it = numbers.begin(); it != numbers.end(); ++it)
            o.json.insert(it.key(), it.value());
        o.json.insert(QStringLiteral("key_type"),
                      attempts[i].keyB ? QStringLiteral("B") : QStringLiteral("A"));
        return c.report(o, doing);
    }
    QJsonObject last = numbers;
    last.insert(QStringLiteral("key_type"),
                attempts.last().keyB ? QStringLiteral("B") : QStringLiteral("A"));
    return c.page(commands.last(), last, doing);
}

KeysOut::KeysOut(const Args &a) : m_name(a.value(QStringLiteral("keys-out"))) {
    if (m_name.isEmpty() && a.has(QStringLiteral("keys-out")))
        throw UsageError(QStringLiteral("--keys-out: give a file name"));
    if (toStandardOutput() && a.flag(QStringLiteral("json")))
        throw UsageError(
            QStringLiteral("--keys-out -: standard output holds the JSON; give a file name"));
    if (!wanted() || toStandardOutput())
        return;
    if (const rfid::files::Error why = rfid::files::checkWritable(localName(m_name), kKeyFile))
        throw OutputError(
            QStringLiteral("--keys-out: cannot write '%1': %2").arg(m_name, reasonOf(why)));
}

QString KeysOut::commit(const keyfiles::SectorKeys &keys) const {
    int unknown = 0;
    const keyfiles::Form form = keyfiles::formOf(m_name);
    const QByteArray bytes = keyfiles::serialize(keys, form, &unknown);
    const std::string_view view(bytes.constData(), bytes.size());
    if (const rfid::files::Error why =
            toStandardOutput() ? rfid::files::writeAll(STDOUT_FILENO, view)
                               : rfid::files::writeFile(localName(m_name), view, kKeyFile))
        return QStringLiteral("cannot write '%1': %2").arg(m_name, reasonOf(why));
    if (unknown > 0)
        warn(QStringLiteral("--keys-out: %1 keys not known are zeros in %2 (a .%3 file cannot "
                            "mark them)")
                 .arg(QString::number(unknown), m_name, keyfiles::formName(form)));
    return {};
}

bool keyBReadable(const QByteArray &trailer) {
    const auto byte = [&](int i) { return static_cast<unsigned char>(trailer.at(i)); };
    return trailer.size() >= layout::kBlockBytes && layout::keyBReadable(byte(6), byte(7), byte(8));
}

} // namespace rfidctl
