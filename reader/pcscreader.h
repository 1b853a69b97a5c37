// Readers of the PC/SC service (pcscd on Linux): contactless readers that
// take the storage-card commands. Each frame goes through the frame
// interpreter onto the card in the reader; ids "pcsc:N" (the Nth reader
// pcscd lists) or "pcsc:<reader name>".
#pragma once

#include "backend.h"

#include <memory>
#include <string>
#include <vector>

namespace rfid::reader {

constexpr const char *kPcscPrefix = "pcsc:";

// A reader pcscd lists, with what the standard attributes tell of it.
struct PcscEntry {
    std::string id; // "pcsc:N"
    std::string name;
    std::string vendor; // the vendor's name, "" when the reader does not say
    std::string serial; // its serial number, "" when it does not say
};

// The readers pcscd lists now; empty with why set when pcscd cannot be
// reached, empty with why empty when it lists none.
std::vector<PcscEntry> pcscReaders(std::string &why);

std::unique_ptr<Reader> makePcscReader(const std::string &id);

} // namespace rfid::reader
