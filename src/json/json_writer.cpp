#include "json/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
        if (FStream != nullptr)
            FStream->write(FBuffer.get(), static_cast<std::streamsize>(FLength));
        else if (FTarget != nullptr)
            FTarget->append(FBuffer.get(), FLength);
    } catch (...) {
        // A stream that throws on a failed write: the text is lost, the buffer is freed anyway.
    }
}

void KJSONStreamWriter::Grow(std::size_t n) {
    const std::size_t capacity = std::max({FLength + n, FCapacity * 2, std::size_t{4096}});
    char* grown = static_cast<char*>(std::realloc(FBuffer.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    (void)FBuffer.release();
    FBuffer.reset(grown);
    FCapacity = capacity;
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

void KJSONWriter::ChopToRoot() {
    try {
        kjson_text::SetRoot(fFullName);
    } catch (const std::exception& e) {
        ReportJsonError("ChopFullName", e.what());
    }
}

void KJSONWriter::NameListItem() {
    fFullName.assign("root.").append(fObjName);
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

KJSONWriter& KJSONWriter::WriteDouble(double Value) {
    BeforeItem(false);
    if (!std::isfinite(Value)) {
        // The general float form of these ("NAN", "INF") is no JSON; null reads back everywhere.
        FWriter.Write(std::string_view("null"));
        return *this;
    }
    char* out = FWriter.Reserve(32);
    const char separator = FFixedDecimalSeparator ? FFixedDecimalSeparator : DecimalSeparator();
    FWriter.Commit(kjson_number::AppendGeneralFloat(Value, separator, out));
    return *this;
}

KJSONWriter& KJSONWriter::Close() {
    if (FStackSize > 1 || PeekScope() != jscNonEmptyDocument) FailInvalidNesting();
    FClosed = true;
    return *this;
}
