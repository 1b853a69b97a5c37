// Lines of text out of a fuzz input: the bytes are cut at each 0xFF (which
// UTF-8 never uses) and each piece is read as UTF-8.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QStringList utf8Lines(const std::uint8_t *data, std::size_t size) {
    QStringList lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            lines << QString::fromUtf8(reinterpret_cast<const char *>(data) + start,
                                       static_cast<qsizetype>(i - start));
            start = i + 1;
        }
    }
    return lines;
}

} // namespace fuzz
