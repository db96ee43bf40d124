// TModuleRef: a process-wide object reached like a pointer through its getter, which makes it on
// first use:
//
//     inline constexpr TModuleRef<tLogTest, &GetTrak> trak{};
//     trak->Send("x");
#pragma once

template <class T, T* (*Get)()>
struct TModuleRef {
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    operator T*() const { return Get(); }
    T* get() const { return Get(); }
};
