// A stand-in for the form library's visual control, as the persistence engine meets it: a
// component (owned by its owner, published Name and Tag) that also sits in a parent control.
//
//     TControl form;
//     TControl* button = TComponent::Make<TControl>(&form);   // owned by form
//     button->SetName("Button1");
//     button->SetParent(&form);                              // shown inside form
//
// The parent does not own its children: ownership stays with the owner. The link is kept sound in
// both directions: a control taken from its parent, or destroyed, leaves its parent's list, and a
// parent that is destroyed first leaves its children without a parent.
#pragma once

#include <vector>

#include "core/classes.h"

// An operation that would break a structure (a control shown inside itself).
K_EXCEPTION(EInvalidOperation, Exception);

class TControl : public TComponent {
    K_CLASS(TControl, TComponent)
  public:
    TControl() = default;
    ~TControl() override;

    // The control this one is shown in, or nullptr. Public, not published.
    TControl* Parent() const { return FParent; }
    // Moves the control into `parent` (nullptr: into none). Raises EInvalidOperation when `parent`
    // is this control or one shown inside it.
    void SetParent(TControl* parent);

    // The controls shown inside this one, in the order they were given their parent.
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    // Raises EListError "List index out of bounds (%d)" outside [0, ControlCount()).
    TControl* Controls(int index) const;

  private:
    TControl* FParent = nullptr;
    std::vector<TControl*> FControls;  // not owned
};

// Registers TControl by name (GetClass("TControl")). Harmless to repeat.
void RegisterControlClasses();
