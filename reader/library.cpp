/*
 * Maps device numbers to readers and passes frames to them, keeping the last error per number.
 * Numbers handed out by open() stay bound to one reader, while device 0 is worked out anew at each
 * call from the chosen backend, the chosen id or the first HID reader found. Only a write searches
 * for that first reader; reads, waits and closes use what the write left in m_firstFound. Settings
 * come from the environment and the readers files at construction, and control() can change some
 * of them later. m_zeroMutex guards the choice of device 0 and is taken before m_mutex, which
 * guards the slots and the reader map.
 */
#include "library.h"

#include "files.h"
#include "pcscreader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rfid::reader {
namespace {

// A readers file is a few lines: a regular file of at most this is read.
constexpr std::size_t kReadersLimit = 64 * files::kKiB;

// First in the list of searched ids, and the source of whichever half of the pair the environment
// does not give.
constexpr UsbIds kDefaultIds{0x1209, 0x0001};
constexpr auto kLookAgainAfter = std::chrono::seconds(1);
constexpr const char *kVirtualPrefix = "virtual:";

// An unset variable and an empty one both give "", so callers need only test for empty.
std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// A hex id of the environment, 0 when it is not one (0 would match every
// device in hid_enumerate).
unsigned short hexIdOf(const std::string &text) {
    if (text.empty())
        return 0;
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an error left by an earlier call
    // would make good text look bad.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    // Trailing characters ("12g4") and values over 16 bits ("10000") both end up as 0.
    return (*end || errno || value > 0xFFFF) ? 0 : static_cast<unsigned short>(value);
}

} // namespace

// Takes exactly four hex digits, a colon and four more, as in "1209:0001". A half of 0000 is
// refused because hid_enumerate treats 0 as a wildcard.
std::optional<UsbIds> idPairOf(const std::string &text) {
    if (text.size() != 9 || text[4] != ':')
        return std::nullopt;
    // Checked digit by digit because strtoul alone would accept a sign, leading blanks or a
    // prefix, as in "0x1F:0001".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    const auto vendor =
        static_cast<unsigned short>(std::strtoul(text.substr(0, 4).c_str(), nullptr, 16));
    const auto product =
        static_cast<unsigned short>(std::strtoul(text.substr(5).c_str(), nullptr, 16));
    if (vendor == 0 || product == 0)
        return std::nullopt;
    return UsbIds{vendor, product};
}

namespace {

// The carriage return is stripped too, since getline leaves it on lines that end in CR LF.
std::string trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // For two blanks, "1209:0001" and a carriage return, first is 2 and the last kept position 10,
    // so 10 - 2 + 1 = 9 characters remain.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Keeps the order of first appearance, so a pair given twice is neither searched nor listed twice.
void addIds(std::vector<UsbIds> &ids, UsbIds pair) {
    if (std::find(ids.begin(), ids.end(), pair) == ids.end())
        ids.push_back(pair);
}

// Copies UTF-8 text into room of size bytes, NUL-ended, cut before a
// character that does not fit whole.
void copyText(char *room, std::size_t size, const std::string &text) {
    if (!room || size == 0)
        return;
    // One byte is kept for the NUL. With "aé" (61 C3 A9) and size 3, n starts at 2, where A9
    // continues a character, so n steps back to 1 and only "a" is copied.
    std::size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(room, text.data(), n);
    room[n] = '\0';
}

// The id is a parameter because listHid() names devices by path while the other lists use
// entry.id.
rfid_reader_info infoOf(const HidEntry &entry, const std::string &id) {
    rfid_reader_info info{};
    copyText(info.id, sizeof info.id, id);
    copyText(info.path, sizeof info.path, entry.path);
    info.vendor_id = entry.vendor;
    info.product_id = entry.product;
    copyText(info.serial, sizeof info.serial, entry.serial);
    copyText(info.manufacturer, sizeof info.manufacturer, entry.manufacturer);
    copyText(info.product, sizeof info.product, entry.product_name);
    return info;
}

// Returns how many there are, not how many were copied: with five entries and max 2, two are
// copied and 5 is returned. A null out just asks for the number.
int fill(const std::vector<rfid_reader_info> &all, rfid_reader_info *out, int max) {
    if (out)
        for (int i = 0; i < std::min<int>(max, static_cast<int>(all.size())); ++i)
            out[i] = all[static_cast<std::size_t>(i)];
    return static_cast<int>(all.size());
}

} // namespace

Environment Environment::fromProcess() {
    Environment environment;
    environment.backend = variable("RFID_READER");
    environment.device = variable("RFID_READER_DEVICE");
    environment.trace = variable("RFID_READER_TRACE");
    environment.vendorId = variable("RFID_HID_VID");
    environment.productId = variable("RFID_HID_PID");
    environment.virtualSettings = variable("RFID_VIRTUAL");
    // Assigned only when set, so the default of the Environment type survives an empty variable.
    if (const std::string root = variable("RFID_SYSFS_ROOT"); !root.empty())
        environment.sysfsRoot = root;
    environment.readerFiles.push_back("/etc/rfid/readers");
    std::string config = variable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME. If neither gives a directory, only
    // the machine's file is listed.
    if (config.empty() || config[0] != '/') {
        const std::string home = variable("HOME");
        config = home.empty() ? std::string() : home + "/.config";
    }
    if (!config.empty()) {
        environment.userReadersFile = config + "/rfid/readers";
        environment.readerFiles.push_back(environment.userReadersFile);
    }
    return environment;
}

std::vector<UsbIds> readerIdsOf(const Environment &environment) {
    std::vector<UsbIds> ids{kDefaultIds};
    // One variable is enough: a vendor of 1a2b alone gives 1a2b:0001. A value hexIdOf() refuses
    // falls back to the default half in the same way.
    if (!environment.vendorId.empty() || !environment.productId.empty()) {
        const unsigned short vendor = hexIdOf(environment.vendorId);
        const unsigned short product = hexIdOf(environment.productId);
        addIds(ids,
               {vendor ? vendor : kDefaultIds.vendor, product ? product : kDefaultIds.product});
    }
    for (const std::string &path : environment.readerFiles) {
        std::string text;
        // A file that cannot be read does not stop the others. A missing one is normal and passes
        // silently.
        if (const files::Error why = files::readFile(path, kReadersLimit, text)) {
            if (why.code != ENOENT)
                std::fprintf(stderr, "rfid: reader ids in %s not read: %s\n", path.c_str(),
                             why.reason.c_str());
            continue;
        }
        std::istringstream file(text);
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            // When there is no '#', find gives npos and substr keeps the whole line. Comment and
            // blank lines become empty and are skipped, yet still count in the line number
            // reported below.
            const std::string text = trimmed(line.substr(0, line.find('#')));
            if (text.empty())
                continue;
            if (const std::optional<UsbIds> pair = idPairOf(text))
                addIds(ids, *pair);
            else
                std::fprintf(stderr, "rfid: %s line %d: not a reader id VVVV:PPPP: %s\n",
                             path.c_str(), number, text.c_str());
        }
    }
    return ids;
}

// Has its own mutex per slot, so error() can copy the text while another thread finishes an
// exchange on the same device.
void Library::Slot::setError(const ReaderError &why) {
    std::lock_guard lock(errorMutex);
    error = why;
}

// m_bus is built from m_environment, so m_environment must be declared before it in the class:
// members are initialised in declaration order, not in the order written here.
Library::Library(Environment environment)
    : m_environment(std::move(environment)),
      m_bus(readerIdsOf(m_environment), m_environment.sysfsRoot) {
    // Must come before chooseDevice() below, which accepts "virtual:N" only if N is less than the
    // number of configured virtual readers.
    m_virtual.configureFrom(m_environment.virtualSettings);
    m_settingErrors = m_virtual.errors();
    if (!m_environment.trace.empty())
        m_trace.open(m_environment.trace);
    // Slot 0 stands for device 0 and holds only its error; its reader pointer stays empty. It also
    // makes open() start numbering at 1.
    m_slots.push_back(std::make_unique<Slot>());
    const std::string &backend = m_environment.backend;
    m_virtualBackend = backend == "virtual";
    m_pcscBackend = backend == "pcsc";
    // Each setting that is not taken is said once; the programs tell their
    // users from settingErrors (rfidctl sends nothing then).
    const auto wrong = [this](const std::string &line) {
        m_settingErrors.push_back(line);
        std::fprintf(stderr, "rfid: %s\n", line.c_str());
    };
    if (!backend.empty() && backend != "hid" && backend != "virtual" && backend != "pcsc")
        wrong("RFID_READER: '" + backend + "' is no backend: hid, virtual or pcsc (hid is used)");
    // Runs after the backend flags are set, so a valid id overrides them: "virtual:0" selects the
    // virtual backend even when RFID_READER says hid.
    if (!m_environment.device.empty() && chooseDevice(m_environment.device) != 0)
        wrong("RFID_READER_DEVICE: '" + m_environment.device +
              "' is not a reader id: usb:..., hid:/dev/..., virtual:N with reader N there or "
              "pcsc:N "
              "(see rfidReaderList)");
}

// A HidReader closes its device through m_bus when destroyed, so the members holding readers must
// be destroyed before m_bus.
Library::~Library() = default;

// The pointer stays usable after the lock is released: the vector owns each Slot through a
// unique_ptr, so growth does not move it, and close() keeps the slot.
Library::Slot *Library::slotOf(int device) {
    std::lock_guard lock(m_mutex);
    if (device < 0 || device >= static_cast<int>(m_slots.size()))
        return nullptr;
    return m_slots[static_cast<std::size_t>(device)].get();
}

bool Library::isReaderId(const std::string &id) {
    if (id.rfind(kVirtualPrefix, 0) == 0) {
        const std::string number = id.substr(std::strlen(kVirtualPrefix));
        // One spelling per reader: no leading zeros.
        if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0') ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // At most three digits get here, so atoi cannot overflow. Numbers start at 0, so with two
        // virtual readers "virtual:1" is the last one accepted.
        return std::atoi(number.c_str()) < m_virtual.count();
    }
    // Only the shape is checked here and for HID ids; the reader need not be attached.
    if (id.rfind(kPcscPrefix, 0) == 0)
        return id.size() > std::strlen(kPcscPrefix);
    return isUsbReaderId(id) || (id.rfind("hid:/", 0) == 0);
}

// Gives one Reader object per id, shared by device 0 and the numbered devices, so all calls for a
// reader meet at the same object. Making a HidReader opens nothing; that waits for the first
// write.
std::shared_ptr<Reader> Library::readerFor(const std::string &id) {
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Reader> &reader = m_readers[id];
    if (!reader) {
        if (id.rfind(kVirtualPrefix, 0) == 0)
            reader =
                makeVirtualReader(m_virtual, std::atoi(id.c_str() + std::strlen(kVirtualPrefix)));
        else if (id.rfind(kPcscPrefix, 0) == 0)
            reader = makePcscReader(id);
        else
            reader = std::make_shared<HidReader>(m_bus, id, m_environment.now);
    }
    return reader;
}

// The caller holds m_zeroMutex. Backend flags come first, then the chosen HID id, then the reader
// found by an earlier write, which is null before there was one. It does not search.
std::shared_ptr<Reader> Library::deviceZeroLocked() {
    if (m_virtualBackend)
        return readerFor(kVirtualPrefix + std::to_string(m_virtualChoice));
    if (m_pcscBackend)
        return readerFor(m_pcscChoice.empty() ? kPcscPrefix + std::string("0") : m_pcscChoice);
    if (!m_hidChoice.empty())
        return readerFor(m_hidChoice);
    return m_firstFound;
}

// For calls that must reach the reader last written to, not look for a new one.
std::shared_ptr<Reader> Library::deviceZero() {
    std::lock_guard lock(m_zeroMutex);
    return deviceZeroLocked();
}

std::shared_ptr<Reader> Library::deviceZeroForWrite(ReaderError &why) {
    std::lock_guard lock(m_zeroMutex);
    // A chosen reader is returned even when absent, since HidReader does its own looking and
    // waiting. An open first reader needs no new enumeration.
    if (m_virtualBackend || m_pcscBackend || !m_hidChoice.empty() ||
        (m_firstFound && m_firstFound->isOpen()))
        return deviceZeroLocked();

    // No reader chosen: the first one found, or the one found before when it
    // is back. While none is there, looked for at most once a second.
    const auto now = m_environment.now();
    // After a failure at 10.0 s the next search is due at 11.0 s; a write at 10.4 s gets the
    // stored reason without touching the bus.
    if (m_firstMissing && now < m_nextLook) {
        why = m_missingWhy;
        return nullptr;
    }
    const std::optional<std::vector<HidEntry>> found = m_bus.readers();
    std::shared_ptr<HidReader> reader;
    // The earlier reader keeps its place even if another is now listed first; isAmong() knows it
    // by port or, failing that, by serial number.
    if (found && m_firstFound && m_firstFound->isAmong(*found))
        reader = m_firstFound;
    else if (found && !found->empty())
        reader = std::dynamic_pointer_cast<HidReader>(readerFor(found->front().id));
    // Remembered even if attach() fails below, so the next search tries the same reader first
    // while it is still attached.
    if (reader)
        m_firstFound = reader;
    if (!found)
        why = {RFID_ERROR_NO_READER, "the USB HID layer cannot be started"};
    else if (!reader)
        why = {RFID_ERROR_NO_READER, "no reader with the USB ids " + idsText() + " is attached"};
    // Opens from the list just fetched, so the bus is not enumerated twice. On failure attach()
    // puts the reason in why, which is then kept for the writes that come too early.
    if (reader && reader->attach(*found, why)) {
        m_firstMissing = false;
        return reader;
    }
    m_firstMissing = true;
    m_nextLook = now + kLookAgainAfter;
    m_missingWhy = why;
    return nullptr;
}

int Library::chooseDevice(const std::string &id) {
    std::lock_guard lock(m_zeroMutex);
    // An empty id forgets the choices but leaves the backend as it is; virtual goes back to reader
    // 0.
    if (id.empty()) {
        m_hidChoice.clear();
        m_pcscChoice.clear();
        m_virtualChoice = 0;
        return 0;
    }
    // Tested before anything is changed, so a refused id leaves the present choice standing.
    if (!isReaderId(id))
        return -1;
    m_pcscBackend = false;
    if (id.rfind(kVirtualPrefix, 0) == 0) {
        m_virtualBackend = true;
        m_virtualChoice = std::atoi(id.c_str() + std::strlen(kVirtualPrefix));
    } else if (id.rfind(kPcscPrefix, 0) == 0) {
        m_virtualBackend = false;
        m_pcscBackend = true;
        // Each backend keeps its own choice, so switching back with control("reader") returns to
        // the id last chosen for it.
        m_pcscChoice = id;
    } else {
        m_virtualBackend = false;
        m_hidChoice = id;
    }
    return 0;
}

// Empty while the HID backend has neither a chosen id nor a reader found by a write.
std::string Library::deviceZeroId() {
    std::lock_guard lock(m_zeroMutex);
    const std::shared_ptr<Reader> reader = deviceZeroLocked();
    return reader ? reader->id() : std::string();
}

std::string Library::idsText() {
    std::string text;
    for (const UsbIds &ids : m_bus.ids()) {
        char pair[16];
        std::snprintf(pair, sizeof pair, "%04x:%04x", ids.vendor, ids.product);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

int Library::write(int device, int count, const unsigned char *data) {
    Slot *slot = slotOf(device);
    // Bad arguments return before setError(), so the device's stored error stays that of its last
    // real exchange.
    if (!slot || count <= 0 || !data)
        return -1;
    // Traced before a reader is looked for, so a frame that finds no reader is in the trace too.
    m_trace.frame('>', data, count);
    ReaderError why;
    const std::shared_ptr<Reader> reader = device == 0 ? deviceZeroForWrite(why) : slot->reader;
    const int written = reader ? reader->write(data, count, why) : -1;
    // Stored after success as well, which replaces the error of an earlier failure.
    slot->setError(why);
    return written;
}

int Library::read(int device, int count, unsigned char *buffer) {
    Slot *slot = slotOf(device);
    if (!slot || count <= 0 || !buffer)
        return -1;
    // Stands when device 0 has no reader yet; otherwise the reader's own read() is handed why to
    // fill in.
    ReaderError why{RFID_ERROR_NO_READER, "no reader written to"};
    const std::shared_ptr<Reader> reader = device == 0 ? deviceZero() : slot->reader;
    const int got = reader ? reader->read(buffer, count, why) : -1;
    m_trace.frame('<', buffer, got);
    slot->setError(why);
    return got;
}

// Keys handled here are tried first and the rest go to the virtual readers. A null value counts as
// "".
int Library::control(const char *key, const char *value) {
    if (!key)
        return -1;
    const std::string k = key;
    const std::string v = value ? value : "";
    if (k == "trace") {
        m_trace.open(v);
        return 0;
    }
    if (k == "save") {
        // The state file now, and whether everything the library was to
        // write (the state file, the trace) got written.
        const int saved = m_virtual.control(k, v);
        return saved == 0 && !m_trace.failed() ? 0 : -1;
    }
    if (k == "device")
        return chooseDevice(v);
    if (k == "remember")
        return remember(v);
    if (k == "reader") {
        if (v != "hid" && v != "virtual" && v != "pcsc")
            return -1;
        // Only the flags change. The ids chosen for each backend stay, and no reader is opened or
        // closed.
        std::lock_guard lock(m_zeroMutex);
        m_virtualBackend = v == "virtual";
        m_pcscBackend = v == "pcsc";
        return 0;
    }
    return m_virtual.control(k, v);
}

int Library::list(rfid_reader_info *readers, int max) {
    const std::optional<std::vector<HidEntry>> found = m_bus.readers();
    // No HID readers is an empty list and goes on to the others, but a HID layer that cannot start
    // fails the whole call, virtual readers included.
    if (!found)
        return -1;
    std::vector<rfid_reader_info> all;
    for (const HidEntry &entry : *found)
        all.push_back(infoOf(entry, entry.id));
    const int virtualReaders = m_virtual.count();
    for (int n = 0; n < virtualReaders; ++n) {
        rfid_reader_info info{};
        copyText(info.id, sizeof info.id, kVirtualPrefix + std::to_string(n));
        copyText(info.product, sizeof info.product, "virtual reader");
        all.push_back(info);
    }
    // The readers of pcscd when it runs; none when it does not.
    std::string unreached;
    for (const PcscEntry &entry : pcscReaders(unreached)) {
        rfid_reader_info info{};
        copyText(info.id, sizeof info.id, entry.id);
        copyText(info.product, sizeof info.product, entry.name);
        copyText(info.manufacturer, sizeof info.manufacturer, entry.vendor);
        copyText(info.serial, sizeof info.serial, entry.serial);
        all.push_back(info);
    }
    return fill(all, readers, max);
}

int Library::listHid(rfid_reader_info *devices, int max) {
    const std::optional<std::vector<HidEntry>> found = m_bus.allDevices();
    if (!found)
        return -1;
    std::vector<rfid_reader_info> all;
    // Identified by path even where entry.id names a USB port.
    for (const HidEntry &entry : *found)
        all.push_back(infoOf(entry, "hid:" + entry.path));
    return fill(all, devices, max);
}

int Library::listSkipped(rfid_reader_info *devices, int max) {
    const std::optional<std::vector<HidEntry>> found = m_bus.skipped();
    if (!found)
        return -1;
    std::vector<rfid_reader_info> all;
    for (const HidEntry &entry : *found)
        all.push_back(infoOf(entry, entry.id));
    return fill(all, devices, max);
}

int Library::listCandidates(rfid_reader_info *candidates, int max) {
    const std::optional<std::vector<HidEntry>> found = m_bus.candidates();
    if (!found)
        return -1;
    std::vector<rfid_reader_info> all;
    for (const HidEntry &entry : *found)
        all.push_back(infoOf(entry, entry.id));
    return fill(all, candidates, max);
}

// Fails only on null arguments. A node whose descriptor cannot be read still returns 0, with
// RFID_HID_UNKNOWN and the default 64-byte sizes.
int Library::layout(const char *path, rfid_hid_layout *layout) {
    if (!path || !layout)
        return -1;
    const hid::DeviceReports reports = reportsOfNode(m_environment.sysfsRoot, path);
    *layout = {};
    layout->kind = reports.kind == hid::DeviceReports::Kind::Command      ? RFID_HID_COMMAND
                   : reports.kind == hid::DeviceReports::Kind::NotCommand ? RFID_HID_NOT_COMMAND
                                                                          : RFID_HID_UNKNOWN;
    layout->keyboard = reports.keyboard ? 1 : 0;
    layout->output_bytes = reports.layout.outputBytes;
    layout->input_bytes = reports.layout.inputBytes;
    layout->output_id = reports.layout.outputId;
    layout->input_id = reports.layout.inputId;
    copyText(layout->detail, sizeof layout->detail, reports.detail);
    return 0;
}

int Library::remember(const std::string &text) {
    const std::optional<UsbIds> ids = idPairOf(text);
    if (!ids)
        return -1;
    // Done before saving, so this process searches the new ids even when the file cannot be
    // written and -1 is returned.
    m_bus.addIds(*ids);
    // Only ever the user's own file, never the machine's.
    const std::string &path = m_environment.userReadersFile;
    if (path.empty())
        return -1;
    // Already there: nothing to add. Read as the readers files are: a
    // regular file of a readers file's size.
    std::string had;
    // A missing file means nothing is saved yet. Any other read failure ends here, because the
    // pair could not be checked against what is there.
    const files::Error unread = files::readFile(path, kReadersLimit, had);
    if (unread && unread.code != ENOENT)
        return -1;
    std::istringstream in(had);
    for (std::string line; std::getline(in, line);) {
        // Compared as numbers, so a saved "1A2B:0001 # desk" matches 1a2b:0001.
        const std::optional<UsbIds> pair = idPairOf(trimmed(line.substr(0, line.find('#'))));
        if (pair && *pair == *ids)
            return 0;
    }
    std::error_code error;
    // The error is not looked at: if the directory is missing, openAppend() fails and that decides
    // the result.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // Appended, so nothing already in the file can be lost; a line of its
    // own even when the file does not end in one. By the rules of files.h: a
    // planted link is refused.
    files::Error why;
    const int fd = files::openAppend(path, why, {/*secret=*/false, /*intoSpecial=*/false});
    if (fd < 0)
        return -1;
    std::string line = text;
    for (char &c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    line += '\n';
    // If the file ends in "1209:0002" without a newline, the text written is a newline, then
    // "1a2b:0001" and a newline, so the two ids do not run together.
    if (!had.empty() && had.back() != '\n')
        line.insert(line.begin(), '\n');
    const bool written = !files::writeAll(fd, line);
    // close() stands first so that the descriptor is released even after a failed write. Its own
    // failure counts too, as a write error may surface only then.
    return ::close(fd) == 0 && written ? 0 : -1;
}

int Library::open(const char *id) {
    if (!id || !isReaderId(id))
        return -1;
    // readerFor() takes m_mutex itself, so it has to run before the lock below.
    const std::shared_ptr<Reader> reader = readerFor(id);
    std::lock_guard lock(m_mutex);
    const auto known = m_numbers.find(id);
    // The same id gives the same number: opening a, b and a again returns 1, 2 and 1.
    if (known != m_numbers.end())
        return known->second;
    auto slot = std::make_unique<Slot>();
    slot->reader = reader;
    m_slots.push_back(std::move(slot));
    const int number = static_cast<int>(m_slots.size()) - 1;
    m_numbers[id] = number;
    return number;
}

// Closes the reader but keeps the number valid; a HID reader opens again on the next write. The
// reader is shared, so other numbers using it see it closed too.
int Library::close(int device) {
    Slot *slot = slotOf(device);
    if (!slot)
        return -1;
    if (const std::shared_ptr<Reader> reader = device == 0 ? deviceZero() : slot->reader)
        reader->close();
    return 0;
}

int Library::waitCard(int device, int timeoutMs) {
    Slot *slot = slotOf(device);
    if (!slot)
        return -1;
    // No library lock is held during the wait, so cancelWaits() can take m_mutex meanwhile. The
    // shared pointer keeps the reader alive.
    const std::shared_ptr<Reader> reader = device == 0 ? deviceZero() : slot->reader;
    return reader ? reader->waitCard(timeoutMs) : -1;
}

// Reaches every reader made so far, device 0's among them, because they all come from readerFor()
// and stay in the map.
void Library::cancelWaits() {
    std::lock_guard lock(m_mutex);
    for (auto &[id, reader] : m_readers)
        if (reader)
            reader->cancelWait();
}

int Library::error(int device, char *text, int size) {
    Slot *slot = slotOf(device);
    if (!slot)
        return -1;
    std::lock_guard lock(slot->errorMutex);
    // Tested before the cast, which would turn a negative size into a huge one.
    if (size > 0)
        copyText(text, static_cast<std::size_t>(size), slot->error.details);
    return slot->error.code;
}

// Returns the full length without the NUL, even when the text was cut: 20 bytes asked into a
// buffer of 8 give 7 bytes, a NUL and the result 20. Size 0 just asks for the length.
int Library::query(const char *key, char *buffer, int size) {
    const std::string k = key ? key : "";
    std::string text;
    if (k == "hidapi_version") {
        text = m_bus.version();
    } else if (k == "reader") {
        // Locked in this branch alone, since deviceZeroId() in the next one takes the same mutex
        // itself.
        std::lock_guard lock(m_zeroMutex);
        text = m_virtualBackend ? "virtual" : m_pcscBackend ? "pcsc" : "hid";
    } else if (k == "device") {
        text = deviceZeroId();
    } else if (k == "ids") {
        text = idsText();
    } else if (k == "settings_errors") {
        for (const std::string &line : m_settingErrors)
            text += (text.empty() ? "" : "\n") + line;
    } else if (k == "readers_file") {
        text = m_environment.userReadersFile;
    } else if (k == "settings_files") {
        for (const std::string &path : m_environment.readerFiles)
            text += (text.empty() ? "" : "\n") + path;
    } else {
        // An unknown key also empties the buffer, so a caller who ignores the -1 does not read old
        // text.
        if (buffer && size > 0)
            buffer[0] = '\0';
        return -1;
    }
    if (size > 0)
        copyText(buffer, static_cast<std::size_t>(size), text);
    return static_cast<int>(text.size());
}

} // namespace rfid::reader
