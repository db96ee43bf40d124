// Arbitrary text through the annotated JSON processor: parsed with joInfo (annotations stripped,
// recorded, converted and reordered), written back with prepare and rendered with jvString under
// rendering options drawn from the first byte. Two converters are registered so that "dtype"
// annotations do something: one upper-cases strings, one wraps any value in an array.
//
// The processor's only failures are the ones it reports itself: a text that is no JSON (a number
// too large for a double included) or is nested too deeply, a bad "order" value or position (joInfo gives
// nothing), and an escape sequence that the unescaping refuses (jvString gives an empty text). Each refusal
// is checked against that list here; an exception of any other kind, a crash, a read out of bounds or a leak
// is a finding. A rendering that succeeds must be valid UTF-8, and without unescaping it must read back as
// the same document.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ajo/annotation_processor.h"
#include "ajo/json_unescape.h"
#include "core/exception.h"

namespace {

class tFuzzUpperAJC : public tAJC {
    K_CLASS(tFuzzUpperAJC, tAJC)
  public:
    TJV Convert(const TJV& jv) override {
        if (!jv.is_string()) return jv;
        std::string s = jv.get<std::string>();
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

class tFuzzWrapAJC : public tAJC {
    K_CLASS(tFuzzWrapAJC, tAJC)
  public:
    TJV Convert(const TJV& jv) override { return TJV::array({jv}); }
};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "ajo_render: %s\n", what);
    std::abort();
}

// joInfo gave nothing: the text must be no JSON, too deep, or carry a bad "order".
void CheckRefusedText(const std::string& text) {
    TJV doc;
    try {
        doc = ParseAnnotatedText(text);
    } catch (const TJV::parse_error&) {
        return;
    } catch (const TJV::out_of_range&) {  // a number too large for a double
        return;
    } catch (const EAJOError&) {
        return;
    }
    tAJO again;
    try {
        again.parse(std::make_unique<TJV>(std::move(doc)));
    } catch (const EConvertError&) {
        return;
    } catch (const EListError&) {
        return;
    }
    Finding("joInfo refused a text that parses");
}

// jvString gave an empty text: only the unescaping may have refused the printed document.
void CheckRefusedRendering(const TAJInfo& info) {
    const TAJStringOptions& options = *info.StringOptions();
    if (!options.fRemoveEsc) Finding("rendering failed without unescaping");
    const std::string printed = info.jv()->dump(options.Findent, ' ', true);
    std::string crlf;
    for (char c : printed) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    try {
        (void)JSONUnescape(crlf, "\r\n");
    } catch (const EJSONUnescapeError&) {
        return;
    } catch (const EConvertError&) {
        return;
    }
    Finding("rendering failed although the printed text unescapes");
}

void CheckRendering(const TAJInfo& info, const std::string& rendered) {
    try {
        (void)TJV(rendered).dump();  // the printer refuses text that is not UTF-8
    } catch (const TJV::type_error&) {
        Finding("rendering is not UTF-8");
    }
    if (info.StringOptions()->fRemoveEsc) return;
    if (TJV::parse(rendered) != *info.jv()) Finding("rendering does not read back as the document");
}

void Render(const TAJInfo& info) {
    const std::string rendered = info.jvString();
    if (rendered.empty())
        CheckRefusedRendering(info);
    else
        CheckRendering(info, rendered);
}

bool SetUp() {
    trak->setenabled(false);  // the reports are checked here, not sent anywhere
    static std::unique_ptr<tFuzzUpperAJC> upper = tAJC::Create<tFuzzUpperAJC>();
    static std::unique_ptr<tFuzzWrapAJC> wrap = tAJC::Create<tFuzzWrapAJC>();
    upper->Setname("up");
    wrap->Setname("wrap");
    return true;
}

}  // namespace

K_REFLECT(tFuzzUpperAJC) {}
K_REFLECT(tFuzzWrapAJC) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = SetUp();
    (void)ready;
    if (size < 1) return 0;
    // First byte: bit 0 keeps the escapes, bits 1-3 the indent (-1 renders one line), bit 4
    // renders before prepare as well.
    const uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    tAJO ajo;  // releases every document at the end of the run
    TAJInfo* info = ajo.joInfo(text);
    if (!info) {
        CheckRefusedText(text);
        return 0;
    }
    info->StringOptions()->fRemoveEsc = (options & 1) == 0;
    info->StringOptions()->Findent = static_cast<int32_t>((options >> 1) & 7) - 1;
    if (options & 16) Render(*info);
    info->prepare();
    if (!info->prepared()) Finding("prepare did not mark the info");
    Render(*info);
    return 0;
}
