// Shared pieces of the fuzz targets for the pages' reply decoding: the reply
// texts a decoder meets, and the checks every decoder must pass.
#pragma once

#include "fuzzing.h"
#include "hex.h"
#include "reply.h"

#include <QString>
#include <QStringList>

namespace fuzz {

inline const QString kStamp = QStringLiteral("09:05:07 PM");

// The replies of one fuzz input: a whole success frame around any data (L
// from 1 to 255), the same frame with its start, address, BCC and end bytes
// changed, and any text at all (only the serial line can make one).
struct Replies {
    std::string framed;
    std::string otherEnds;  // start, address, BCC and end changed
    std::string otherStart; // start and address changed
    std::string any;
};

inline Replies replies(Input &in) {
    Replies r;
    const std::uint8_t address = in.byte();
    const std::uint8_t change = in.byte() | 1;
    std::vector<std::uint8_t> data = in.piece();
    if (data.size() > 254)
        data.resize(254);
    std::vector<std::uint8_t> frame = rfid::buildFrame(address, 0x00, data);
    r.framed = rfid::bytesToHex(frame);
    frame[0] ^= change;
    frame[1] ^= change;
    r.otherStart = rfid::bytesToHex(frame);
    frame[frame.size() - 2] ^= change;
    frame[frame.size() - 1] ^= change;
    r.otherEnds = rfid::bytesToHex(frame);
    r.any = text(in.rest());
    return r;
}

// Entries a decoder gives for a success: some, none of them holding a NUL,
// the time stamp in the first where the report has one.
inline void checkEntries(const QStringList &entries, bool stampFirst) {
    FUZZ_CHECK(!entries.isEmpty());
    if (stampFirst)
        FUZZ_CHECK(entries.first().contains(kStamp));
    for (const QString &entry : entries)
        FUZZ_CHECK(!entry.contains(QChar(u'\0')));
}

// A decoder never shows the start byte or the reader address; one whose
// fields stop before the BCC (every page's) never shows the BCC or the end
// marker either.
template <class Decode> void checkFields(const Replies &r, bool cutBeforeBcc, Decode decode) {
    const QStringList framed = decode(rfid::Reply(r.framed));
    FUZZ_CHECK(framed == decode(rfid::Reply(r.otherStart)));
    if (cutBeforeBcc)
        FUZZ_CHECK(framed == decode(rfid::Reply(r.otherEnds)));
    decode(rfid::Reply(r.any)); // any text: no crash, no overrun
}

} // namespace fuzz
