// Exchanges a second of one virtual reader in this process, frames through
// the frame interpreter onto the card models: a 4-block Mifare read, an
// Ultralight page read and an ISO 15693 block read, in turn.
//
//   interpreter [--runs N]     N runs of 300000 exchanges (default 7); the
//                              median and the range
#include "frame.h"
#include "hex.h"
#include "virtualreader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    rfid::virt::VirtualReader reader;
    std::vector<std::vector<std::uint8_t>> frames;
    for (const char *command : {"20 00 04 10 5C3E9107D46A", "E0 00 04", "11 02 00 01"})
        frames.push_back(rfid::hexToBytes(rfid::evenHexDigits(rfid::frameText(command, "00"))));
    // Each reply must be the card's data, not a refusal.
    for (const auto &frame : frames)
        if (const auto reply = reader.exchange(frame); reply.size() < 6 || reply[3] != 0x00) {
            std::fprintf(stderr, "interpreter: a frame was refused\n");
            return 1;
        }
    constexpr int kExchanges = 300000;
    std::vector<double> rates;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kExchanges; ++i)
            bytes += reader.exchange(frames[static_cast<std::size_t>(i) % frames.size()]).size();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(kExchanges / took.count());
    }
    std::sort(rates.begin(), rates.end());
    std::printf("exchanges a second: median %.0f (least %.0f, most %.0f); %zu reply bytes\n",
                rates[rates.size() / 2], rates.front(), rates.back(), bytes);
    return 0;
}
