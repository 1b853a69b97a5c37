// A software reader with cards in its field. It parses frames with the same
// core as the program and answers in the reader's reply layout.
#pragma once

#include "model.h"

#include <memory>
#include <string>
#include <vector>

namespace rfid::virt {

class VirtualReader {
public:
    VirtualReader();
    ~VirtualReader();

    // The reply frame for one command frame; empty when the reader stays silent
    // (a frame that does not start with 0xAA is not addressed to it).
    Bytes exchange(const Bytes &frame);

    // Settings of the card models; false when no model knows the key.
    bool configure(const std::string &key, const std::string &value);

private:
    std::vector<std::unique_ptr<Model>> m_models;
};

} // namespace rfid::virt
