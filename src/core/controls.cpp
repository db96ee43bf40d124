#include "core/controls.h"

#include <algorithm>

K_REFLECT(TControl) {
    unit("Vcl.Controls");
    property("Parent", &TControl::Parent, &TControl::SetParent);
}

TControl::~TControl() {
    SetParent(nullptr);
    for (TControl* child : FControls) child->FParent = nullptr;
}

void TControl::SetParent(TControl* parent) {
    if (parent == FParent) return;
    for (const TControl* p = parent; p; p = p->FParent)
        if (p == this) throw EInvalidOperation("A control cannot be its own parent");
    if (FParent) {
        auto& siblings = FParent->FControls;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    }
    FParent = parent;
    if (parent) parent->FControls.push_back(this);
}

TControl* TControl::Controls(int index) const {
    CheckListIndex(index, ControlCount());
    return FControls[static_cast<size_t>(index)];
}

void RegisterControlClasses() {
    RegisterClass(TControl::StaticClass());
}

namespace {
// Programs that link this class find it by name without asking.
[[maybe_unused]] const bool kRegistered = (RegisterControlClasses(), true);
}  // namespace
