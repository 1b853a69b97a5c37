// A PC/SC reader's exchanges through the reader library against a bare loop
// of SCardTransmit calls to the same card: what the backend adds to pcscd.
//
//   pcsc [--runs N]     N rounds of each measurement (default 5)
//
// Run it as root inside tests/pcsc/namespace.sh: it starts a pcscd of its
// own with the virtual reader driver and the test card (tools/pcsccard).
// "One block" is the read frame of one block (key, authentication, read);
// "1K dump" the 16 read frames of four blocks that rfidctl's dump sends. The
// bare loop sends the APDUs the backend sends for the same frames, and
// nothing else.
#include "frame.h"
#include "hex.h"
#include "library.h"
#include "pcscrig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kKey{0x5C, 0x3E, 0x91, 0x07, 0xD4, 0x6A};

Bytes readFrame(int block, int count) {
    Bytes data{0x00, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(block)};
    data.insert(data.end(), kKey.begin(), kKey.end());
    return rfid::buildFrame(0x00, 0x20, data);
}

// Seconds for the frames through the library, each written and its reply read.
double throughLibrary(rfid::reader::Library &library, const std::vector<Bytes> &frames) {
    unsigned char reply[245];
    QElapsedTimer clock;
    clock.start();
    for (const Bytes &frame : frames) {
        if (library.write(0, static_cast<int>(frame.size()), frame.data()) < 0 ||
            library.read(0, sizeof reply, reply) < 5 || reply[3] != 0x00) {
            std::fprintf(stderr, "pcsc: a frame failed\n");
            std::exit(1);
        }
    }
    return clock.nsecsElapsed() / 1e9;
}

struct Bare {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;

    bool open() {
        return SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) ==
                   SCARD_S_SUCCESS &&
               SCardConnect(context, "Virtual PCD 00 00", SCARD_SHARE_SHARED,
                            SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                            &protocol) == SCARD_S_SUCCESS;
    }
    ~Bare() {
        if (card)
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (context)
            SCardReleaseContext(context);
    }
    void transmit(const Bytes &apdu) {
        unsigned char response[258];
        DWORD size = sizeof response;
        if (SCardTransmit(card, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                          apdu.data(), apdu.size(), nullptr, response, &size) != SCARD_S_SUCCESS ||
            size < 2 || response[size - 2] != 0x90) {
            std::fprintf(stderr, "pcsc: a bare APDU failed\n");
            std::exit(1);
        }
    }
    // What the backend sends for a read frame once the key is loaded: the
    // authentication of each sector, then each block.
    void readBlocks(int block, int count) {
        int open = -1;
        for (int b = block; b < block + count; ++b) {
            if (b / 4 != open) {
                transmit({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, static_cast<std::uint8_t>(b),
                          0x60, 0x00});
                open = b / 4;
            }
            transmit({0xFF, 0xB0, 0x00, static_cast<std::uint8_t>(b), 0x10});
        }
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    PcscRig rig;
    if (const QString why = rig.startPcscd(); !why.isEmpty()) {
        std::fprintf(stderr, "pcsc: %s\n", qPrintable(why));
        return 1;
    }
    if (const QString why = rig.startCard(); !why.isEmpty()) {
        std::fprintf(stderr, "pcsc: %s\n", qPrintable(why));
        return 1;
    }

    rfid::reader::Environment environment;
    environment.backend = "pcsc";
    rfid::reader::Library library(environment);
    Bare bare;
    if (!bare.open()) {
        std::fprintf(stderr, "pcsc: no bare connection to the card\n");
        return 1;
    }
    Bytes load{0xFF, 0x82, 0x00, 0x00, 0x06};
    load.insert(load.end(), kKey.begin(), kKey.end());
    bare.transmit(load);

    constexpr int kExchanges = 1000;
    const std::vector<Bytes> oneBlock(kExchanges, readFrame(4, 1));
    std::vector<Bytes> dump;
    for (int block = 0; block < 64; block += 4)
        dump.push_back(readFrame(block, 4));
    throughLibrary(library, dump); // connected, the key loaded

    std::vector<double> libraryRate, bareRate, libraryDump, bareDump;
    for (int run = 0; run < runs; ++run) {
        libraryRate.push_back(kExchanges / throughLibrary(library, oneBlock));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kExchanges; ++i)
            bare.readBlocks(4, 1);
        bareRate.push_back(kExchanges / (clock.nsecsElapsed() / 1e9));

        libraryDump.push_back(throughLibrary(library, dump) * 1e3);
        clock.restart();
        for (int block = 0; block < 64; block += 4)
            bare.readBlocks(block, 4);
        bareDump.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("one block, through the library: %.0f exchanges/s (median of %d)\n",
                median(libraryRate), runs);
    std::printf("one block, bare SCardTransmit:  %.0f exchanges/s\n", median(bareRate));
    std::printf("1K dump, through the library:   %.2f ms\n", median(libraryDump));
    std::printf("1K dump, bare SCardTransmit:    %.2f ms\n", median(bareDump));
    std::printf("ratio (bare rate / library rate): %.3f; dump (library / bare): %.3f\n",
                median(bareRate) / median(libraryRate), median(libraryDump) / median(bareDump));
    return 0;
}
