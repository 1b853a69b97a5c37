// Type B card and resident ID card in the virtual reader's field.
//
// The interpreter turns the page's frames into operations on the cards. The
// Type B card answers the card request with its reset data, accepts
// ATTRIB with its own card ID (its PUPI) and passes what the send-data
// command carries to the card as it would reach it: a REQB command, or one of
// the few ISO 7816-4 commands the card knows. The resident ID card gives its
// ID and its file ID, eight bytes each.
#include "interpreter.h"
#include "model.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace rfid::virt {
namespace {

using Pupi = std::array<std::uint8_t, 4>;
using Atqb = std::array<std::uint8_t, 12>;

// The card's PUPI, the card ID that ATTRIB must name; reader n adds n to its
// last byte.
Pupi pupiOf(int reader) {
    Pupi pupi{0x41, 0x30, 0x0A, 0x10};
    pupi[3] = static_cast<std::uint8_t>(pupi[3] + reader);
    return pupi;
}

// ATQB: 0x50, the PUPI, application data (AFI 0x00 = every family, two bytes
// of application information, two applications), protocol info (106 kbit/s
// only; frames up to 256 bytes, ISO 14443-4; FWI 7, CID supported).
Atqb atqbOf(const Pupi &pupi) {
    return {0x50, pupi[0], pupi[1], pupi[2], pupi[3], 0x00, 0x3C, 0x5E, 0x02, 0x00, 0x81, 0x71};
}

// REQB/WUPB as the card receives it: anticollision prefix, AFI, parameter.
constexpr std::uint8_t kApfReqb = 0x05;

// Names of the applications the card holds: proprietary names (first digit F).
const std::array<Bytes, 2> kApplications{
    Bytes{0xF0, 0x52, 0x46, 0x49, 0x44, 0x30, 0x31},
    Bytes{0xF0, 0x52, 0x46, 0x49, 0x44, 0x30, 0x32},
};

// Status words of ISO 7816-4.
const Bytes kSwOk{0x90, 0x00};
const Bytes kSwWrongLength{0x67, 0x00};
const Bytes kSwNotFound{0x6A, 0x82};
const Bytes kSwInsNotSupported{0x6D, 0x00};

// The resident ID card's two identifiers, eight bytes each.
constexpr std::array<std::uint8_t, 8> kCardId{0x12, 0x60, 0x4C, 0x1D, 0x00, 0x0B, 0x31, 0x58};
constexpr std::array<std::uint8_t, 8> kFileId{0x01, 0x02, 0x00, 0x13, 0x24, 0x7A, 0x90, 0x0E};

class TypeBModel : public Model, public ModelField {
public:
    explicit TypeBModel(int reader) : m_pupi(pupiOf(reader)), m_atqb(atqbOf(m_pupi)) {}

    Field *field() override { return this; }

    // The family's field: the Type B card and the ID card answer the
    // operations of their own; an ISO 14443 A or ISO 15693 request finds
    // neither.
    Result requestB(Bytes &atqb) override {
        if (!m_typeBInField)
            return Result::NoCard;
        atqb.assign(m_atqb.begin(), m_atqb.end());
        return Result::Ok;
    }
    Result sendToCard(const Bytes &command, Bytes &answer) override {
        if (!m_typeBInField)
            return Result::NoCard;
        answer = cardAnswer(command);
        return Result::Ok;
    }
    // The identifier behind a byte that the page does not show (its length).
    Result idCardNumber(bool fileId, Bytes &number) override {
        if (!m_idCardInField)
            return Result::NoCard;
        const auto &id = fileId ? kFileId : kCardId;
        number.assign(id.begin(), id.end());
        return Result::Ok;
    }

    // "typeb" and "idcard": "in" puts the card into the field, "out" takes it out.
    bool configure(const std::string &key, const std::string &value) override {
        bool *inField = key == "typeb"    ? &m_typeBInField
                        : key == "idcard" ? &m_idCardInField
                                          : nullptr;
        if (!inField || (value != "in" && value != "out"))
            return false;
        *inField = value == "in";
        return true;
    }
    std::vector<Setting> settings() const override {
        return {{"typeb", "in or out"}, {"idcard", "in or out"}};
    }

    // "typeb in" and "idcard in" (or "out").
    void saveState(std::vector<std::string> &lines) const override {
        lines.push_back(std::string("typeb ") + (m_typeBInField ? "in" : "out"));
        lines.push_back(std::string("idcard ") + (m_idCardInField ? "in" : "out"));
    }

    std::optional<bool> loadState(const std::vector<std::string> &words) override {
        bool *inField = words[0] == "typeb"    ? &m_typeBInField
                        : words[0] == "idcard" ? &m_idCardInField
                                               : nullptr;
        if (!inField)
            return std::nullopt;
        const auto in = words.size() == 2 ? saved::choice(words[1], "in", "out") : std::nullopt;
        if (in)
            *inField = *in;
        return in.has_value();
    }

private:
    // What the card sends back for the bytes the reader passed on.
    Bytes cardAnswer(const Bytes &in) {
        if (in.size() == 3 && in[0] == kApfReqb)
            return Bytes(m_atqb.begin(), m_atqb.end());
        if (in.size() >= 4 && in[0] == 0x00 && in[1] == 0xA4 && in[2] == 0x04)
            return selectApplication(in);
        if (in.size() >= 4 && in[0] == 0x00 && in[1] == 0x84 && in[2] == 0x00 && in[3] == 0x00)
            return challenge(in);
        return kSwInsNotSupported;
    }

    // SELECT by name: header, Lc, the name, an optional Le.
    Bytes selectApplication(const Bytes &apdu) const {
        if (apdu.size() < 5)
            return kSwWrongLength;
        const std::size_t lc = apdu[4];
        if (lc == 0 || (apdu.size() != 5 + lc && apdu.size() != 6 + lc))
            return kSwWrongLength;
        const Bytes name(apdu.begin() + 5, apdu.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
        for (const Bytes &application : kApplications)
            if (application == name)
                return kSwOk;
        return kSwNotFound;
    }

    // GET CHALLENGE: header and Le = 8; eight unpredictable-looking bytes.
    Bytes challenge(const Bytes &apdu) {
        if (apdu.size() != 5 || apdu[4] != 0x08)
            return kSwWrongLength;
        Bytes reply;
        for (int i = 0; i < 8; ++i)
            reply.push_back(nextRandom());
        reply.insert(reply.end(), kSwOk.begin(), kSwOk.end());
        return reply;
    }

    // xorshift32: random-looking, and the same sequence after every reset of the
    // reader, so a run can be repeated.
    std::uint8_t nextRandom() {
        m_random ^= m_random << 13;
        m_random ^= m_random >> 17;
        m_random ^= m_random << 5;
        return static_cast<std::uint8_t>(m_random >> 24);
    }

    Pupi m_pupi;
    Atqb m_atqb;
    bool m_typeBInField = true;
    bool m_idCardInField = true;
    std::uint32_t m_random = 0x2545F491u;
};

} // namespace

std::unique_ptr<Model> makeTypeBModel(int reader) {
    return std::make_unique<TypeBModel>(reader);
}

} // namespace rfid::virt
