// The JSON pull parser. KJSONStreamReader holds the whole input in memory (a copy of a stream, a
// text handed over, a caller's text borrowed without a copy, or a mapped file) and hands out its
// characters; KJSONReader reads it one token at a time. The caller asks what comes next (Peek,
// HasNext, IsNull) and consumes it with a typed read (ReadBeginObject, ReadName, ReadString,
// ReadInteger, ...). Along the way the parser tracks the dotted full name of the object in hand
// ("root", "root.Bowl", "root.Bowl.Apple") the same way the JSON writer does.
//
// Text is UTF-8 in and out: input bytes pass through unchanged, and \u escapes in strings are
// turned into UTF-8 (surrogate pairs joined). Member names are returned raw, without unescaping.
// A UTF-8 byte-order mark at the very start of the input is skipped, whatever holds the input.
//
// Errors are exceptions with fixed messages, nested in the class that raises them. What a failed
// read has consumed:
//   - A typed read (ReadString, ReadInteger, ReadInt64, ReadDouble, ReadBoolean, ReadNull,
//     ReadBeginObject, ReadEndObject, ReadBeginArray, ReadEndArray, ReadName) that fails on the
//     value in hand - a value of another kind, a bad escape, a number out of range, a text that is
//     no number, a number longer than 254 characters (ENumberTooLong) - consumes nothing of it: the value
//     stays pending (a string or number that a numeric read has looked into is pending as jstBuffered). It
//     can be read another way, or SkipValue() skips exactly that value, so that in an object the next
//     member's name comes next.
//   - A syntax error (malformed text, data that ends too early, nesting deeper than 255 levels)
//     ends the document: the position is left where the error was found, and every later read,
//     peek or skip throws the same error again.
// So a caller can log a bad member and go on:
//     r.ReadName();
//     try { v = r.ReadInteger(); } catch (const Exception&) { r.SkipValue(); }  // rethrows a syntax error
//     r.ReadName();  // the next member
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/exception.h"
#include "json/json_common.h"
#include "json/json_mapped_file.h"

// The parser's peeked state. The ordinals (0 to 13) appear in EInvalidStateException messages.
enum KJSONState : uint8_t {
    jstNone,
    jstBeginObject,
    jstEndObject,
    jstBeginArray,
    jstEndArray,
    jstTrue,
    jstFalse,
    jstNull,
    jstDoubleQuoted,
    jstBuffered,
    jstDoubleQuotedName,
    jstInt64,
    jstNumber,
    jstEOF,
};

// What Peek reports.
enum KJSONToken : uint8_t {
    jstoBeginObject,
    jstoEndObject,
    jstoBeginArray,
    jstoEndArray,
    jstoName,
    jstoBoolean,
    jstoNull,
    jstoText,
    jstoNumber,
    jstoEOF,
};

// The number scanner's last character class.
enum KJSONNumberState : uint8_t {
    jnstNone,
    jnstSign,
    jnstDigit,
    jnstDecimal,
    jnstFraction,
    jnstExpE,
    jnstExpSign,
    jnstExpDigit,
};

// Text that the caller lends to a parser without a copy. The caller guarantees that the bytes stay
// alive and unchanged for the parser's whole life:
//     std::string doc = Load();
//     KJSONReader r(KJSONBorrowedText{doc});  // doc must outlive r
struct KJSONBorrowedText {
    std::string_view Text;
};

// The input of a parser, read one byte at a time: a copy of the whole source, text handed over,
// text borrowed from the caller, or a mapped file. Positions count bytes from the start.
class KJSONStreamReader {
  public:
    KJ_FIXED_EXCEPTION(EEndOfInputReached, "End of JSON input reached.");

    // Copies the source from its current position to its end; the stream is not kept.
    explicit KJSONStreamReader(std::istream& aStream);
    // Takes the text itself as the input (moved in, not copied, when the caller moves it).
    explicit KJSONStreamReader(std::string text);
    // Reads the caller's text in place; see KJSONBorrowedText for its lifetime.
    explicit KJSONStreamReader(KJSONBorrowedText text);
    // Reads a mapped file in place; the mapping goes with the reader.
    explicit KJSONStreamReader(KJSONMappedFile file);
    KJSONStreamReader(const KJSONStreamReader&) = delete;
    KJSONStreamReader& operator=(const KJSONStreamReader&) = delete;

    // The character at the position, advancing by one; the zero character at the end of the data
    // (without advancing).
    char ReadChar() { return FPos < FSize ? FBegin[FPos++] : '\0'; }
    // Like ReadChar without advancing.
    char PeekChar() const { return FPos < FSize ? FBegin[FPos] : '\0'; }
    // Like ReadChar, but throws EEndOfInputReached at the end of the data.
    char NextChar() {
        if (FPos >= FSize) throw EEndOfInputReached();
        return FBegin[FPos++];
    }
    // Moves back by one (the argument is not used); stays at 0 at the start.
    void Backup(char c);
    // Moves forward by count, at most to the end of the data.
    void MoveNext(std::size_t count);
    bool Eof() const { return FPos >= FSize; }

    // Direct access for the parser's scanning loops.
    const char* Data() const { return FBegin; }
    std::size_t Size() const { return FSize; }
    std::size_t Position() const { return FPos; }
    void SetPosition(std::size_t pos) { FPos = pos < FSize ? pos : FSize; }

  private:
    std::string FOwned;                      // the copied or handed-over input
    std::optional<KJSONMappedFile> FMapped;  // the mapped input
    const char* FBegin = nullptr;            // the input, whichever holds it
    std::size_t FSize = 0;
    std::size_t FPos = 0;
};

class KJSONReader {
  public:
    // A typed read found another pending state; carries the state it expected.
    class EInvalidStateException : public Exception {
      public:
        explicit EInvalidStateException(KJSONState aState);
        const char* ClassName() const noexcept override { return "EInvalidStateException"; }
        KJSONState ExpectedState() const { return FExpected; }

      private:
        KJSONState FExpected;
    };
    KJ_FIXED_EXCEPTION(EUnterminatedArray, "Unterminated array");
    KJ_FIXED_EXCEPTION(EUnterminatedObject, "Unterminated object");
    KJ_FIXED_EXCEPTION(ENameExpected, "Name expected");
    KJ_FIXED_EXCEPTION(EColonExpected, "Colon expected");
    KJ_FIXED_EXCEPTION(EMultipleRootNotAllowed, "Multiple root values not allowed");
    KJ_FIXED_EXCEPTION(EExpectedValue, "Value expected but invalid character found");
    KJ_FIXED_EXCEPTION(EObjectOrArrayExpected, "Object or array expected as top-level value");
    KJ_FIXED_EXCEPTION(ETooManyDepthLevels, "Maximum level of nested structured reached.");
    // A typed read of a number longer than 254 characters; the number stays pending.
    KJ_FIXED_EXCEPTION(ENumberTooLong, "Number too long: more than 254 characters");

    // Reads the source from its current position to its end (callers set it to the start).
    explicit KJSONReader(std::istream& AStream);
    // Reads the given text (moved in, not copied, when the caller moves it).
    explicit KJSONReader(std::string text);
    // Reads the caller's text in place, without a copy; the caller keeps it alive and unchanged
    // while the parser lives.
    explicit KJSONReader(KJSONBorrowedText text);
    // Reads a mapped file in place: KJSONReader r(KJSONMappedFile(path)). The parser owns the
    // mapping. KJSONMappedFile throws Exception when the file cannot be mapped.
    explicit KJSONReader(KJSONMappedFile file);
    KJSONReader(const KJSONReader&) = delete;
    KJSONReader& operator=(const KJSONReader&) = delete;

    // What comes next, without consuming it.
    KJSONToken Peek() { return kTokenOf[PeekState()]; }
    // The pending state, peeking first when nothing is pending (tells jstInt64 from jstNumber,
    // jstDoubleQuoted from jstBuffered).
    KJSONState PeekState() { return FPeeked != jstNone ? FPeeked : DoPeek(); }
    // False when the next token ends an object or an array; true otherwise, also at the end.
    bool HasNext();
    bool IsNull() { return PeekState() == jstNull; }
    bool Eof() { return PeekState() == jstEOF; }

    // Every read below peeks first when nothing is pending, so it throws the peek's syntax errors;
    // on another pending state it throws EInvalidStateException(expected state) and consumes
    // nothing (see the header's contract).

    // ReadBeginObject also sets fFullName; ReadEndObject shortens it and clears fDeferredName
    // (as far as the names are tracked, see SetNameTracking).
    // Opening a 256th level throws ETooManyDepthLevels. The brackets a caller has peeked are
    // taken in place; everything else goes the checked way.
    void ReadBeginObject();
    void ReadEndObject();
    void ReadBeginArray() {
        if (FPeeked == jstBeginArray && FStackSize < kJSONMaxDepth) {
            FStack[FStackSize++] = jscEmptyArray;
            FPeeked = jstNone;
        } else {
            ReadBeginArrayChecked();
        }
    }
    void ReadEndArray() {
        if (FPeeked == jstEndArray) {
            PopScope();
            FPeeked = jstNone;
        } else {
            ReadEndArrayChecked();
        }
    }

    // A member name, raw (escapes are left as they are); also kept in fDeferredName (while the
    // names are tracked).
    std::string ReadName();
    void ReadName(std::string& out);  // the same into a buffer the caller reuses
    // ReadName without a copy: the raw name as it stands in the input, valid while the parser lives.
    std::string_view ReadNameView();
    // The raw text of the member name that comes next, without consuming it; empty when the next
    // token is no name.
    std::string PeekName();
    // PeekName without a copy, valid while the parser lives.
    std::string_view PeekNameView();
    // Reads the member name that comes next when its raw text is `name`, byte for byte; false,
    // consuming nothing, when it is another name or no name comes next. Throws the peek's syntax
    // errors.
    bool ReadNameIf(std::string_view name);
    // ReadNameIf for a name that holds neither a quotation mark nor a reverse solidus (the caller
    // makes sure), compared in place without a scan of the name in the text.
    bool ReadPlainNameIf(std::string_view name);

    // A string, unescaped; a number gives its text (a 64-bit integer in plain decimal form).
    // Every typed read of a number longer than 254 characters throws ENumberTooLong.
    // A bad escape throws Exception ("Invalid code at position N", "Unexpected end of string")
    // and leaves the string pending.
    std::string ReadString();
    void ReadString(std::string& out);  // the same into a buffer the caller reuses
    // ReadString that copies only what it must: a string without escapes as it stands in the input
    // (valid while the parser lives), anything else in `buffer`. Fails as ReadString does, and then
    // leaves `buffer` unspecified.
    std::string_view ReadStringView(std::string& buffer);
    bool ReadBoolean();
    void ReadNull();
    // A number or a numeric string. The process-wide decimal separator, or the parser's fixed one,
    // applies to the text. A
    // value that is no whole number in range throws EInvalidStateException(jstInt64), a text that
    // is no number EConvertError; either leaves the value pending (as jstBuffered once its text
    // was looked into).
    int32_t ReadInteger();
    int64_t ReadInt64();
    // The pending whole number when the text holds one that fits 64 bits (as ReadInt64 gives it)
    // and lies in [lo, hi], consumed; false, consuming nothing, for anything else. Does not peek:
    // a caller peeks first.
    bool TakeInt64(int64_t lo, int64_t hi, int64_t& value) {
        if (FPeeked != jstInt64 || FPeekedInt64 < lo || FPeekedInt64 > hi) return false;
        value = FPeekedInt64;
        FPeeked = jstNone;
        return true;
    }
    // A number or a numeric string; a text that is no number, or out of the double range, throws
    // EConvertError and leaves the value pending.
    double ReadDouble() {
        if (FPeeked == jstInt64) {
            FPeeked = jstNone;
            return FPeekedNegativeZero ? -0.0 : static_cast<double>(FPeekedInt64);
        }
        return ReadDoubleChecked();
    }

    // The decimal separator of the numbers this parser converts, whatever the process-wide one is;
    // '\0' (the default) follows the process-wide separator as it is at each number.
    void SetFixedDecimalSeparator(char c) { FFixedDecimalSeparator = c; }
    char FixedDecimalSeparator() const { return FFixedDecimalSeparator; }

    // Consumes the next value whole, nested objects and arrays included; a value left pending by a
    // failed read is skipped the same way. A pending member name alone is skipped by itself; at
    // the end of an object or array the closing bracket is. Throws the syntax errors of the text
    // it passes.
    void SkipValue();

    // s without its last dotted component; "root" when s has fewer than two dots.
    static std::string ChopName(const std::string& s);

    // The nesting depth: 1 for the document scope alone.
    int StackSize() const { return FStackSize; }
    KJSONStreamReader& StreamReader() { return FReader; }

    // What ReadBeginObject, ReadEndObject and ReadName keep up to date: both fFullName and
    // fDeferredName (All, the default), fFullName alone (FullNames: the full names come out the
    // same, built from the names as they stand in the text; fDeferredName is left as it is), or
    // neither (None: both are left as they are). A caller sets it to what it looks at.
    enum class TNameTracking : uint8_t { All, FullNames, None };
    void SetNameTracking(TNameTracking t) {
        FNameTracking = t;
        FLastName = {};
    }
    TNameTracking NameTracking() const { return FNameTracking; }

    // The full name of the object being read: "root", "root." + fObjName, or the enclosing full
    // name + "." + the member name under which the object was opened.
    std::string fFullName;
    // The member name read last; cleared when an object ends.
    std::string fDeferredName;
    // Item name set by the object reader while it reads the elements of an object list.
    std::string fObjName;

  private:
    static const KJSONToken kTokenOf[14];

    // Peeks; after a syntax error it throws that error again instead.
    KJSONState DoPeek();
    // Reads the next token; throws on malformed text.
    KJSONState ScanToken();
    // Leaves the position at p, where a syntax error was found, and throws it.
    template <class TError>
    [[noreturn]] void FailAt(const char* p, TError error) {
        FReader.SetPosition(static_cast<std::size_t>(p - FReader.Data()));
        throw error;
    }
    KJSONState PeekKeyword();
    KJSONState PeekNumber();
    void ReadBeginArrayChecked();
    void ReadEndArrayChecked();
    double ReadDoubleChecked();
    void PushScope(KJSONScope scope);
    void PopScope() {
        if (FStackSize > 1) --FStackSize;
    }
    // Consumes the raw text of a string or name (the opening quotation mark already consumed).
    std::string_view ScanRaw(bool& hasEscape);
    // Turns the pending string or number into FPeekedString and the state into jstBuffered.
    void BufferPending();
    // The fixed decimal separator, else the process-wide one.
    char NumberSeparator() const;
    // The pending value as an integer in [lo, hi], the common part of ReadInteger and ReadInt64.
    int64_t ReadIntegral(int64_t lo, int64_t hi);
    void ChopFullName();
    // Keeps the member name just read as the tracking asks.
    void NoteName(std::string_view name) {
        if (FNameTracking == TNameTracking::All)
            fDeferredName.assign(name);
        else
            FLastName = name;
    }

    KJSONStreamReader FReader;
    KJSONScope FStack[kJSONMaxDepth];
    int32_t FStackSize = 0;
    KJSONState FPeeked = jstNone;
    int64_t FPeekedInt64 = 0;
    // The peeked jstInt64 was written "-0": ReadDouble gives negative zero.
    bool FPeekedNegativeZero = false;
    // The text of a peeked jstNumber; it stays in the input, which lives as long as the parser.
    std::string_view FPeekedNumber;
    // Of a peeked jstNumber with at most 19 digits (FPeekedDigitsFit): its value is
    // FPeekedSignificand * 10^FPeekedExponent, negated when FPeekedNegative.
    bool FPeekedDigitsFit = false;
    bool FPeekedNegative = false;
    int32_t FPeekedExponent = 0;
    uint64_t FPeekedSignificand = 0;
    std::string FPeekedString;
    std::string FScratch;
    char FFixedDecimalSeparator = '\0';
    TNameTracking FNameTracking = TNameTracking::All;
    // The member name read last, while only the full names are tracked (a view into the input);
    // empty after an object ends, as fDeferredName is.
    std::string_view FLastName;
    // The first syntax error; once set, every peek throws it again.
    std::exception_ptr FSyntaxError;
};
