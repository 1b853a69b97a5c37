// Mifare key files and dictionaries: any file, read under any of the names
// that choose its form, is either refused with a reason or gives keys of a
// card's shape that write and read back the same in the forms that can say
// a key is not known; a dictionary gives each key of 6 bytes once.
#include "fuzzing.h"
#include "keyfile.h"

#include <QSet>

namespace {

const char *const kNames[] = {"k.bin", "k.mfd", "k.json", "k.eml", "k.txt", "k.dic"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    const QString name = QString::fromLatin1(kNames[in.byte() % std::size(kNames)]);
    const std::vector<std::uint8_t> rest = in.rest();
    const QByteArray file(reinterpret_cast<const char *>(rest.data()),
                          static_cast<qsizetype>(rest.size()));

    QString why;
    const std::optional<keyfiles::SectorKeys> keys = keyfiles::parseKeys(file, name, &why);
    FUZZ_CHECK(keys.has_value() == why.isEmpty());
    if (keys) {
        FUZZ_CHECK(keys->sectors() == keyfiles::kSectors1k ||
                   keys->sectors() == keyfiles::kSectors4k);
        FUZZ_CHECK(keys->b.size() == keys->a.size());
        for (int s = 0; s < keys->sectors(); ++s)
            for (const QByteArray &key : {keys->a[s], keys->b[s]})
                FUZZ_CHECK(key.isEmpty() || key.size() == keyfiles::kKeyBytes);
        for (const char *form : {"back.json", "back.txt"}) {
            const QString again = QString::fromLatin1(form);
            const std::optional<keyfiles::SectorKeys> back = keyfiles::parseKeys(
                keyfiles::serialize(*keys, keyfiles::formOf(again)), again, &why);
            FUZZ_CHECK(back && back->a == keys->a && back->b == keys->b);
        }
    }

    const std::optional<QList<QByteArray>> dictionary = keyfiles::parseDictionary(file, name, &why);
    if (dictionary) {
        FUZZ_CHECK(!dictionary->isEmpty());
        QSet<QByteArray> seen;
        for (const QByteArray &key : *dictionary) {
            FUZZ_CHECK(key.size() == keyfiles::kKeyBytes && !seen.contains(key));
            seen << key;
        }
    }
    return 0;
}
