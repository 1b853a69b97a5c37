// One reader behind a device number: a USB HID reader or a virtual one. A
// reader serves one call at a time (its own lock); calls on different
// readers run in parallel.
#pragma once

#include <string>

namespace rfid::reader {

// Why a call failed: one of the RFID_ERROR_* codes and the details.
struct ReaderError {
    int code = 0; // RFID_ERROR_NONE
    std::string details;
};

class Reader {
public:
    virtual ~Reader() = default;
    // "usb:1-1.4", "hid:/dev/hidraw3", "virtual:0".
    virtual std::string id() const = 0;
    // hidWriteData and hidReadData of this reader; why tells the outcome.
    virtual int write(const unsigned char *data, int count, ReaderError &why) = 0;
    virtual int read(unsigned char *buffer, int count, ReaderError &why) = 0;
    // Lets go of the device; the next write looks for the reader again.
    virtual void close() = 0;
    // rfidReaderWaitCard and rfidReaderWaitCancel: only a reader that is
    // told of its cards' comings and goings waits; the others answer -1.
    virtual int waitCard(int timeoutMs) {
        (void)timeoutMs;
        return -1;
    }
    virtual void cancelWait() {}
};

} // namespace rfid::reader
