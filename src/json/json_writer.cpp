#include "json/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "core/format_settings.h"
#include "json/json_log.h"
#include "json/json_number.h"
#include "json/json_text.h"

// ---- KJSONStreamWriter ----------------------------------------------------------------------------

KJSONStreamWriter::KJSONStreamWriter(std::ostream& AStream) : FStream(&AStream) {}

KJSONStreamWriter::KJSONStreamWriter(std::string& target) : FTarget(&target) {}

KJSONStreamWriter::~KJSONStreamWriter() {
    if (FLength == 0) return;
    try {
        if (FStream != nullptr) {
            FStream->write(FText.data(), static_cast<std::streamsize>(FLength));
        } else if (FTarget != nullptr) {
            // The target takes the buffer itself unless it holds far more room than the text
            // (room made ahead for a longer text: see ReserveTotal).
            if (FTarget->empty() && FText.capacity() <= 2 * FLength + 64 * 1024) {
                FText.resize(FLength);  // shorter: nothing is allocated
                FTarget->swap(FText);
            } else {
                FTarget->append(FText.data(), FLength);
            }
        }
    } catch (...) {
        // A stream that throws on a failed write: the text is lost, the buffer is freed anyway.
    }
}

void KJSONStreamWriter::Grow(std::size_t n) {
    // Room is made 64 KiB ahead of what is asked: the string fills what it adds, and filling the
    // whole of a doubled capacity at once would touch memory the text may never reach.
    constexpr std::size_t kStep = 64 * 1024;
    const std::size_t need = FLength + n;
    if (need > FText.capacity()) {
        FText.resize(FLength);  // only the text is carried over
        FText.reserve(std::max({need, 2 * FText.capacity(), std::size_t{4096}}));
    }
    FText.resize(std::min(FText.capacity(), std::max(need, FLength + kStep)));
}

void KJSONStreamWriter::WriteEscapedLong(std::string_view Value) {
    struct TFree {
        void operator()(char* p) const { std::free(p); }
    };
    // malloc leaves the room untouched: only what the escaped text takes becomes memory in use.
    std::unique_ptr<char, TFree> room(
        static_cast<char*>(std::malloc(kjson_text::MaxEscapedSize(Value.size()))));
    if (!room) throw std::bad_alloc();
    const char* end = kjson_text::AppendEscaped(Value.data(), Value.size(), room.get());
    Write(std::string_view(room.get(), static_cast<std::size_t>(end - room.get())));
}

// ---- KJSONMemberName ------------------------------------------------------------------------------

std::string KJSONQuotedText(std::string_view value) {
    std::string quoted(kjson_text::MaxEscapedSize(value.size()), '\0');
    const char* end = kjson_text::AppendEscaped(value.data(), value.size(), quoted.data());
    quoted.resize(static_cast<std::size_t>(end - quoted.data()));
    return quoted;
}

KJSONMemberName::KJSONMemberName(std::string_view name) : FName(name), FQuoted(KJSONQuotedText(name)) {
    FQuoted.append(1, ':');
}

// ---- KJSONWriter ----------------------------------------------------------------------------------

KJSONWriter::KJSONWriter(std::ostream& AStream) : FWriter(AStream) {
    PushScope(jscEmptyDocument);
}

KJSONWriter::KJSONWriter(std::string& target) : FWriter(target) {
    PushScope(jscEmptyDocument);
}

KJSONWriter::KJSONWriter() {
    PushScope(jscEmptyDocument);
}

void KJSONWriter::FailCannotWriteName() {
    throw ECannotWriteName();
}
void KJSONWriter::FailMultipleRoot() {
    throw EMultipleRootNotAllowed();
}
void KJSONWriter::FailObjectOrArrayExpected() {
    throw EObjectOrArrayExpected();
}
void KJSONWriter::FailInvalidNesting() {
    throw EInvalidNesting();
}
void KJSONWriter::FailMissingValue() {
    throw EMissingValue();
}
void KJSONWriter::FailTooManyDepthLevels() {
    throw ETooManyDepthLevels();
}
void KJSONWriter::FailEmptyJson() {
    throw EEmptyJson();
}
void KJSONWriter::FailEmptyName() {
    throw EEmptyName();
}

void KJSONWriter::WriteLineBreak() {
    FWriter.Write("\r\n");
    for (int32_t i = 1; i < FStackSize; ++i) FWriter.Write(FIndent);
}

void KJSONWriter::SetIndentLength(int Value) {
    if (Value > 0) {
        FIndent.assign(static_cast<std::size_t>(Value), ' ');
        FSeparator = ": ";
    } else {
        FIndent.clear();
        FSeparator = ":";
    }
}

void KJSONWriter::ChopToRoot(std::string& name) {
    try {
        kjson_text::SetRoot(name);
    } catch (const std::exception& e) {
        ReportJsonError("ChopFullName", e.what());
    }
}

void KJSONWriter::NameListItem() {
    // In the storage the name has (an element after an element: the same length, most often).
    fFullName.resize(5 + fObjName.size());
    std::memcpy(fFullName.data(), "root.", 5);
    kjson_text::CopyText(fFullName.data() + 5, fObjName.data(), fObjName.size());
}

const std::string& KJSONWriter::CurrentFullName() const {
    if (FCurrentFullNameStale) {
        FCurrentFullName.assign(FNameBase.View()).append(1, '.').append(FDeferredName.View());
        FCurrentFullNameStale = false;
    }
    return FCurrentFullName;
}

void KJSONWriter::SetCurrentFullName(std::string Value) {
    FCurrentFullName = std::move(Value);
    FCurrentFullNameStale = false;
}

KJSONWriter& KJSONWriter::WriteRawString(std::string_view Value) {
    BeforeItem(false);
    FWriter.Write('"');
    FWriter.Write(Value);
    FWriter.Write('"');
    return *this;
}

char* KJSONWriter::AppendDouble(double Value, char* out) const {
    if (!std::isfinite(Value)) {
        // The general float form of these ("NAN", "INF") is no JSON; null reads back everywhere.
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    const char separator = FFixedDecimalSeparator ? FFixedDecimalSeparator : DecimalSeparator();
    return kjson_number::AppendGeneralFloat(Value, separator, out);
}

KJSONWriter& KJSONWriter::Close() {
    if (FStackSize > 1 || PeekScope() != jscNonEmptyDocument) FailInvalidNesting();
    FClosed = true;
    return *this;
}
