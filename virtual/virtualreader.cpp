/*
 * Answers command frames in software: a frame is parsed and offered to a list of card models in
 * turn, and the first answer becomes the reply. Settings and saved state run through the same
 * list, so a model alone decides which commands and keys are its own.
 */
#include "virtualreader.h"

#include "hex.h"

#include <sstream>

namespace rfid::virt {

// The order counts: when two models would answer a command, the earlier one wins, and settings and
// saved lines come out in this order too.
VirtualReader::VirtualReader(int number) : m_number(number) {
    m_models.push_back(makeSystemModel());
    m_models.push_back(makeIso14443aModel(number));
    m_models.push_back(makeTypeBModel(number));
    m_models.push_back(makeIso15693Model(number));
}

VirtualReader::~VirtualReader() = default;

Bytes VirtualReader::exchange(const Bytes &frame) {
    if (frame.empty() || frame[0] != kFrameStart)
        return {};
    // A lone start byte carries no address, so its error reply uses 0x00.
    const std::uint8_t address = frame.size() > 1 ? frame[1] : 0x00;
    // Exactly one well-formed frame, nothing behind it.
    const std::optional<Frame> parsed = parseFrame(frame.data(), frame.size());
    if (!parsed || parsed->size != frame.size())
        return buildFrame(address, 0x01, {code::kBadParameter});

    const Bytes data(parsed->data, parsed->data + parsed->dataBytes);
    for (auto &model : m_models) {
        if (std::optional<Answer> answer = model->handle(parsed->code, data)) {
            // What the program reads whole: L is one byte and it asks for
            // kReadRequestBytes.
            if (answer->data.size() > kMaxReplyDataBytes)
                answer->data.resize(kMaxReplyDataBytes);
            return buildFrame(address, answer->status, answer->data);
        }
    }
    return buildFrame(address, 0x01, {code::kUnknownCommand});
}

bool VirtualReader::configure(const std::string &key, const std::string &value) {
    bool known = false;
    // The call stands left of ||, so each model sees the key even after another took it.
    for (auto &model : m_models)
        known = model->configure(key, value) || known;
    return known;
}

std::vector<Setting> VirtualReader::settings() const {
    std::vector<Setting> all;
    for (const auto &model : m_models)
        for (Setting &setting : model->settings())
            all.push_back(std::move(setting));
    return all;
}

std::vector<std::string> VirtualReader::saveState() const {
    std::vector<std::string> lines;
    for (const auto &model : m_models)
        model->saveState(lines);
    return lines;
}

bool VirtualReader::loadState(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return false;
    // An empty result passes the line on; a contained false ends the search as a refusal.
    for (auto &model : m_models)
        if (std::optional<bool> taken = model->loadState(words))
            return *taken;
    return false;
}

} // namespace rfid::virt
