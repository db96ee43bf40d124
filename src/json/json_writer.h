// The JSON writer. KJSONStreamWriter buffers text in memory and hands it to the caller's stream in
// one piece when it is destroyed; KJSONWriter enforces the grammar with a stack of scopes, lays the
// text out compactly or indented, escapes strings into 7-bit ASCII and tracks the dotted full name
// of the object and member being written ("root", "root.Bowl", "root.Bowl.Apple").
//
// Every write returns the writer, so calls chain:
//     KJSONWriter(out).WriteBeginObject().WriteName("a").WriteInteger(1).WriteEndObject();
// The text reaches the target only when the writer is destroyed (an empty target string takes the
// writer's buffer as it is). A writer made without a target keeps the text in its own buffer, where
// Text() shows it without a copy.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/exception.h"
#include "json/json_common.h"
#include "json/json_text.h"

// An in-memory text buffer handed to its target on destruction.
class KJSONStreamWriter {
  public:
    // Keeps the text to itself: the caller reads it with Text() while the buffer lives.
    KJSONStreamWriter() = default;
    // Copies the text to AStream at its current position on destruction.
    explicit KJSONStreamWriter(std::ostream& AStream);
    // Appends the text to target on destruction; an empty target takes the buffer itself, without
    // a copy.
    explicit KJSONStreamWriter(std::string& target);
    KJSONStreamWriter(const KJSONStreamWriter&) = delete;
    KJSONStreamWriter& operator=(const KJSONStreamWriter&) = delete;
    // Hands the text over, if there is a target; the buffer is freed even when the copy fails.
    // Writes nothing when the buffer is empty.
    ~KJSONStreamWriter();

    void Write(std::string_view Value) {
        char* out = Reserve(Value.size());
        if (!Value.empty()) Value.copy(out, Value.size());
        FLength += Value.size();
    }
    void Write(char c) {
        *Reserve(1) = c;
        ++FLength;
    }
    // Room for n more characters at the end of the text; valid until the next write. Commit
    // tells where the characters written there end.
    char* Reserve(std::size_t n) {
        if (FText.size() - FLength < n) Grow(n);
        return FText.data() + FLength;
    }
    void Commit(const char* end) { FLength = static_cast<std::size_t>(end - FText.data()); }
    // Value escaped and quoted (kjson_text::AppendEscaped). A long value is escaped into memory of
    // its own first: the room for its worst case (six characters a byte) is never made in the text,
    // where making room fills it.
    void WriteEscaped(std::string_view Value) {
        if (Value.size() > kLongText) return WriteEscapedLong(Value);
        char* out = Reserve(kjson_text::MaxEscapedSize(Value.size()));
        Commit(kjson_text::AppendEscaped(Value.data(), Value.size(), out));
    }
    // Values longer than this take WriteEscaped's own memory.
    static constexpr std::size_t kLongText = 64 * 1024;

    // The text written so far.
    std::string_view Text() const { return {FText.data(), FLength}; }
    // Makes room for n characters in all at once, so that a text known to grow that far is not
    // moved on the way; the memory is only used as the text reaches it.
    void ReserveTotal(std::size_t n) {
        if (n > FText.capacity()) {
            FText.resize(FLength);  // only the text is carried over
            FText.reserve(n);
        }
    }

  private:
    void Grow(std::size_t n);
    void WriteEscapedLong(std::string_view Value);

    std::ostream* FStream = nullptr;
    std::string* FTarget = nullptr;
    // The text is its first FLength characters; the rest is room made ahead, a step at a time, so
    // that memory not yet written is not touched.
    std::string FText;
    std::size_t FLength = 0;
};

// Value escaped and between quotation marks, as the writer writes a string.
std::string KJSONQuotedText(std::string_view value);

// A member name made ready once for the compact text of many objects: the name, and its escaped form
// between quotation marks followed by the colon ("\"name\":").
class KJSONMemberName {
  public:
    KJSONMemberName() = default;
    explicit KJSONMemberName(std::string_view name);
    const std::string& Name() const { return FName; }
    std::string_view Quoted() const { return FQuoted; }

  private:
    std::string FName;
    std::string FQuoted;
};

class KJSONWriter {
  public:
    KJ_FIXED_EXCEPTION(ECannotWriteName, "Cannot write name in current Json scope");
    KJ_FIXED_EXCEPTION(EMultipleRootNotAllowed, "Multiple root values not allowed");
    KJ_FIXED_EXCEPTION(EObjectOrArrayExpected, "Object or array expected as top-level value");
    KJ_FIXED_EXCEPTION(EInvalidNesting, "Invalid nesting. Not all arrays/objects were properly closed.");
    KJ_FIXED_EXCEPTION(EMissingValue, "Json value missing");
    KJ_FIXED_EXCEPTION(ETooManyDepthLevels, "Maximum level of nested structured reached.");
    KJ_FIXED_EXCEPTION(EEmptyJson, "Json is still empty. Cannot perform operation.");
    KJ_FIXED_EXCEPTION(EEmptyName, "Cannot write empty name");

    explicit KJSONWriter(std::ostream& AStream);
    explicit KJSONWriter(std::string& target);  // appends the text to target on destruction
    KJSONWriter();                              // keeps the text: see Text()
    KJSONWriter(const KJSONWriter&) = delete;
    KJSONWriter& operator=(const KJSONWriter&) = delete;

    KJSONWriter& WriteBeginObject() {
        if (FNameTracking == TNameTracking::None) {
            // the names are left as they are
        } else if (FNamePending) {
            const std::string_view name = FDeferredName.View();
            const std::size_t length = fFullName.size();
            fFullName.resize(length + 1 + name.size());
            fFullName[length] = '.';
            kjson_text::CopyText(fFullName.data() + length + 1, name.data(), name.size());
        } else {
            NameUnnamedObject();
        }
        BeforeItem(true);
        PushScope(jscEmptyObject);
        FWriter.Write('{');
        return *this;
    }
    KJSONWriter& WriteEndObject() {
        if (FNameTracking != TNameTracking::None) ChopFullName();
        CloseItem(jscEmptyObject, jscNonEmptyObject, '}');
        return *this;
    }
    KJSONWriter& WriteBeginArray() {
        BeforeItem(true);
        PushScope(jscEmptyArray);
        FWriter.Write('[');
        return *this;
    }
    KJSONWriter& WriteEndArray() {
        CloseItem(jscEmptyArray, jscNonEmptyArray, ']');
        return *this;
    }
    // Announces the next member's name; it is written with the value that follows.
    KJSONWriter& WriteName(std::string_view Name) {
        TakeName(Name, true);
        FNamePending = true;
        return *this;
    }
    KJSONWriter& WriteString(std::string_view Value) {
        BeforeItem(false);
        InternalWriteString(Value);
        return *this;
    }
    // The value between quotation marks, not escaped.
    KJSONWriter& WriteRawString(std::string_view Value);

    // A whole member: WriteName(Name.Name()) and the value, in one step. Raises what WriteName and
    // the value's writer raise, in the same order; the indented layout takes the two steps.
    KJSONWriter& WriteMemberInteger(const KJSONMemberName& Name, int64_t Value) {
        if (char* out = BeginMember(Name, 24))
            FWriter.Commit(kjson_text::AppendInt64(Value, out));
        else
            WriteInteger(Value);
        return *this;
    }
    KJSONWriter& WriteMemberUInt64(const KJSONMemberName& Name, uint64_t Value) {
        if (char* out = BeginMember(Name, 24))
            FWriter.Commit(std::to_chars(out, out + 24, Value).ptr);
        else
            WriteUInt64(Value);
        return *this;
    }
    KJSONWriter& WriteMemberBoolean(const KJSONMemberName& Name, bool Value) {
        if (char* out = BeginMember(Name, 5)) {
            kjson_text::CopyText(out, Value ? "true" : "false", Value ? 4 : 5);
            FWriter.Commit(out + (Value ? 4 : 5));
        } else {
            WriteBoolean(Value);
        }
        return *this;
    }
    KJSONWriter& WriteMemberString(const KJSONMemberName& Name, std::string_view Value) {
        if (Value.size() > KJSONStreamWriter::kLongText) return WriteName(Name.Name()).WriteString(Value);
        if (char* out = BeginMember(Name, kjson_text::MaxEscapedSize(Value.size())))
            FWriter.Commit(kjson_text::AppendEscaped(Value.data(), Value.size(), out));
        else
            WriteString(Value);
        return *this;
    }
    // A string member whose value is given as KJSONQuotedText made it.
    KJSONWriter& WriteMemberQuoted(const KJSONMemberName& Name, std::string_view Quoted) {
        if (char* out = BeginMember(Name, Quoted.size())) {
            kjson_text::CopyText(out, Quoted.data(), Quoted.size());
            FWriter.Commit(out + Quoted.size());
        } else {
            BeforeItem(false);
            FWriter.Write(Quoted);
        }
        return *this;
    }
    KJSONWriter& WriteMemberDouble(const KJSONMemberName& Name, double Value) {
        if (char* out = BeginMember(Name, 32))
            FWriter.Commit(AppendDouble(Value, out));
        else
            WriteDouble(Value);
        return *this;
    }
    KJSONWriter& WriteBoolean(bool Value) {
        BeforeItem(false);
        FWriter.Write(Value ? std::string_view("true") : std::string_view("false"));
        return *this;
    }
    KJSONWriter& WriteNull() {
        BeforeItem(false);
        FWriter.Write(std::string_view("null"));
        return *this;
    }
    KJSONWriter& WriteInteger(int64_t Value) {
        BeforeItem(false);
        FWriter.Commit(kjson_text::AppendInt64(Value, FWriter.Reserve(24)));
        return *this;
    }
    // An unsigned 64-bit integer, in plain decimal form.
    KJSONWriter& WriteUInt64(uint64_t Value) {
        BeforeItem(false);
        char* out = FWriter.Reserve(24);
        FWriter.Commit(std::to_chars(out, out + 24, Value).ptr);
        return *this;
    }
    // The general float form with the fewest significant digits that read back to exactly the
    // same double ("-0" for negative zero; see json_number.h), with the process-wide decimal
    // separator or the writer's fixed one. Values that are not finite are written as null.
    KJSONWriter& WriteDouble(double Value) {
        BeforeItem(false);
        FWriter.Commit(AppendDouble(Value, FWriter.Reserve(32)));
        return *this;
    }
    // The decimal separator of this writer's floats, whatever the process-wide one is; '\0' (the
    // default) follows the process-wide separator as it is at each float.
    void SetFixedDecimalSeparator(char c) { FFixedDecimalSeparator = c; }
    char FixedDecimalSeparator() const { return FFixedDecimalSeparator; }
    // Checks that exactly one root value was written and every object and array closed.
    KJSONWriter& Close();

    // What the writer keeps up to date of the names: fFullName, fObjName's use and CurrentFullName
    // (All, the default), fFullName alone (FullNames: the full names come out the same;
    // CurrentFullName is left as it is), or neither (None: fFullName is left as it
    // is). A caller sets it to what it looks at, before or between members: the full names of the
    // objects open when it changes are not made again.
    enum class TNameTracking : uint8_t { All, FullNames, None };
    void SetNameTracking(TNameTracking t) { FNameTracking = t; }
    TNameTracking NameTracking() const { return FNameTracking; }

    // The full name of the member announced last: fFullName (as it was then) + "." + its name
    // (while all names are tracked, see SetNameTracking).
    const std::string& CurrentFullName() const;
    // What WriteEndObject leaves of a full name: name without its last component; "root" when it
    // has fewer than two dots.
    static void ChopFullName(std::string& name) {
        const std::size_t last = name.rfind('.');
        if (last != std::string::npos && last != 0 && name.rfind('.', last - 1) != std::string::npos) {
            name.resize(last);  // shortening a text throws nothing
        } else if (name.size() >= 4) {
            kjson_text::SetRoot(name);  // in place, throws nothing either
        } else {
            ChopToRoot(name);
        }
    }
    void SetCurrentFullName(std::string Value);
    // The member name announced and not yet written; empty when none is pending.
    std::string_view DeferredName() const { return FNamePending ? FDeferredName.View() : std::string_view(); }
    // Spaces per indentation level; 0 (the default) for compact text.
    int IndentLength() const { return GetIndentLength(); }
    void SetIndentLength(int Value);
    bool Closed() const { return FClosed; }
    // The nesting depth: 1 for the document scope alone.
    int StackSize() const { return FStackSize; }
    // The text buffered so far.
    std::string_view Text() const { return FWriter.Text(); }
    // Makes room for a text of n characters in all (see KJSONStreamWriter::ReserveTotal).
    void ReserveTotal(std::size_t n) { FWriter.ReserveTotal(n); }

    // The full name of the object currently open: "root", "root." + fObjName, or the enclosing
    // full name + "." + the member name under which the object was opened.
    std::string fFullName;
    // Item name set by the object writer while it writes the elements of an object list; an object
    // opened with no pending name while it is set is named "root." + fObjName.
    std::string fObjName;

  private:
    // Each raises the error of its name; kept out of line so that the paths that pass stay small.
    [[noreturn]] static void FailCannotWriteName();
    [[noreturn]] static void FailMultipleRoot();
    [[noreturn]] static void FailObjectOrArrayExpected();
    [[noreturn]] static void FailInvalidNesting();
    [[noreturn]] static void FailMissingValue();
    [[noreturn]] static void FailTooManyDepthLevels();
    [[noreturn]] static void FailEmptyJson();
    [[noreturn]] static void FailEmptyName();

    void PushScope(KJSONScope Scope) {
        if (FStackSize >= kJSONMaxDepth) FailTooManyDepthLevels();
        FStack[FStackSize++] = Scope;
    }
    KJSONScope PeekScope() const {
        if (FStackSize == 0) FailEmptyJson();
        return FStack[FStackSize - 1];
    }
    void ReplaceTop(KJSONScope Scope) {
        if (FStackSize == 0) FailEmptyJson();
        FStack[FStackSize - 1] = Scope;
    }
    // What comes before every value: the pending member name with its separator, or else what
    // the scope needs. Root is true for objects and arrays, which alone may be the root value.
    // Forced inline here and in WritePendingName: for the short values of most documents a call
    // costs as much as the work.
    [[gnu::always_inline]] void BeforeItem(bool Root) {
        if (FNamePending)
            WritePendingName();
        else
            BeforeValue(Root);
    }
    void BeforeValue(bool Root) {
        switch (PeekScope()) {
            case jscDanglingName:
                FWriter.Write(FSeparator);
                ReplaceTop(jscNonEmptyObject);
                return;
            case jscNonEmptyArray:
                FWriter.Write(',');
                NewLine();
                return;
            case jscEmptyArray:
                ReplaceTop(jscNonEmptyArray);
                NewLine();
                return;
            case jscEmptyDocument:
                if (!Root) FailObjectOrArrayExpected();
                ReplaceTop(jscNonEmptyDocument);
                return;
            case jscNonEmptyDocument:
                FailMultipleRoot();
            case jscEmptyObject:
            case jscNonEmptyObject:
                break;
        }
        FailInvalidNesting();
    }
    void CloseItem(KJSONScope Empty, KJSONScope NonEmpty, char CloseBracket) {
        const KJSONScope top = PeekScope();
        if (top != NonEmpty && top != Empty) FailInvalidNesting();
        if (FNamePending) FailMissingValue();
        --FStackSize;
        if (top == NonEmpty) NewLine();
        FWriter.Write(CloseBracket);
    }
    // Writes the pending name where an object wants its next member: a comma after the member
    // before, the line break, the escaped name; then the separator that a value after a dangling
    // name gets, leaving the object non-empty.
    [[gnu::always_inline]] void WritePendingName() {
        const KJSONScope top = PeekScope();
        if (top != jscNonEmptyObject && top != jscEmptyObject) FailCannotWriteName();
        const std::string_view name = FDeferredName.View();
        if (FIndent.empty()) {
            char* out = FWriter.Reserve(kjson_text::MaxEscapedSize(name.size()) + 2);
            *out = ',';
            out += top == jscNonEmptyObject ? 1 : 0;
            out = kjson_text::AppendEscaped(name.data(), name.size(), out);
            *out++ = ':';
            FWriter.Commit(out);
        } else {
            if (top == jscNonEmptyObject) FWriter.Write(',');
            WriteLineBreak();
            InternalWriteString(name);
            FWriter.Write(FSeparator);
        }
        FStack[FStackSize - 1] = jscNonEmptyObject;
        FNamePending = false;
    }
    // The checks of WriteName, and the name kept for CurrentFullName (while all names are tracked)
    // and, when pending is set, for the pending name's text and the full name of an object that
    // may follow.
    [[gnu::always_inline]] void TakeName(std::string_view Name, bool pending) {
        if (Name.empty()) FailEmptyName();
        if (FNamePending) FailMissingValue();
        if (FStackSize == 0) FailEmptyJson();
        if (FNameTracking == TNameTracking::All) {
            if (!FNameBase.Equals(fFullName)) FNameBase.Assign(fFullName);
            FDeferredName.Assign(Name);
            FCurrentFullNameStale = true;
        } else if (pending) {
            FDeferredName.Assign(Name);
        }
    }
    // The first step of the member writers: in the compact layout, the checks and bookkeeping of
    // WriteName followed by what WritePendingName writes, and room for `room` more characters, whose
    // start it returns; in the indented layout only WriteName, and nullptr.
    [[gnu::always_inline]] char* BeginMember(const KJSONMemberName& Name, std::size_t room) {
        if (!FIndent.empty()) {
            WriteName(Name.Name());
            return nullptr;
        }
        // A member's value is no object: its name is needed only for CurrentFullName.
        TakeName(Name.Name(), false);
        const KJSONScope top = FStack[FStackSize - 1];
        if (top != jscNonEmptyObject && top != jscEmptyObject) {
            FNamePending = true;  // as WriteName leaves it
            FailCannotWriteName();
        }
        const std::string_view quoted = Name.Quoted();
        char* out = FWriter.Reserve(quoted.size() + 1 + room);
        *out = ',';
        out += top == jscNonEmptyObject ? 1 : 0;
        kjson_text::CopyText(out, quoted.data(), quoted.size());
        FStack[FStackSize - 1] = jscNonEmptyObject;
        return out + quoted.size();
    }
    // Writes the text of a double (see WriteDouble) at out, which has room for 32 characters, and
    // returns its end.
    char* AppendDouble(double Value, char* out) const;
    void InternalWriteString(std::string_view Value) { FWriter.WriteEscaped(Value); }
    void NewLine() {
        if (!FIndent.empty()) WriteLineBreak();
    }
    void WriteLineBreak();
    void ChopFullName() { ChopFullName(fFullName); }
    // Sets name to "root"; an error is reported, not thrown.
    static void ChopToRoot(std::string& name);
    // The full name of an object opened without a pending name: "root." + fObjName, or "root".
    void NameUnnamedObject() {
        if (fObjName.empty())
            kjson_text::SetRoot(fFullName);
        else
            NameListItem();
    }
    // fFullName = "root." + fObjName.
    void NameListItem();
    int GetIndentLength() const { return static_cast<int>(FIndent.size()); }

    KJSONStreamWriter FWriter;
    KJSONScope FStack[kJSONMaxDepth];
    int32_t FStackSize = 0;
    std::string FIndent;
    std::string FSeparator = ":";
    char FFixedDecimalSeparator = '\0';
    bool FClosed = false;
    // CurrentFullName is put together when asked, from the name and a copy of fFullName as it
    // was when the name was announced (copied again only when it has changed since).
    mutable std::string FCurrentFullName;
    mutable bool FCurrentFullNameStale = false;
    kjson_text::TReusedText FNameBase;
    // The name announced last; FNamePending while it still waits for its value.
    kjson_text::TReusedText FDeferredName;
    bool FNamePending = false;
    TNameTracking FNameTracking = TNameTracking::All;
};
