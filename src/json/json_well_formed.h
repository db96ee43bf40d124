// A quick test of whether JSON text is one well-formed document, for callers that must refuse bad
// text before they act on any of it (the object reader checks the whole text before it changes an
// object). It allocates nothing and looks at each byte about once.
#pragma once

#include <cstddef>

namespace kjson_text {

// True when [p, end) is white space, then an object or an array the pull parser (KJSONReader)
// reads without a syntax error, then white space only. It answers true only for text the parser
// surely takes; it answers false for every other text and for text it leaves to the parser
// (keywords in capitals, nesting close to the parser's limit): such text is checked by the
// parser itself, which also names the error. Strings are not unescaped, as the parser's
// skipping does not unescape them either.
bool IsWellFormedDocument(const char* p, const char* end);

}  // namespace kjson_text
