// The doctor's checks, each of one thing a reader needs (the reader library,
// hidapi, the readers and HID devices, their nodes, the udev rule, serial
// ports, ModemManager), each saying in lines what is fine and what to do
// about the rest.
#pragma once

#include "devices.h"
#include "udevrules.h"

#include <optional>
#include <string>
#include <vector>

namespace rfid::doctor {

// What a HID device's report descriptor makes of it, as the library says.
struct Reports {
    bool known = false; // the library could say
    rfid_hid_layout layout{};
};

// What every check reads: the options, the user, the library and what it
// says about itself and the devices.
struct Context {
    const DoctorOptions &options;
    User user;
    ReaderFunctions lib;
    bool loaded = false;
    std::vector<UsbId> ids; // the ids the library searches
    std::string idsNote;    // said after them when they are only the default
    std::string settingsFiles;
    std::string userReadersFile = "~/.config/rfid/readers";
    std::string backend;
    Rules rules;
    // Every HID device; nullopt when the library cannot list them.
    std::optional<std::vector<Device>> allHid;

    explicit Context(const DoctorOptions &o);

    Reports reportsOf(const Device &d) const;
    // Where the administrator's copy of the rule goes.
    std::string ruleFile() const;
};

// What the checks find out for the ones after them, and advice for the end.
struct Findings {
    std::vector<Device> hid; // the HID readers listed
    bool usable = false;
    std::string usableId;

    void canUse(const std::string &id) {
        if (!usable)
            usableId = id;
        usable = true;
    }
};

// The window's menu items for the virtual reader and the possible readers,
// as its menus show them in the language the program runs in.
std::string virtualReaderItem();
std::string possibleReadersItem();
// What works without a reader.
std::string withoutReader();

Check checkLibrary(const Context &c);
Check checkHidapi(const Context &c);
Check checkReaders(const Context &c, Findings &f);
Check checkHidDevices(const Context &c);
Check checkCandidates(const Context &c);
Check checkNodes(const Context &c, Findings &f);
Check checkUdevRule(const Context &c);
Check checkSerialPorts(const Context &c);
Check checkModemManager(const Context &c);

} // namespace rfid::doctor
