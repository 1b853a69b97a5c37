// One backend of the reader library: the real reader over USB HID or the
// virtual reader.
#pragma once

#include <memory>
#include <string>

namespace rfid::reader {

class Backend {
public:
    virtual ~Backend() = default;
    virtual int write(const unsigned char *data, int count) = 0;
    virtual int read(unsigned char *buffer, int count) = 0;
    virtual int control(const std::string &key, const std::string &value) = 0;
};

std::unique_ptr<Backend> makeHidBackend();
std::unique_ptr<Backend> makeVirtualBackend();

// Wire trace: one line per frame written and per reply read.
class Trace {
public:
    void open(const std::string &path);
    void frame(char direction, const unsigned char *data, int count);

private:
    std::string m_path;
};

} // namespace rfid::reader
