#include "virtualreader.h"

#include "hex.h"

namespace rfid::virt {

VirtualReader::VirtualReader() {
    m_models.push_back(makeSystemModel());
    m_models.push_back(makeIso14443aModel());
    m_models.push_back(makeTypeBModel());
    m_models.push_back(makeIso15693Model());
}

VirtualReader::~VirtualReader() = default;

Bytes VirtualReader::exchange(const Bytes &frame) {
    if (frame.empty() || frame[0] != kFrameStart)
        return {};
    const std::uint8_t address = frame.size() > 1 ? frame[1] : 0x00;
    // A frame is start, address, length n, n command and data bytes, BCC, end.
    const bool complete = frame.size() >= 6 && frame[2] >= 1 && frame.size() == frame[2] + 5u;
    if (!complete || frame.back() != kFrameEnd ||
        bcc(frame.data() + 1, frame.size() - 3) != frame[frame.size() - 2])
        return buildFrame(address, 0x01, {code::kBadParameter});

    const std::uint8_t command = frame[3];
    const Bytes data(frame.begin() + 4, frame.end() - 2);
    for (auto &model : m_models) {
        if (std::optional<Answer> answer = model->handle(command, data)) {
            // L is one byte and the program reads at most 245 bytes.
            if (answer->data.size() > 239)
                answer->data.resize(239);
            return buildFrame(address, answer->status, answer->data);
        }
    }
    return buildFrame(address, 0x01, {code::kUnknownCommand});
}

bool VirtualReader::configure(const std::string &key, const std::string &value) {
    bool known = false;
    for (auto &model : m_models)
        known = model->configure(key, value) || known;
    return known;
}

} // namespace rfid::virt
