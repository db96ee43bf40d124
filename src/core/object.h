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
//
// A class that must act once it is fully constructed (register itself, take an identity, log)
// overrides AfterConstruction: unlike its constructor, that step runs with the object's final class
// in place, so virtual calls reach the most derived class. Such classes are made with KNew (or by
// their class record, TClass::Create, or TComponent::Make), which all run the step:
//
//     std::unique_ptr<tSettings> s = KNew<tSettings>("main");  // constructed, then AfterConstruction
//
// An object made with plain std::make_unique or `new` skips the step.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

class TClass;
template <class C>
struct KClassBuilder;

class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() {
        if (FFreeWatched) NotifyFreed(this);
    }

    static TClass* StaticClass();
    virtual TClass* ClassType() const { return StaticClass(); }

    const std::string& ClassName() const;
    bool InheritsFrom(const TClass* cls) const;
    template <class T>
    bool Is() const {
        return InheritsFrom(T::StaticClass());
    }

    // Runs once after the object is fully constructed, when it is made by KNew, TClass::Create or
    // TComponent::Make. Does nothing here. What it throws reaches the maker, which destroys the
    // object.
    virtual void AfterConstruction() {}

    // Asks for the free-notification hooks (AddFreeNotification) to hear of this object's
    // destruction. Holders of plain pointers (registries, lists that refer to their entries) use it
    // to forget objects freed elsewhere.
    void WatchFree() { FFreeWatched = true; }

  private:
    static void NotifyFreed(TObject* obj);
    bool FFreeWatched = false;
};

// Hooks called with every watched object (TObject::WatchFree) while it is destroyed, from the
// destroying thread, after its derived parts are gone: use the pointer as a key only. A hook may
// destroy other objects. Returns a ticket for RemoveFreeNotification.
using TFreeNotification = std::function<void(TObject*)>;
int AddFreeNotification(TFreeNotification hook);
void RemoveFreeNotification(int ticket);

// Constructs a T from `args`, then runs its AfterConstruction step; throws what either throws
// (the object is then destroyed).
template <class T, class... A>
std::unique_ptr<T> KNew(A&&... args) {
    auto obj = std::make_unique<T>(std::forward<A>(args)...);
    obj->AfterConstruction();
    return obj;
}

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
