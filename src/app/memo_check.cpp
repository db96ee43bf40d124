#include "app/memo_check.h"

#include <exception>

#include "json/json_reader.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The offset of the first character that is not blank (after a UTF-8 byte-order mark), or npos.
std::size_t FirstValueOffset(const std::string& text) {
    std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i < text.size() ? i : std::string::npos;
}

// The offset of the next token at or after `from`: blanks and separators skipped.
std::size_t NextToken(const std::string& text, std::size_t from) {
    while (from < text.size() && (IsBlank(text[from]) || text[from] == ',' || text[from] == ':')) ++from;
    return from;
}

// The message without its trailing blanks and full stop, to be followed by the place.
std::string WithoutTrailingBlanks(std::string s) {
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '.')) s.pop_back();
    return s;
}

// The message and the place; a place on blanks moves on to what follows them, the character at fault.
std::string At(const std::string& message, const std::string& text, std::size_t offset) {
    while (offset < text.size() && IsBlank(text[offset])) ++offset;
    const TTextPlace place = PlaceOf(text, offset);
    return "memo, line " + std::to_string(place.Line) + ", column " + std::to_string(place.Column) + ": " +
           WithoutTrailingBlanks(message);
}

// Where a syntax error lies. After a separator error the reader stands just past the character
// that is not the separator it wanted (or at the end of the text, when the text ran out); after
// any other, at the fault.
std::size_t FaultOf(const std::exception& e, const std::string& text, std::size_t position) {
    const bool separator = dynamic_cast<const KJSONReader::EUnterminatedArray*>(&e) ||
                           dynamic_cast<const KJSONReader::EUnterminatedObject*>(&e) ||
                           dynamic_cast<const KJSONReader::ENameExpected*>(&e) ||
                           dynamic_cast<const KJSONReader::EColonExpected*>(&e);
    return separator && position > 0 && position < text.size() ? position - 1 : position;
}

const char* Name(TJsonTop top) {
    return top == TJsonTop::Array ? "an array" : "an object";
}

}  // namespace

TTextPlace PlaceOf(const std::string& text, std::size_t offset) {
    TTextPlace place;
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++place.Line;
            place.Column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++place.Column;  // a continuation byte belongs to the character before it
        }
    }
    return place;
}

std::optional<std::string> CheckMemoJson(const std::string& text, TJsonTop top) {
    const std::size_t start = FirstValueOffset(text);
    if (start == std::string::npos) return "the memo is empty";
    KJSONReader reader(KJSONBorrowedText{text});
    std::size_t token = start;  // where the value in hand begins
    bool peeked = false;        // a failed read is then one of that value, not of the text's syntax
    try {
        const KJSONToken first = reader.Peek();
        try {
            if (top == TJsonTop::Array)
                reader.ReadBeginArray();
            else
                reader.ReadBeginObject();
        } catch (const KJSONReader::EInvalidStateException& e) {
            const char* found = first == jstoBeginArray ? "an array" : "an object";
            return At(e.what(), text, start) + " (" + Name(top) + " expected, the memo holds " + found + ")";
        }
        // Every value read as the persistence reader reads it, strings unescaped, so that a bad
        // escape is found too.
        for (int depth = 1; depth > 0;) {
            token = NextToken(text, reader.StreamReader().Position());
            const KJSONToken next = reader.Peek();  // a syntax error leaves the position at the fault
            peeked = true;
            switch (next) {
                case jstoBeginObject:
                    reader.ReadBeginObject();
                    ++depth;
                    break;
                case jstoBeginArray:
                    reader.ReadBeginArray();
                    ++depth;
                    break;
                case jstoEndObject:
                    reader.ReadEndObject();
                    --depth;
                    break;
                case jstoEndArray:
                    reader.ReadEndArray();
                    --depth;
                    break;
                case jstoName:
                    reader.ReadName();
                    break;
                case jstoText:
                    reader.ReadString();
                    break;
                case jstoBoolean:
                    reader.ReadBoolean();
                    break;
                case jstoNull:
                    reader.ReadNull();
                    break;
                case jstoNumber:
                    reader.SkipValue();
                    break;
                case jstoEOF:  // the reader reports an open array or object itself; in case it does not
                    throw KJSONStreamReader::EEndOfInputReached();
            }
            peeked = false;
        }
        token = NextToken(text, reader.StreamReader().Position());
        reader.Eof();  // text after the document is an error of its own
    } catch (const std::exception& e) {
        const std::size_t position = reader.StreamReader().Position();
        return At(e.what(), text, peeked ? token : FaultOf(e, text, position));
    }
    return std::nullopt;
}
