// A scripted hidapi for the reader library's tests: the devices that are
// attached, their paths, ids, serials and permissions, what they answer, when
// they are pulled out; and a record of what the library asked of hidapi.
#pragma once

#include <cstdint>
#include <functional>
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

    // What happened to it.
    std::vector<Bytes> frames; // command frames as put back together from reports
    std::vector<int> timeouts; // of every hid_read_timeout call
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

} // namespace fakehid
