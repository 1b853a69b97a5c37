/*
 * Asks the PC/SC service for its readers and, for each one, whether a card is present and what its
 * ATR tells. The steps depend on each other: without a context there is no list, and without a
 * list no reader to ask, so each failure adds its line and returns early. Once a context is
 * established, each way out releases it. The ATR is printed in hex and put into words, but the
 * words do not decide whether the reader is usable.
 */
#include "pcsc.h"

#include <PCSC/winscard.h>

#include <cstdio>
#include <filesystem>

namespace rfid::doctor {
namespace {

constexpr const char *kInstall = "sudo apt install pcscd libccid";

// The PC/SC library's calls the checks make (the program links the
// library; the package depends on it).
struct Pcsc {
    decltype(&SCardEstablishContext) establish = SCardEstablishContext;
    decltype(&SCardReleaseContext) release = SCardReleaseContext;
    decltype(&SCardListReaders) list = SCardListReaders;
    decltype(&SCardGetStatusChange) status = SCardGetStatusChange;
    decltype(&pcsc_stringify_error) text = pcsc_stringify_error;
};

std::string hex(const unsigned char *data, unsigned long size) {
    std::string out;
    for (unsigned long i = 0; i < size; ++i) {
        // Room for a space, two hex digits and the closing null.
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
        out += byte;
    }
    return out;
}

// What the ATR says of the card: a contactless storage card's names its kind.
std::string cardOf(const unsigned char *atr, unsigned long size) {
    static const unsigned char head[] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F,
                                         0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
    // The head is 12 bytes long, but bytes 13 and 14 are read below, hence at least 15. With 00
    // and 02 there, name is 0x0002, a 4K card.
    if (size >= 15 && std::equal(head, head + sizeof head, atr)) {
        const int name = atr[13] << 8 | atr[14];
        if (name == 0x0001)
            return "a Mifare 1K card";
        if (name == 0x0002)
            return "a Mifare 4K card";
        if (name == 0x0003)
            return "an Ultralight card";
        return "a contactless storage card of a kind the program does not use";
    }
    // This has to come after the storage card test: that head starts 3B 8F 80 01 and would match
    // here too, as 8F & F0 is 80.
    if (size >= 4 && atr[0] == 0x3B && (atr[1] & 0xF0) == 0x80 && atr[2] == 0x80 && atr[3] == 0x01)
        return "a contactless card that takes card commands (ISO 14443-4)";
    return "no contactless card's ATR: the reader is not a contactless one, or the card is a "
           "contact card";
}

} // namespace

PcscFindings checkPcsc(bool chosen) {
    PcscFindings f;
    // When PC/SC is not the chosen backend the line is still reported, but ok stays true.
    const auto problem = [&f, chosen](std::string line) {
        if (chosen)
            f.ok = false;
        f.lines.push_back(std::move(line));
    };
    const Pcsc pcsc;
    SCARDCONTEXT context = 0;
    const LONG established = pcsc.establish(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (established != SCARD_S_SUCCESS) {
        const bool installed = std::filesystem::exists("/usr/sbin/pcscd");
        problem(std::string("pcscd: not reachable (") + pcsc.text(established) + "); " +
                (installed ? "start it: sudo systemctl start pcscd.socket"
                           : std::string("for PC/SC readers install it: ") + kInstall));
        return f;
    }
    f.lines.push_back("pcscd: ok, running and reachable");
    // The first call, with no buffer, only gives the size; the second fills the names. A failure
    // of either ends up in the same branch below.
    DWORD size = 0;
    LONG listed = pcsc.list(context, nullptr, nullptr, &size);
    std::string names(size, '\0');
    if (listed == SCARD_S_SUCCESS)
        listed = pcsc.list(context, nullptr, names.data(), &size);
    if (listed != SCARD_S_SUCCESS) {
        problem(listed == SCARD_E_NO_READERS_AVAILABLE
                    ? std::string("pcsc readers: none listed; plug the reader in (a USB reader "
                                  "needs libccid: ") +
                          kInstall + ")"
                    : std::string("pcsc readers: pcscd does not list them (") + pcsc.text(listed) +
                          ")");
        pcsc.release(context);
        return f;
    }
    int number = 0;
    // The names lie one after another, each ended by a null, with an empty one at the end. For
    // "A", "B" the offset goes 0, 2, 4 and stops at the null there; the readers become pcsc:0 and
    // pcsc:1.
    for (std::size_t at = 0; at < names.size() && names[at]; ++number) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        const std::string id = "pcsc:" + std::to_string(number);
        f.lines.push_back("pcsc reader " + id + ": " + name);
        SCARD_READERSTATE state{};
        state.szReader = name.c_str();
        // With the state given as unaware and a timeout of 0, the call reports the present state
        // at once instead of waiting for a change.
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        if (pcsc.status(context, 0, &state, 1) != SCARD_S_SUCCESS) {
            f.lines.push_back("  card: unknown, pcscd does not say");
        } else if (!(state.dwEventState & SCARD_STATE_PRESENT)) {
            f.lines.push_back("  card: none in the field; hold one on the reader to check it");
        } else {
            f.lines.push_back("  card: ATR " + hex(state.rgbAtr, state.cbAtr) + ", " +
                              cardOf(state.rgbAtr, state.cbAtr));
            // The first reader with a card is kept, whatever cardOf says of the card.
            if (chosen && f.usableId.empty())
                f.usableId = id;
        }
    }
    pcsc.release(context);
    return f;
}

} // namespace rfid::doctor
