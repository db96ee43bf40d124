// Callbacks that reflection can see: a code address plus a data object (TMethod), as a typed,
// callable event (TEvent). An event holds either a published method of some object (set through
// reflection or Bind) or any C++ callable.
#pragma once

#include <functional>
#include <string>
#include <typeindex>

#include "core/type_info.h"

class TObject;

// A published method: its name, the class that declares it and how to call it. Its address is the
// "code address" that TMethod carries.
class TMethodInfo {
  public:
    TMethodInfo(std::string name, std::type_index signature, std::shared_ptr<void> invoker)
        : Name(std::move(name)), signature_(signature), invoker_(std::move(invoker)) {}

    const std::string Name;

    // The invoker for the argument list Args, or nullptr when the method takes another list.
    template <class... Args>
    const std::function<void(TObject*, Args...)>* Invoker() const {
        if (signature_ != std::type_index(typeid(void(Args...)))) return nullptr;
        return static_cast<const std::function<void(TObject*, Args...)>*>(invoker_.get());
    }
    // True when `code` is the address of some published method's record.
    static bool IsMethodCode(const void* code);
    static void Remember(const TMethodInfo* info);

  private:
    std::type_index signature_;
    std::shared_ptr<void> invoker_;
};

// Thrown when an event is given a method whose argument list does not fit.
void ThrowEventMismatch(const std::string& methodName);

template <class... Args>
class TEvent {
  public:
    TEvent() = default;
    template <class F>
    requires std::is_invocable_v<F&, Args...> &&(!std::is_same_v<std::remove_cvref_t<F>, TEvent>)TEvent(F&& f)
        : fn_(std::forward<F>(f)) {}

    explicit operator bool() const { return static_cast<bool>(fn_); }
    void operator()(Args... args) const {
        if (fn_) fn_(args...);
    }

    // Runs `method` of `obj`: obj->*method(args...).
    template <class C>
    void Bind(C* obj, void (C::*method)(Args...)) {
        fn_ = [obj, method](Args... a) { (obj->*method)(a...); };
        method_ = {};
    }

    // The callback as code address and data object. A callable that is not a published method
    // reports a token of its own as code, so that it still reads as assigned.
    TMethod GetMethod() const {
        if (method_.Code) return method_;
        return fn_ ? TMethod{&fn_, nullptr} : TMethod{};
    }
    // Points the event at a published method (or clears it for an empty TMethod).
    void SetMethod(const TMethod& m) {
        if (!m.Code) {
            fn_ = nullptr;
            method_ = {};
            return;
        }
        if (!TMethodInfo::IsMethodCode(m.Code)) ThrowEventMismatch("(not a published method)");
        auto* info = static_cast<const TMethodInfo*>(m.Code);
        auto* invoker = info->Invoker<Args...>();
        if (!invoker) ThrowEventMismatch(info->Name);
        TObject* data = m.Data;
        fn_ = [invoker, data](Args... a) { (*invoker)(data, a...); };
        method_ = m;
    }
    void Clear() { SetMethod({}); }

    static const TTypeInfo* KTypeInfo();

  private:
    std::function<void(Args...)> fn_;
    TMethod method_;
};

const TTypeInfo* MakeMethodTypeInfo(const char* name, const KValueOps* ops);

template <class... Args>
const TTypeInfo* TEvent<Args...>::KTypeInfo() {
    static const TTypeInfo* info = MakeMethodTypeInfo("TEvent", KOpsFor<TEvent<Args...>>());
    return info;
}

// The usual event with the sender as its only argument.
using TNotifyEvent = TEvent<TObject*>;
