// pcsccard PORT [CARD]: a card for pcscd's virtual reader (vpcd) waiting on
// 127.0.0.1:PORT. It answers as a contactless reader's firmware answers the
// storage-card commands, with the virtual reader's card models behind it.
//
// CARD is mifare1k (the default), mifare4k, ultralight, typeb or iso15693. Lines on standard
// input move cards: "out" takes the card out of the field, "in" puts it back
// as it was, "card CARD" puts a fresh card of that kind in, "leave N" takes
// the card out once it has answered N more commands, "quit" ends.
// Each line done is answered on standard output ("in", "out").
#include "storagecard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using rfid::pcsccard::Bytes;
using rfid::pcsccard::CardKind;
using rfid::pcsccard::cardKindOf;
using rfid::pcsccard::StorageCard;

// Control messages of vpcd: one byte in a message of its own.
constexpr std::uint8_t kPowerOff = 0x00;
constexpr std::uint8_t kPowerOn = 0x01;
constexpr std::uint8_t kReset = 0x02;
constexpr std::uint8_t kAtr = 0x04;

int connectTo(int port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return s;
        }
        ::close(s);
        ::usleep(50 * 1000); // vpcd listens once pcscd has loaded it
    }
    return -1;
}

bool readAll(int s, std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(s, data, size, 0);
        if (got <= 0)
            return false;
        // vpcd writes a message's length and its bytes apart: acknowledged
        // at once, the second is not held back waiting for the first's
        // acknowledgement.
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool send(int s, const Bytes &message) {
    Bytes out{static_cast<std::uint8_t>(message.size() >> 8),
              static_cast<std::uint8_t>(message.size())};
    out.insert(out.end(), message.begin(), message.end());
    return ::send(s, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
}

enum class Served { Gone, Control, Command };

// One message of vpcd answered.
Served serve(int s, StorageCard &card) {
    std::uint8_t size[2];
    if (!readAll(s, size, 2))
        return Served::Gone;
    Bytes message(static_cast<std::size_t>(size[0] << 8 | size[1]));
    if (!readAll(s, message.data(), message.size()))
        return Served::Gone;
    if (message.size() == 1) {
        switch (message[0]) {
        case kAtr:
            return send(s, card.atr()) ? Served::Control : Served::Gone;
        case kPowerOff:
        case kPowerOn:
        case kReset:
            card.reset();
            return Served::Control;
        default:
            return Served::Control;
        }
    }
    return send(s, card.transmit(message)) ? Served::Command : Served::Gone;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: pcsccard PORT [mifare1k|mifare4k|ultralight|typeb|iso15693]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    std::optional<CardKind> kind = cardKindOf(argc == 3 ? argv[2] : "mifare1k");
    if (port <= 0 || port > 65535 || !kind) {
        std::fprintf(stderr, "pcsccard: a port 1 to 65535 and a card mifare1k, mifare4k, "
                             "ultralight, typeb or iso15693\n");
        return 2;
    }
    auto card = std::make_unique<StorageCard>(*kind);
    int s = connectTo(port);
    if (s < 0) {
        std::fprintf(stderr, "pcsccard: nobody waits on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::cout << "in" << std::endl;
    std::string line;
    int leaveAfter = 0; // commands until the card leaves; 0: it stays
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s, POLLIN, 0}};
        if (::poll(fds, s >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (s >= 0 && fds[1].revents) {
            const Served served = serve(s, *card);
            if (served == Served::Command && leaveAfter > 0 && --leaveAfter == 0) {
                ::close(s);
                s = -1;
                std::cout << "out" << std::endl;
                continue;
            }
            if (served == Served::Gone) {
                // vpcd went away (pcscd stopped): wait for it to come back.
                ::close(s);
                s = connectTo(port);
                if (s < 0)
                    return 1;
            }
            continue;
        }
        if (!fds[0].revents)
            continue;
        if (!std::getline(std::cin, line) || line == "quit")
            break;
        if (line.rfind("leave ", 0) == 0) {
            leaveAfter = std::atoi(line.c_str() + 6);
            std::cout << "leaving" << std::endl;
        } else if (line == "out") {
            if (s >= 0)
                ::close(s);
            s = -1;
            std::cout << "out" << std::endl;
        } else if (line == "in" || line.rfind("card ", 0) == 0) {
            if (line != "in") {
                const std::optional<CardKind> next = cardKindOf(line.substr(5));
                if (!next) {
                    std::cout << "no such card: " << line.substr(5) << std::endl;
                    continue;
                }
                if (s >= 0)
                    ::close(s);
                s = -1;
                card = std::make_unique<StorageCard>(*next);
            }
            if (s < 0)
                s = connectTo(port);
            if (s < 0)
                return 1;
            std::cout << "in" << std::endl;
        } else {
            std::cout << "unknown: " << line << std::endl;
        }
    }
    if (s >= 0)
        ::close(s);
    return 0;
}
