// ISO 15693 tags in the virtual reader's field.
#include "model.h"

namespace rfid::virt {
namespace {

class Iso15693Model : public Model {
public:
    std::optional<Answer> handle(std::uint8_t, const Bytes &) override { return std::nullopt; }
};

} // namespace

std::unique_ptr<Model> makeIso15693Model() { return std::make_unique<Iso15693Model>(); }

} // namespace rfid::virt
