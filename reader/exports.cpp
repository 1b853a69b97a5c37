// The exported C interface of usb.so: one Library for the process, made from
// its environment on the first call.
#include "library.h"

using rfid::reader::Environment;
using rfid::reader::Library;

namespace {
// The static is built on the first call, and the language makes other threads wait until it is
// ready. The process environment is therefore read once, by whichever export is called first.
Library &library() {
    static Library instance(Environment::fromProcess());
    return instance;
}
} // namespace

// C linkage keeps the plain name, by which ReaderLibrary looks functions up. The count comes
// before the data here, unlike in ReaderLibrary::write.
extern "C" int hidWriteData(int device, int count, const unsigned char *data) {
    return library().write(device, count, data);
}

extern "C" int hidReadData(int device, int count, unsigned char *buffer) {
    return library().read(device, count, buffer);
}

extern "C" int rfidReaderControl(const char *key, const char *value) {
    return library().control(key, value);
}

// The list functions share this form: the caller provides the array, and max is passed along with
// it.
extern "C" int rfidReaderList(struct rfid_reader_info *readers, int max) {
    return library().list(readers, max);
}

extern "C" int rfidHidDeviceList(struct rfid_reader_info *devices, int max) {
    return library().listHid(devices, max);
}

extern "C" int rfidSkippedList(struct rfid_reader_info *devices, int max) {
    return library().listSkipped(devices, max);
}

extern "C" int rfidCandidateList(struct rfid_reader_info *candidates, int max) {
    return library().listCandidates(candidates, max);
}

extern "C" int rfidHidDeviceLayout(const char *path, struct rfid_hid_layout *layout) {
    return library().layout(path, layout);
}

extern "C" int rfidReaderWaitCard(int device, int timeout_ms) {
    return library().waitCard(device, timeout_ms);
}

// No device number is taken, so the request is not tied to one reader; the result is 0 in every
// case.
extern "C" int rfidReaderWaitCancel(void) {
    library().cancelWaits();
    return 0;
}

// The number returned serves as the device argument of the other calls.
extern "C" int rfidReaderOpen(const char *id) {
    return library().open(id);
}

extern "C" int rfidReaderClose(int device) {
    return library().close(device);
}

extern "C" int rfidReaderError(int device, char *text, int size) {
    return library().error(device, text, size);
}

extern "C" int rfidReaderQuery(const char *key, char *buffer, int size) {
    return library().query(key, buffer, size);
}
