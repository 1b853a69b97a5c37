// Which key opens which Mifare sector: --key (one for every sector), --keys
// FILE (a key file, see keyfile.h: each sector its own) and --key-type (a, b,
// or any: key A, else key B). The read, write and value commands and the
// dump and restore take them alike; `mifare keys` finds them.
#pragma once

#include "commands.h"
#include "keyfile.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace rfidctl {

// One way to open a sector: key A or B, and the key in hex.
struct KeyAttempt {
    bool keyB = false;
    QString key;
};

class SectorKeyChoice {
public:
    // From --key, --keys and --key-type (or --key-b); refused (UsageError)
    // when neither key option is given, when the key file cannot be read,
    // or when the key types contradict each other. Nothing is sent before.
    explicit SectorKeyChoice(const Args &a);

    // The ways to open a sector, in the order to try them: the key type the
    // command names (both, A first, with --key-type any), each with the key
    // file's key of the sector, else --key. Empty when neither has one.
    QList<KeyAttempt> attempts(int sector) const;
    // The same for blocks first to first + count - 1, which one command
    // authenticates with one key: refused (UsageError, naming option) when
    // the sectors they lie in have different keys.
    QList<KeyAttempt> attemptsForBlocks(int first, int count, const QString &option) const;

    bool hasFile() const { return m_file.has_value(); }
    // The key file's key of a sector, in hex; empty when it has none.
    QString fileKey(int sector, bool keyB) const;
    const QString &fileName() const { return m_fileName; }
    // Why a sector has no key: for a failure's message.
    QString noKeyText(int sector) const;

private:
    std::optional<QString> m_key;
    std::optional<keyfiles::SectorKeys> m_file;
    QString m_fileName;
    bool m_a = true;
    bool m_b = false;
};

// --keys, --key-type, --keys-out; the key option of the commands that also
// take --keys (not needed then).
Option keysOption();
Option keyTypeOption();
Option keysOutOption();
Option sectorKeyOption();

// The access mode of an attempt: request mode from --all.
mifare::Access accessOf(const Args &a, const KeyAttempt &attempt);

// A command made for each attempt, run on the reader until one is not
// refused for its key (01/8C): the first that succeeds, or the last
// outcome, is printed, with "key_type" "A" or "B" of the one that opened
// beside the numbers. Its exit status.
int runWithKeys(Context &c, const QList<KeyAttempt> &attempts,
                const std::function<texts::Command(const KeyAttempt &)> &make,
                const QJsonObject &numbers, const QString &doing = QString());

// The key file --keys-out names: checked before anything is sent, written
// whole at the end (a key file holds the card's keys: a new file is the
// user's alone).
class KeysOut {
public:
    explicit KeysOut(const Args &a);
    bool wanted() const { return !m_name.isEmpty(); }
    const QString &name() const { return m_name; }
    // "-", as --out takes it: the keys in the text form on standard output.
    bool toStandardOutput() const { return m_name == QLatin1String("-"); }
    // Writes the keys: empty on success, else why not. Keys the file's form
    // cannot mark as not known are written as zeros and said on standard error.
    QString commit(const keyfiles::SectorKeys &keys) const;

private:
    QString m_name;
};

// Key B of a trailer read with key A is readable when the access bits (bytes
// 6 to 8) let key A read it (trailer conditions 000, 010 and 001); a card
// shows zeros there otherwise.
bool keyBReadable(const QByteArray &trailer);

} // namespace rfidctl
