// One scalar value as the object writer writes it and the object reader reads it back, wherever it
// lives: a published property of an object (KPropertySlot) or an element of a value list
// (KValueSlot). Both offer the same value families, so one switch over the type kind serves both.
//
// Integers are read exactly: KReadWholeNumber takes the number (or a numeric text) as written, and
// KWholeFor checks it against the range of the type that is to hold it:
//     const KWholeNumber n = KReadWholeNumber(reader);      // "9007199254740993.0" stays ...993
//     slot.SetInt64(KWholeFor(TypeInfoOf<int64_t>(), n));   // EConvertError outside the range
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/reflection.h"
#include "core/value_ops.h"
#include "json/json_reader.h"

// A property of an object.
struct KPropertySlot {
    TObject* Obj;
    const TPropInfo* Prop;
    int64_t GetOrd() const { return Prop->GetOrd(Obj); }
    int64_t GetInt64() const { return Prop->GetInt64(Obj); }
    double GetFloat() const { return Prop->GetFloat(Obj); }
    std::string GetStr() const { return Prop->GetStr(Obj); }
    void SetOrd(int64_t v) const { Prop->SetOrd(Obj, v); }
    void SetInt64(int64_t v) const { Prop->SetInt64(Obj, v); }
    void SetFloat(double v) const { Prop->SetFloat(Obj, v); }
    void SetStr(std::string_view v) const { Prop->SetStr(Obj, std::string(v)); }
};

// A value of a type held at an address, through the type's own operations.
struct KValueSlot {
    const KValueOps* Ops;
    void* At;
    int64_t GetOrd() const { return Ops->GetOrd(At); }
    int64_t GetInt64() const { return Ops->GetInt64(At); }
    double GetFloat() const { return Ops->GetFloat(At); }
    std::string GetStr() const { return Ops->GetStr(At); }
    void SetOrd(int64_t v) const { Ops->SetOrd(At, v); }
    void SetInt64(int64_t v) const { Ops->SetInt64(At, v); }
    void SetFloat(double v) const { Ops->SetFloat(At, v); }
    void SetStr(std::string_view v) const { Ops->SetStr(At, std::string(v)); }
};

// A field of a scalar type reached in place, held as Storage (a storage other than Other): each
// store is the conversion the type's own operations make (an ordinal to a bool is v != 0, to an
// integer a plain conversion; a float to float is rounded). Only the stores the object reader
// uses are offered.
struct KFieldSlot {
    KStorage Storage;
    void* At;
    void SetOrd(int64_t v) const {
        switch (Storage) {
            case KStorage::Bool:
                Store(v != 0);
                break;
            case KStorage::Int8:
                Store(static_cast<int8_t>(v));
                break;
            case KStorage::UInt8:
                Store(static_cast<uint8_t>(v));
                break;
            case KStorage::Int16:
                Store(static_cast<int16_t>(v));
                break;
            case KStorage::UInt16:
                Store(static_cast<uint16_t>(v));
                break;
            case KStorage::Int32:
                Store(static_cast<int32_t>(v));
                break;
            case KStorage::UInt32:
                Store(static_cast<uint32_t>(v));
                break;
            case KStorage::Int64:
                Store(v);
                break;
            case KStorage::UInt64:
                Store(static_cast<uint64_t>(v));
                break;
            default:
                break;
        }
    }
    void SetInt64(int64_t v) const { SetOrd(v); }
    void SetFloat(double v) const {
        if (Storage == KStorage::Float)
            Store(static_cast<float>(v));
        else
            Store(v);
    }
    void SetStr(std::string_view v) const { static_cast<std::string*>(At)->assign(v); }

  private:
    // Copied byte for byte: an enumeration or a character type is held as its integer.
    template <class T>
    void Store(T v) const {
        std::memcpy(At, &v, sizeof v);
    }
};

// A whole number as it was written, of any size.
struct KWholeNumber {
    bool Negative = false;
    bool Fits = true;  // the magnitude fits 64 bits
    uint64_t Magnitude = 0;
    std::string Text;  // as written, for messages
};

// Reads the pending number, or text that holds a number (decimal, or an integer form such as
// hexadecimal that the format settings know), as a whole number. A number with a fraction other
// than zeros throws EInvalidStateException(jstInt64), text that is no number EConvertError, a
// value of another kind EInvalidStateException(jstInt64) without consuming it. A number or text
// that was looked at is consumed.
KWholeNumber KReadWholeNumber(KJSONReader& reader);

// The value for storage of an integer of `type`: its two's-complement bits for UInt64, the value
// otherwise. EConvertError "Value N is out of range for T (lo..hi)" outside the type's range.
int64_t KWholeFor(const TTypeInfo* type, const KWholeNumber& n);
// The whole numbers a type other than UInt64 holds, as KWholeFor checks them: its declared range,
// or all of int64_t where it declares none (the result tells which).
bool KSignedRangeOf(const TTypeInfo* type, int64_t& lo, int64_t& hi);
// The bits of a set value; EConvertError for bits outside the set's element range.
int64_t KSetBitsFor(const TTypeInfo* setType, const KWholeNumber& n);

// The code unit a character value holds (an 8-bit character as 0..255, a 16-bit one as 0..65535).
int64_t KCodeUnit(const TTypeInfo* charType, int64_t ord);
// EConvertError when the code point is no code unit of the character type.
void KCheckCodeUnit(const TTypeInfo* charType, int64_t codePoint);
