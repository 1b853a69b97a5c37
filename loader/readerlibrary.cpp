/*
 * Reaches a shared library's C functions at run time, so the program links against none of them
 * and keeps working when the library is absent. The calls go through symbol(), which loads the
 * library on first use and looks the function up by name. Each wrapper then casts the address to
 * the C signature it expects and turns a missing function into nullopt or -1. Lists and texts are
 * written by the library into buffers owned here and handed on as standard containers.
 */
#include "readerlibrary.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace rfid {
namespace {
using WriteFn = int (*)(int, int, const unsigned char *);
using ReadFn = int (*)(int, int, unsigned char *);
using ControlFn = int (*)(const char *, const char *);
} // namespace

ReaderLibrary::ReaderLibrary(std::string path) : m_path(std::move(path)) {}

// The library stays loaded until the program ends: the readers' own state
// lives in it.
ReaderLibrary::~ReaderLibrary() = default;

std::string ReaderLibrary::programFolder() {
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the n bytes it reports.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string file(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = file.rfind('/');
    // A slash at index 0 keeps one character: "/rfid" gives "/", not an empty folder, while
    // "/opt/rfid/app" gives "/opt/rfid".
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash ? slash : 1);
}

std::string ReaderLibrary::defaultPath() {
    std::string folder = programFolder();
    // back() needs a non-empty string, which every return of programFolder() provides. The test
    // keeps the root folder from giving "//usb.so".
    if (folder.back() != '/')
        folder += '/';
    return folder + "usb.so";
}

bool ReaderLibrary::load() {
    if (!m_handle && !m_tried) {
        m_tried = true;
        // A path with a slash: dlopen takes the file itself, not a search.
        m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            // dlerror() hands its message out once and may reuse the memory, so the text is copied
            // into m_error at once.
            const char *why = dlerror();
            m_error = why ? why : (m_path + ": cannot be loaded");
            // Once per run: the operation log says only that no reader
            // answered, so the reason goes where a developer or a packager
            // looks for it.
            std::fprintf(stderr, "rfid: reader library not loaded: %s\n", m_error.c_str());
        } else if (m_onLoad) {
            // m_handle is already set here, so the callback may use control() or query() without
            // starting a second load.
            m_onLoad();
        }
    }
    return m_handle != nullptr;
}

void *ReaderLibrary::symbol(const char *name) {
    return load() ? dlsym(m_handle, name) : nullptr;
}

std::optional<int> ReaderLibrary::write(int device, const std::uint8_t *data, int count) {
    // The cast is unchecked: WriteFn must match the exported function, which takes count before
    // data, the reverse of this method.
    auto fn = reinterpret_cast<WriteFn>(symbol("hidWriteData"));
    if (!fn)
        return std::nullopt;
    return fn(device, count, data);
}

int ReaderLibrary::read(int device, std::uint8_t *buffer, int count) {
    auto fn = reinterpret_cast<ReadFn>(symbol("hidReadData"));
    if (!fn)
        return -1;
    return fn(device, count, buffer);
}

int ReaderLibrary::control(const char *key, const char *value) {
    auto fn = reinterpret_cast<ControlFn>(symbol("rfidReaderControl"));
    return fn ? fn(key, value) : -1;
}

std::optional<std::vector<rfid_reader_info>> ReaderLibrary::readers() {
    return listOf("rfidReaderList");
}

std::optional<std::vector<rfid_reader_info>> ReaderLibrary::listOf(const char *function) {
    using ListFn = int (*)(rfid_reader_info *, int);
    auto list = reinterpret_cast<ListFn>(symbol(function));
    if (!list)
        return std::nullopt;
    // Asked twice: how many, then into room for that many (fewer if some
    // went away between the two).
    const int count = list(nullptr, 0);
    if (count < 0)
        return std::nullopt;
    std::vector<rfid_reader_info> all(static_cast<std::size_t>(count));
    // The second answer sets the final size: with room for 3, an answer of 2 leaves 2 entries, 5
    // leaves 3 and -1 leaves none. A count of 0 skips the call.
    if (count > 0)
        all.resize(static_cast<std::size_t>(std::clamp(list(all.data(), count), 0, count)));
    return all;
}

std::optional<std::string> ReaderLibrary::query(const char *key) {
    using QueryFn = int (*)(const char *, char *, int);
    auto fn = reinterpret_cast<QueryFn>(symbol("rfidReaderQuery"));
    char text[512] = {};
    if (!fn || fn(key, text, sizeof text) < 0)
        return std::nullopt;
    return std::string(text);
}

std::optional<rfid_hid_layout> ReaderLibrary::layout(const char *path) {
    using LayoutFn = int (*)(const char *, rfid_hid_layout *);
    auto fn = reinterpret_cast<LayoutFn>(symbol("rfidHidDeviceLayout"));
    rfid_hid_layout layout{};
    if (!fn || fn(path, &layout) != 0)
        return std::nullopt;
    // Ends the detail text inside its array, whatever the library wrote there.
    layout.detail[sizeof layout.detail - 1] = '\0';
    return layout;
}

int ReaderLibrary::open(const char *id) {
    using OpenFn = int (*)(const char *);
    auto fn = reinterpret_cast<OpenFn>(symbol("rfidReaderOpen"));
    return fn ? fn(id) : -1;
}

std::optional<ReaderLibrary::Error> ReaderLibrary::error(int device) {
    using ErrorFn = int (*)(int, char *, int);
    auto fn = reinterpret_cast<ErrorFn>(symbol("rfidReaderError"));
    if (!fn)
        return std::nullopt;
    char text[512] = {};
    const int code = fn(device, text, sizeof text);
    return Error{code, text};
}

} // namespace rfid
