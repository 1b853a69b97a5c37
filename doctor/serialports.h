// The serial ports with a device behind them, and whether ModemManager
// runs (it probes new serial ports and may hold a reader's).
#pragma once

#include "doctor.h"

#include <string>
#include <vector>

namespace rfid::doctor {

// The serial ports with a device behind them: USB serial adapters and
// readers (ttyUSB, ttyACM, or any port whose device is on the USB). A port
// of the machine's own UART (ttyS) has hardware, but whether anything is
// plugged into it cannot be seen, so it is not among them. In their order:
// ttyS2 before ttyS10.
std::vector<std::string> serialPorts(const DoctorOptions &o);
bool modemManagerRunning(const DoctorOptions &o);

} // namespace rfid::doctor
