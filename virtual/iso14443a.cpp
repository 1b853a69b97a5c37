// Mifare S50/S70 and Ultralight cards in the virtual reader's field.
#include "model.h"

namespace rfid::virt {
namespace {

class Iso14443aModel : public Model {
public:
    std::optional<Answer> handle(std::uint8_t, const Bytes &) override { return std::nullopt; }
};

} // namespace

std::unique_ptr<Model> makeIso14443aModel() { return std::make_unique<Iso14443aModel>(); }

} // namespace rfid::virt
