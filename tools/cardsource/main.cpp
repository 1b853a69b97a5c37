// cardsource: a stand-in for a reader on a serial line, for trying the
// window's card auto-detect without hardware. It opens a pseudo-terminal,
// prints the path of its far end on the first line of its output, and sends
// card reports into it: on each line read from its input, and every few
// seconds unless told otherwise.
//
//   cardsource [--every SECONDS]
//
// Input lines: "1" to "5" send a report of that card type, an empty line the
// next type in turn, "q" ends the program. --every 0 sends on input only, and
// then the end of the input ends the program too.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// A report as the reader sends it when a card comes near: 0xAA, the card
// type, the card's ID, 0xBB.
struct Card {
    unsigned char type;
    const char *name;
    std::vector<unsigned char> id;
};

const Card kCards[] = {
    {0x01, "S50/S70", {0x12, 0x34, 0x56, 0x78}},
    {0x02, "Ultralight/desfire", {0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x80}},
    {0x03, "ISO 14443 B", {0x5A, 0x6B, 0x7C, 0x8D}},
    {0x04, "resident ID card", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {0x05, "ISO 15693", {0xE0, 0x04, 0x01, 0x50, 0x12, 0x34, 0x56, 0x78}},
};
constexpr int kCardCount = sizeof kCards / sizeof kCards[0];

std::vector<unsigned char> reportOf(const Card &card) {
    std::vector<unsigned char> bytes{0xAA, card.type};
    bytes.insert(bytes.end(), card.id.begin(), card.id.end());
    bytes.push_back(0xBB);
    return bytes;
}

bool writeAll(int fd, const std::vector<unsigned char> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One report in one write, so that its bytes go out back to back. Reports
// that nobody read (the window's end was closed) are dropped first: opening
// the port later must not bring a pile of old reports in one chunk.
bool send(int master, int far, int index) {
    tcflush(far, TCIFLUSH);
    const Card &card = kCards[index];
    const std::vector<unsigned char> bytes = reportOf(card);
    if (!writeAll(master, bytes)) {
        std::fprintf(stderr, "cardsource: cannot write: %s\n", std::strerror(errno));
        return false;
    }
    std::printf("sent %s:", card.name);
    for (unsigned char b : bytes)
        std::printf(" %02X", b);
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int usage() {
    std::fprintf(stderr, "usage: cardsource [--every SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    double everySeconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--every") == 0 && i + 1 < argc) {
            char *end = nullptr;
            everySeconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || everySeconds < 0)
                return usage();
        } else {
            return usage();
        }
    }
    const long long everyMs = static_cast<long long>(everySeconds * 1000);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "cardsource: cannot open a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const char *path = ptsname(master);
    // Held open for the whole run, in raw mode: the window may open and close
    // its end as often as it likes, and no byte is echoed or translated.
    const int far = path ? ::open(path, O_RDWR | O_NOCTTY) : -1;
    termios raw{};
    if (far < 0 || tcgetattr(far, &raw) != 0) {
        std::fprintf(stderr, "cardsource: cannot open %s: %s\n", path ? path : "the far end",
                     std::strerror(errno));
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(far, TCSANOW, &raw);

    std::printf("%s\n", path);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "cardsource: choose %s as the serial port. Enter sends the next card type, "
                 "1 to 5 a given one, q quits.\n",
                 path);

    int next = 0;
    bool inputOpen = true;
    std::string line;
    long long due = everyMs > 0 ? nowMs() + everyMs : -1;
    for (;;) {
        if (!inputOpen && everyMs <= 0)
            return 0;
        // A negative descriptor is left out by poll: after the end of the
        // input only the pseudo-terminal and the clock are watched.
        pollfd fds[2] = {{inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {master, POLLIN, 0}};
        const int timeout = due < 0 ? -1 : static_cast<int>(std::max(0LL, due - nowMs()));
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "cardsource: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                inputOpen = false;
            } else {
                line.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                while ((end = line.find('\n')) != std::string::npos) {
                    std::string command = line.substr(0, end);
                    line.erase(0, end + 1);
                    while (!command.empty() && (command.back() == '\r' || command.back() == ' '))
                        command.pop_back();
                    if (command == "q")
                        return 0;
                    int index = next;
                    if (command.size() == 1 && command[0] >= '1' && command[0] < '1' + kCardCount)
                        index = command[0] - '1';
                    else if (!command.empty()) {
                        std::fprintf(stderr, "cardsource: unknown input \"%s\"\n", command.c_str());
                        continue;
                    }
                    if (!send(master, far, index))
                        return 1;
                    next = (index + 1) % kCardCount;
                }
            }
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // The window sends nothing; whatever comes is dropped.
            char scratch[256];
            (void)::read(master, scratch, sizeof scratch);
        }
        if (due >= 0 && nowMs() >= due) {
            if (!send(master, far, next))
                return 1;
            next = (next + 1) % kCardCount;
            due = nowMs() + everyMs;
        }
    }
}
