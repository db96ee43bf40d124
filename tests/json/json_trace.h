// Test helpers: read a whole JSON text into a readable trace of its tokens.
#pragma once

#include <string>

#include "core/exception.h"
#include "json/json_reader.h"

namespace json_test {

// Reads every token and renders it: { } [ ] for structure, name: for a member name, 'text' for a
// string, a plain number for jstInt64, n<text> for jstNumber, true false null, EOF at the end. A
// thrown error ends the trace with !ClassName.
inline std::string Trace(KJSONReader& r) {
    std::string out;
    auto add = [&](const std::string& s) {
        if (!out.empty()) out += ' ';
        out += s;
    };
    try {
        for (int steps = 0; steps < 100000; ++steps) {
            switch (r.PeekState()) {
                case jstBeginObject:
                    r.ReadBeginObject();
                    add("{");
                    break;
                case jstEndObject:
                    r.ReadEndObject();
                    add("}");
                    break;
                case jstBeginArray:
                    r.ReadBeginArray();
                    add("[");
                    break;
                case jstEndArray:
                    r.ReadEndArray();
                    add("]");
                    break;
                case jstDoubleQuotedName:
                    add(r.ReadName() + ":");
                    break;
                case jstDoubleQuoted:
                case jstBuffered:
                    add("'" + r.ReadString() + "'");
                    break;
                case jstInt64:
                    add(std::to_string(r.ReadInt64()));
                    break;
                case jstNumber:
                    add("n" + r.ReadString());
                    break;
                case jstTrue:
                case jstFalse:
                    add(r.ReadBoolean() ? "true" : "false");
                    break;
                case jstNull:
                    r.ReadNull();
                    add("null");
                    break;
                case jstEOF:
                    add("EOF");
                    return out;
                case jstNone:
                    add("?");
                    return out;
            }
        }
        add("(no end)");
    } catch (const Exception& e) {
        add(std::string("!") + e.ClassName());
    }
    return out;
}

inline std::string Trace(const std::string& json) {
    KJSONReader r(json);
    return Trace(r);
}

}  // namespace json_test
