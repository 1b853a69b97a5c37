// The doctor's PC/SC checks: pcscd installed, running and reachable,
// the readers it lists, a card in each and its ATR; what to do, one line each.
#pragma once

#include <string>
#include <vector>

namespace rfid::doctor {

struct PcscFindings {
    bool ok = true;                 // nothing to do (or PC/SC is not the reader chosen)
    std::vector<std::string> lines; // "pcsc ...: ..." one each
    std::string usableId;           // a PC/SC reader with a card, when PC/SC is chosen
};

// chosen: the reader library's backend is pcsc, so what is missing is a
// problem rather than a note.
PcscFindings checkPcsc(bool chosen);

} // namespace rfid::doctor
