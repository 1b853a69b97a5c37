// Loads the reader library (usb.so) from the program's own folder by full
// path, never through the library search path or the current directory.
#pragma once

#include "exchange.h"

#include <QString>

class ReaderLibrary : public rfid::ReaderPort {
public:
    ReaderLibrary();
    ~ReaderLibrary() override;

    std::optional<int> write(const std::uint8_t *data, int count) override;
    int read(std::uint8_t *buffer, int count) override;

    // rfidReaderControl of the library; -1 when it cannot be reached.
    int control(const char *key, const char *value);

    static QString libraryPath();

private:
    void *symbol(const char *name);

    void *m_handle = nullptr;
    bool m_tried = false;
};
