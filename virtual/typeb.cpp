// Type B card and resident ID card in the virtual reader's field.
#include "model.h"

namespace rfid::virt {
namespace {

class TypeBModel : public Model {
public:
    std::optional<Answer> handle(std::uint8_t, const Bytes &) override { return std::nullopt; }
};

} // namespace

std::unique_ptr<Model> makeTypeBModel() { return std::make_unique<TypeBModel>(); }

} // namespace rfid::virt
