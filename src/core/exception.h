// The root of the system's exception classes. Every error kind of the system derives from
// Exception, carries a fixed or formatted message and can be caught as std::exception.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
    // The class name as the system reports it (for logs that name the error kind).
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

// Declares an exception class with its name: K_EXCEPTION(EConvertError, Exception).
#define K_EXCEPTION(Name, Base)                                                    \
    class Name : public Base {                                                     \
    public:                                                                        \
        using Base::Base;                                                          \
        const char* ClassName() const noexcept override { return #Name; }          \
    }

// Bad text given to a conversion (number, date-time, enumeration name).
K_EXCEPTION(EConvertError, Exception);
// A property or field asked for that its class does not have, or in a value family that does not fit.
K_EXCEPTION(EPropertyError, Exception);
// Index outside a list.
K_EXCEPTION(EListError, Exception);
// A file that cannot be read or written.
K_EXCEPTION(EFileError, Exception);
