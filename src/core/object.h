// TObject, the root of every reflected class, and the macro that gives a class its class record.
//
// A reflected class names its parent once in its body and lists its published properties once in
// its source file:
//
//     class tApple : public TAO {
//         K_CLASS(tApple, TAO)
//     public:
//         std::string Fname;
//     };
//
//     K_REFLECT(tApple) { published("name", &tApple::Fname); }
//
// K_CLASS leaves the access of the members that follow it private, as in any class.
#pragma once

#include <string>

class TClass;
template <class C>
struct KClassBuilder;

class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static TClass* StaticClass();
    virtual TClass* ClassType() const { return StaticClass(); }

    const std::string& ClassName() const;
    bool InheritsFrom(const TClass* cls) const;
    template <class T>
    bool Is() const {
        return InheritsFrom(T::StaticClass());
    }
};

// Gives a class its class record: StaticClass() and the virtual ClassType(). The record is built on
// first use by the class's K_REFLECT block.
#define K_CLASS(Cls, Parent)             \
  public:                                \
    using inherited = Parent;            \
    static TClass* StaticClass();        \
    TClass* ClassType() const override { \
        return Cls::StaticClass();       \
    }                                    \
                                         \
  private:                               \
    friend struct KClassBuilder<Cls>;

// Casts to T when obj is an instance of T or of a class below it, else nullptr.
template <class T>
T* KCast(TObject* obj) {
    return dynamic_cast<T*>(obj);
}
template <class T>
const T* KCast(const TObject* obj) {
    return dynamic_cast<const T*>(obj);
}
