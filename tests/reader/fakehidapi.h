// A scripted hidapi for the reader library's tests and the HID fuzz target:
// the devices that are attached, their paths, ids, serials and permissions,
// what they answer, when they are pulled out; and a record of what the
// library asked of hidapi.
#pragma once

#include "hidtransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakehid {

using Bytes = std::vector<std::uint8_t>;

struct Device {
    std::string path = "/dev/hidraw0";
    unsigned short vendor = 0x1209;
    unsigned short product = 0x0001;
    std::wstring serial; // empty: the device has none
    std::wstring manufacturer = L"Maker";
    std::wstring product_name = L"Reader";
    int usages = 1; // entries hid_enumerate lists for it, all with its path
    bool present = true;
    bool permissionDenied = false;
    // The reply frame for a command frame; an empty one: the reader says nothing.
    std::function<Bytes(const Bytes &)> answer;
    // Pulled out at this read report (counted from 1 over all handles); 0: never.
    int unplugAtRead = 0;
    // Its reports, IDs not counted (0: unnumbered). A write of another size
    // or ID is ignored, as a real reader would: it never answers.
    int outputBytes = 64;
    int inputBytes = 64;
    unsigned char outputId = 0;
    unsigned char inputId = 0;
    // Input reports as they come, for the reports themselves rather than
    // frames: when set, each read asks it for one (into report, room for
    // what hidapi was asked to read) instead of taking the replies of answer,
    // and gives what it says: the bytes read, 0 for a time-out, below 0 for
    // a device error.
    std::function<int(std::uint8_t *report, int timeoutMs)> nextReport;
    // This output report fails to go out (counted from 1); 0: none does.
    int failWriteAt = 0;

    // What happened to it.
    std::vector<Bytes> frames;  // command frames as put back together from reports
    std::vector<Bytes> reports; // output reports that went out, IDs not included
    std::vector<int> timeouts;  // of every hid_read_timeout call
    int reads = 0;
    int opens = 0;
    int ignoredWrites = 0; // of the wrong size or ID
};

struct Script {
    std::vector<Device> devices;
    bool initFails = false;
    int enumerations = 0;                // hid_enumerate calls
    std::vector<std::string> enumerated; // paths the last hid_enumerate gave
    // hid_open_path calls with a path the last enumeration did not give:
    // hidapi 0.13.1 writes to freed memory for some of those.
    std::vector<std::string> strayOpens;
    int openHandles = 0;
};

// The script of the running test; reset() puts it back to no devices.
Script &script();
void reset();
Device &device(const std::string &path);

// A reply frame: address 00, status, data.
Bytes replyFrame(std::uint8_t status, const Bytes &data);

// A scripted device opened through hidapi as the reader library opens one
// (enumerated, then by its path), as the HID transport sees a reader of
// 64-byte reports without an ID; nullptr when hidapi does not open it.
std::unique_ptr<rfid::reader::hid::Device> open(const std::string &path);

} // namespace fakehid
