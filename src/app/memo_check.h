// The memo's JSON checked before a scenario reads it, so that the window can say what is wrong and
// where, instead of the reader's bare message. The check reads the text with the same pull parser
// the persistence library uses, so its messages are the reader's own; it logs nothing.
//
//     if (auto error = CheckMemoJson(memo.Text(), TJsonTop::Array))
//         status = *error;  // "memo, line 3, column 12: Colon expected"
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The kind of top-level value a scenario reads from the memo.
enum class TJsonTop { Array, Object };

// A place in a text: line and column, both from 1. Columns count characters (UTF-8 sequences), a
// tab as one; "\n", "\r\n" and a lone "\r" each end a line.
struct TTextPlace {
    int Line = 1;
    int Column = 1;
    bool operator==(const TTextPlace&) const = default;
};

// The place of the byte at `offset` (the end of the text when offset is past it).
TTextPlace PlaceOf(const std::string& text, std::size_t offset);

// Nothing when `text` is one well-formed JSON document whose top-level value is `top` and whose
// strings all unescape; otherwise where and what is wrong: "memo, line L, column C: " and the reader's
// message (without its trailing blanks and full stop), or "the memo is empty" for a text of blanks
// only. A syntax error is placed where the reader found it, a bad string where the string begins,
// a top-level value of the other kind at its start with what was expected added in brackets.
std::optional<std::string> CheckMemoJson(const std::string& text, TJsonTop top);
