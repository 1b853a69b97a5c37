// What the programs' way of writing files costs: a trace line appended with
// the path walked a name at a time (openAppend), against the kernel's own
// open of the same path, and a dump replaced whole (writeFile), at a few
// depths of folders.
#include "files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rfid::files;
using Clock = std::chrono::steady_clock;

namespace {

double microsecondsEach(Clock::time_point start, long count) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
           static_cast<double>(count);
}

} // namespace

int main(int argc, char **argv) {
    long lines = 20000;
    long dumps = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines"))
            lines = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dumps"))
            dumps = std::atol(argv[i + 1]);
    }
    char folder[] = "/tmp/rfid-bench-files-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string line = "12:00:00.000 > AA 00 01 83 82 BB\n";
    const std::string dump(1024, 'd'); // a Mifare 1K dump's size
    std::printf("depth  kernel's open+line  walked open+line  dump replaced (synced)\n");
    std::string path = folder;
    for (int depth = 1; depth <= 16; depth *= 4) {
        while (std::count(path.begin() + std::strlen(folder), path.end(), '/') < depth - 1) {
            path += "/d";
            ::mkdir(path.c_str(), 0700);
        }
        const std::string trace = path + "/trace.txt";
        const std::string card = path + "/card.eml";

        Clock::time_point start = Clock::now();
        for (long n = 0; n < lines; ++n) {
            const int fd = ::open(trace.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || writeAll(fd, line))
                return 1;
            ::close(fd);
        }
        const double kernel = microsecondsEach(start, lines);
        ::unlink(trace.c_str());

        start = Clock::now();
        for (long n = 0; n < lines; ++n) {
            Error why;
            const int fd = openAppend(trace, why, {/*secret=*/true, /*intoSpecial=*/true});
            if (fd < 0 || writeAll(fd, line)) {
                std::fprintf(stderr, "%s\n", why.reason.c_str());
                return 1;
            }
            ::close(fd);
        }
        const double walked = microsecondsEach(start, lines);
        ::unlink(trace.c_str());

        start = Clock::now();
        for (long n = 0; n < dumps; ++n)
            if (const Error why = writeFile(card, dump, {/*secret=*/true, /*intoSpecial=*/true})) {
                std::fprintf(stderr, "%s\n", why.reason.c_str());
                return 1;
            }
        const double replaced = microsecondsEach(start, dumps);
        ::unlink(card.c_str());
        // Counted from the bench's own folder: /tmp and the folder itself add two.
        std::printf("%5d  %15.1f us  %13.1f us  %19.0f us\n", depth + 2, kernel, walked, replaced);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
