#include "pcsc.h"

#include <PCSC/winscard.h>

#include <cstdio>
#include <filesystem>

#include <dlfcn.h>

namespace rfid::doctor {
namespace {

constexpr const char *kInstall = "sudo apt install pcscd libccid";

// The PC/SC library loaded at run time: the doctor says what is missing
// where a program linked against it would not start.
struct Pcsc {
    void *handle = nullptr;
    decltype(&SCardEstablishContext) establish = nullptr;
    decltype(&SCardReleaseContext) release = nullptr;
    decltype(&SCardListReaders) list = nullptr;
    decltype(&SCardGetStatusChange) status = nullptr;
    decltype(&pcsc_stringify_error) text = nullptr;

    explicit Pcsc(const std::string &file) : handle(::dlopen(file.c_str(), RTLD_NOW)) {
        if (!handle)
            return;
        establish = reinterpret_cast<decltype(establish)>(::dlsym(handle, "SCardEstablishContext"));
        release = reinterpret_cast<decltype(release)>(::dlsym(handle, "SCardReleaseContext"));
        list = reinterpret_cast<decltype(list)>(::dlsym(handle, "SCardListReaders"));
        status = reinterpret_cast<decltype(status)>(::dlsym(handle, "SCardGetStatusChange"));
        text = reinterpret_cast<decltype(text)>(::dlsym(handle, "pcsc_stringify_error"));
    }
    ~Pcsc() {
        if (handle)
            ::dlclose(handle);
    }
    bool complete() const { return establish && release && list && status && text; }
};

std::string hex(const unsigned char *data, unsigned long size) {
    std::string out;
    for (unsigned long i = 0; i < size; ++i) {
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
    if (size >= 4 && atr[0] == 0x3B && (atr[1] & 0xF0) == 0x80 && atr[2] == 0x80 && atr[3] == 0x01)
        return "a contactless card that takes card commands (ISO 14443-4)";
    return "no contactless card's ATR: the reader is not a contactless one, or the card is a "
           "contact card";
}

} // namespace

PcscFindings checkPcsc(bool chosen, const std::string &library) {
    PcscFindings f;
    const auto problem = [&f, chosen](std::string line) {
        if (chosen)
            f.ok = false;
        f.lines.push_back(std::move(line));
    };
    Pcsc pcsc(library);
    if (!pcsc.complete()) {
        problem("pcsc library: " + library + " cannot be loaded; for PC/SC readers: " +
                "sudo apt install libpcsclite1 pcscd libccid");
        return f;
    }
    f.lines.push_back("pcsc library: ok, " + library);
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
    for (std::size_t at = 0; at < names.size() && names[at]; ++number) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        const std::string id = "pcsc:" + std::to_string(number);
        f.lines.push_back("pcsc reader " + id + ": " + name);
        SCARD_READERSTATE state{};
        state.szReader = name.c_str();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        if (pcsc.status(context, 0, &state, 1) != SCARD_S_SUCCESS) {
            f.lines.push_back("  card: unknown, pcscd does not say");
        } else if (!(state.dwEventState & SCARD_STATE_PRESENT)) {
            f.lines.push_back("  card: none in the field; hold one on the reader to check it");
        } else {
            f.lines.push_back("  card: ATR " + hex(state.rgbAtr, state.cbAtr) + ", " +
                              cardOf(state.rgbAtr, state.cbAtr));
            if (chosen && f.usableId.empty())
                f.usableId = id;
        }
    }
    pcsc.release(context);
    return f;
}

} // namespace rfid::doctor
