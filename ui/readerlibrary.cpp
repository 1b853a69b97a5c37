#include "readerlibrary.h"

#include <QCoreApplication>
#include <QDir>

#include <dlfcn.h>

namespace {
using WriteFn = int (*)(int, int, const unsigned char *);
using ReadFn = int (*)(int, int, unsigned char *);
using ControlFn = int (*)(const char *, const char *);
} // namespace

ReaderLibrary::ReaderLibrary() = default;

// The library stays loaded until the program ends: the reader's own state
// lives in it.
ReaderLibrary::~ReaderLibrary() = default;

QString ReaderLibrary::libraryPath() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("usb.so"));
}

void *ReaderLibrary::symbol(const char *name) {
    if (!m_handle && !m_tried) {
        // Loaded on the first exchange; a failed load is not retried, as the
        // file does not appear while the program runs.
        m_tried = true;
        const QByteArray path = QFile::encodeName(libraryPath());
        m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    }
    // Looked up by name before each call.
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

std::optional<int> ReaderLibrary::write(const std::uint8_t *data, int count) {
    auto fn = reinterpret_cast<WriteFn>(symbol("hidWriteData"));
    if (!fn)
        return std::nullopt;
    return fn(0, count, data);
}

int ReaderLibrary::read(std::uint8_t *buffer, int count) {
    auto fn = reinterpret_cast<ReadFn>(symbol("hidReadData"));
    if (!fn)
        return -1;
    return fn(0, count, buffer);
}

int ReaderLibrary::control(const char *key, const char *value) {
    auto fn = reinterpret_cast<ControlFn>(symbol("rfidReaderControl"));
    return fn ? fn(key, value) : -1;
}
