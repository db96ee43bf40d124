// TaRTTI: lists property names of objects for the serializer options (exclude every property of
// an object, flat or along the nested class types) and reads a property's value as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

class TaRTTI : public TPersistent {
    K_CLASS(TaRTTI, TPersistent)
  public:
    // The names of every public and published property of the object's class, inherited ones and
    // callbacks included. nullptr for an empty object or for this accessor itself.
    std::unique_ptr<TStringList> GetProps(const TObject* CheckObject) const;
    // The published readable properties that are not callbacks, followed into class types with
    // dotted names ("owner.name"). A class type already on the current walk path is not entered
    // again, so types that contain themselves end. Empty for an empty object or this accessor.
    std::unique_ptr<TStringList> GetPropsR(const TObject* CheckObject) const;
    // The property's current value as text; "" for an empty object, this accessor, or a property
    // the class does not have.
    std::string GetPropVal(const TObject* aobject, const std::string& aPropname) const;

  private:
    void WalkType(const TClass* type, const std::string& prefix, std::vector<const TClass*>& path,
                  TStringList& out) const;
};

// The process-wide accessor.
TaRTTI& aRTTI();
