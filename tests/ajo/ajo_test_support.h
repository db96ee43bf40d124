// Helpers of the annotated JSON processor's tests: documents from text, the recorded annotations as
// one line, and a converter that upper-cases strings.
#pragma once

#include <cctype>
#include <memory>
#include <string>

#include "ajo/annotation_processor.h"

namespace ajo_test {

inline std::unique_ptr<TJV> Doc(const std::string& text) {
    return std::make_unique<TJV>(TJV::parse(text));
}

// Appends a member without looking for one of the same key (which the object's own emplace does,
// in linear time), for building large objects.
inline void Append(TJV& object, const std::string& key, TJV value) {
    using TContainer = TJV::object_t::Container;
    static_cast<TContainer&>(object.get_ref<TJV::object_t&>()).emplace_back(key, std::move(value));
}

// "key=value;key=value" in recording order.
inline std::string PropsLine(const TAJInfo& info) {
    std::string line;
    for (const auto& [key, value] : info.Props().Entries()) {
        if (!line.empty()) line += ';';
        line += key + "=" + value;
    }
    return line;
}

// Upper-cases a string value; counts its conversions and the runs of init.
class tUpperAJC : public tAJC {
    K_CLASS(tUpperAJC, tAJC)
  public:
    void init() override { ++Inits; }
    TJV Convert(const TJV& jv) override {
        ++Conversions;
        std::string s = jv.get<std::string>();
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    int Inits = 0;
    int Conversions = 0;
};

// Fails every conversion.
class tFailingAJC : public tAJC {
    K_CLASS(tFailingAJC, tAJC)
  public:
    TJV Convert(const TJV&) override { throw EConvertError("cannot convert"); }
};

// Fails every conversion with something that is no standard exception.
class tThrowingAJC : public tAJC {
    K_CLASS(tThrowingAJC, tAJC)
  public:
    TJV Convert(const TJV&) override { throw 42; }
};

}  // namespace ajo_test
