// A software reader with cards in its field. Its frames go through the same
// interpreter as a PC/SC reader's, on the same frame core as the program,
// with the card models as the field.
#pragma once

#include "model.h"

#include <memory>
#include <string>
#include <vector>

namespace rfid::virt {

class Interpreter;

class VirtualReader {
public:
    // Reader 0 holds the cards as documented; reader n the same cards with
    // UIDs of their own.
    explicit VirtualReader(int number = 0);
    ~VirtualReader();

    // The reply frame for one command frame; empty when the reader stays silent
    // (a frame that does not start with 0xAA is not addressed to it).
    Bytes exchange(const Bytes &frame);

    // Settings of the card models; false when no model knows the key.
    bool configure(const std::string &key, const std::string &value);
    // The settings configure takes, with the values each allows.
    std::vector<Setting> settings() const;

    int number() const { return m_number; }

    // The reader's cards and settings as lines of text, one "key words..."
    // each, in an order that loadState takes back.
    std::vector<std::string> saveState() const;
    // One line of saved state; false when no model knows its key or it does
    // not fit, and then nothing has changed.
    bool loadState(const std::string &line);

private:
    class Cards;

    int m_number;
    std::vector<std::unique_ptr<Model>> m_models;
    std::unique_ptr<Cards> m_cards;
    std::unique_ptr<Interpreter> m_interpreter;
};

} // namespace rfid::virt
