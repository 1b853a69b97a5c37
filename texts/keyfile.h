// Mifare Classic key files and key dictionaries, without a reader or widgets
// (Qt Core only), in the forms the field's tools use:
//   key file  (.bin of 6 * 2 * sectors bytes) key A of every sector, then
//             key B of every sector, 6 bytes each;
//   JSON      the client tool's JSON dump ("SectorKeys": {"0": {"KeyA",
//             "KeyB"}}), or any JSON dump of ours: keys from its trailers;
//   dump      a .bin, .mfd or .eml dump of the whole card: keys from its
//             trailers;
//   text      one "SECTOR KEY-A KEY-B" line a sector ("-" or "--" for a key
//             not known), "#" comments;
//   .dic      a dictionary: one key of 12 hex digits a line, "#" comments.
// A key file names the key of each sector; a dictionary only keys to try.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace keyfiles {

constexpr int kKeyBytes = 6;
constexpr int kSectors1k = 16;
constexpr int kSectors4k = 40;

// The keys of a card's sectors; an empty key is one not known.
struct SectorKeys {
    QList<QByteArray> a;
    QList<QByteArray> b;

    static SectorKeys none(int sectors);
    int sectors() const { return int(a.size()); }
    QByteArray key(int sector, bool keyB) const {
        return sector < sectors() ? (keyB ? b : a)[sector] : QByteArray();
    }
    int known() const;
};

enum class Form { KeyBin, Json, Mfd, Text, Dic };

// The form a file name asks for when written: .bin the key file, .json,
// .mfd, .dic; anything else the text form.
Form formOf(const QString &fileName);
QString formName(Form form);

// The keys of a key file's bytes (its name tells .bin and .mfd from
// text): nothing, and why in *error, for one that is none of the forms. A
// dictionary is refused here: it names no sector.
std::optional<SectorKeys> parseKeys(const QByteArray &bytes, const QString &fileName,
                                    QString *error);

// The keys of a dictionary, or of a key file given as one, each once in
// the order they stand: nothing, and why in *error, for a file that is
// none of the forms.
std::optional<QList<QByteArray>> parseDictionary(const QByteArray &bytes, const QString &fileName,
                                                 QString *error);

// The file's bytes. Keys not known are zeros in .bin and .mfd, "--" in the
// text form, "" in JSON, left out of .dic; *unknown gets how many there
// were in a form that cannot say so (.bin, .mfd).
QByteArray serialize(const SectorKeys &keys, Form form, int *unknown = nullptr);

} // namespace keyfiles
