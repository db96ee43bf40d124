// Property attributes honoured by the options-aware JSON serializer.
#pragma once

#include <string>

#include "core/reflection.h"

// The property is never written.
class TNotSerializableProperty : public TCustomAttribute {
  public:
    const char* AttributeName() const override { return "TNotSerializableProperty"; }
};

// A comment written before the property as the member "#Comment#->" + property name.
class TCommentProperty : public TCustomAttribute {
  public:
    explicit TCommentProperty(std::string comment) : Comment(std::move(comment)) {}
    const char* AttributeName() const override { return "TCommentProperty"; }
    std::string Comment;
};

// The JSON member name to use instead of the property name, when writing and when reading.
class TCustomNameProperty : public TCustomAttribute {
  public:
    explicit TCustomNameProperty(std::string name) : Name(std::move(name)) {}
    const char* AttributeName() const override { return "TCustomNameProperty"; }
    std::string Name;
};
