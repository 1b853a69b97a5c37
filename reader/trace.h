// Wire trace: one line per frame written and per reply read, shared by every
// reader of the library.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace rfid::reader {

class Trace {
public:
    // "" for none.
    void open(const std::string &path);
    // "HH:MM:SS.mmm > AA 00 01 83 82 BB"; direction '>' written, '<' read.
    void frame(char direction, const unsigned char *data, int count);
    // True once a line could not be written (said once on standard error).
    bool failed();

private:
    std::mutex m_mutex; // one line at a time, from any reader's thread
    std::string m_path;
    std::atomic<bool> m_on{false}; // a path is given
    bool m_failed = false;
};

} // namespace rfid::reader
