#include "kjson/json_minify.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "core/exception.h"

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Compiled once for the process; a compiled pattern may be shared by threads.
const pcre2_code* MinifyPattern() {
    static std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        // ("(?:[^"\\]|\\.)*")|\s+ with possessive repeats: the two alternatives inside a string
        // never compete for a character, so the matches are the same, but no backtracking state
        // piles up on long strings.
        static const char pattern[] = R"(("(?:[^"\\]++|\\.)*+")|\s+)";
        int err = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                      PCRE2_DOTALL, &err, &offset, nullptr);
        if (!c) throw Exception("The minify pattern does not compile");
        pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
        return std::unique_ptr<pcre2_code, CodeDeleter>(c);
    }();
    return code.get();
}

}  // namespace

std::string MinifyJsonText(const std::string& text) {
    if (text.empty()) return text;
    const pcre2_code* code = MinifyPattern();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(code, nullptr));
    std::string out;
    out.reserve(text.size());
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE pos = 0;
    while (pos <= text.size()) {
        const int rc = pcre2_match(code, subject, text.size(), pos, 0, match.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0)
            throw Exception("The minify pattern failed on the text (PCRE2 error " + std::to_string(rc) + ")");
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
        out.append(text, pos, ov[0] - pos);
        if (rc > 1 && ov[2] != PCRE2_UNSET) out.append(text, ov[2], ov[3] - ov[2]);
        if (ov[1] > ov[0]) {
            pos = ov[1];
        } else {  // both alternatives take at least one character; kept as a guard
            if (ov[0] < text.size()) out += text[ov[0]];
            pos = ov[0] + 1;
        }
    }
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    return out;
}
