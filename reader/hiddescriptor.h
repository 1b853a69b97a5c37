// A HID report descriptor read for what the library needs: the reports a
// device has (input, output, feature; by report ID; their sizes), the usage
// pages they are in, and whether it is a keyboard. From it the library knows
// a reader's command interface and the size of its reports, tells a
// keyboard interface from it, and finds readers whose USB ids it does not
// know. Plain C++: any bytes, however broken, give an answer.
#pragma once

#include "hidlayout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rfid::reader::hid {

enum class ReportType { Input, Output, Feature };

// One report: all main items of one type with one report ID.
struct ReportInfo {
    ReportType type = ReportType::Input;
    int id = 0;                 // 0: the device's reports carry no ID
    std::uint64_t bits = 0;     // Report Size × Report Count summed over its items
    bool vendorDefined = false; // an item of it is in a usage page 0xFF00 and up
};

struct Descriptor {
    enum class Outcome { Ok, Malformed, Truncated };
    Outcome outcome = Outcome::Ok;
    std::string error; // what is wrong and at which byte, when not Ok
    std::vector<ReportInfo> reports;
    bool numbered = false; // a Report ID item is there: every report carries one
    bool keyboard = false; // an application collection Keyboard or Keypad
};

// Parses the short and long items of a descriptor.
Descriptor parseDescriptor(const std::uint8_t *data, std::size_t size);

// What a device is to the library, from its descriptor.
struct DeviceReports {
    enum class Kind {
        Command,    // a vendor-defined output and input report: frames go there
        NotCommand, // no vendor-defined output or input report (a keyboard, say)
        Unknown,    // the descriptor cannot be read or parsed: the 64-byte layout
    };
    Kind kind = Kind::Unknown;
    ReportLayout layout; // Command: from the descriptor; otherwise the default
    bool keyboard = false;
    std::string detail; // one line for people: the layout, or why not, or what is wrong
};

DeviceReports reportsOf(const Descriptor &descriptor);
// reportsOf(parseDescriptor(...)) of the file at path (a report_descriptor
// in sysfs); Unknown with the reason when it cannot be read.
DeviceReports reportsOfFile(const std::string &path);

// "64-byte reports without report ID", "32-byte output reports with ID 2,
// 32-byte input reports with ID 1".
std::string layoutText(const ReportLayout &layout);

} // namespace rfid::reader::hid
