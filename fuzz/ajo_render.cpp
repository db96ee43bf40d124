// Arbitrary input through the annotated JSON processor, as text (joInfo) or as a value the
// document model parsed itself (parse, nested as deeply as the input says): annotations stripped,
// recorded, converted and reordered, written back with prepare and rendered with jvString under
// rendering options drawn from the first byte. Two converters are registered so that "dtype"
// annotations do something: one upper-cases strings, one wraps any value in an array.
//
// The processor's only failures are the ones it reports itself: a text that is no JSON (a number
// too large for a double included), a document nested too deeply, a bad "order" value or position
// (joInfo gives nothing, parse throws). Each refusal is checked against that list here, and must
// leave no document behind. The processor's text reader must read every text as the document
// model's own reader does. Every document it takes renders: an empty rendering, an exception of
// any other kind, a crash, a read out of bounds or a leak is a finding. A rendering must be valid
// UTF-8, and without unescaping it must read back as the same document.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ajo/annotation_processor.h"
#include "core/exception.h"
#include "log/logger.h"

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

// The document model's own reading of the text, with no depth limit; the processor's text reader
// must agree with it on every text (and refuse only the ones nested too deeply).
TJV ReadAsTheModelDoes(const std::string& text) {
    TJV doc = TJV::parse(text, nullptr, false);
    if (doc.is_discarded()) return doc;
    try {
        if (ParseAnnotatedText(text) != doc) Finding("the text reader reads a text differently");
    } catch (const EAJOError&) {
        if (NestingDepth(doc) <= static_cast<std::size_t>(tAJO::kMaxDepth))
            Finding("a text refused as too deep");
    } catch (const std::exception&) {
        Finding("the text reader refused a text the document model reads");
    }
    return doc;
}

// The value the document model read, handed to parse.
TAJInfo* ParseValue(tAJO& ajo, const std::string& text, bool noinfo) {
    TJV doc = ReadAsTheModelDoes(text);
    if (doc.is_discarded()) return nullptr;
    const bool deep = NestingDepth(doc) > static_cast<std::size_t>(tAJO::kMaxDepth);
    try {
        TAJInfo* info = ajo.parse(std::make_unique<TJV>(std::move(doc)), noinfo);
        if (deep) Finding("parse took a document nested too deeply");
        return info;
    } catch (const EAJOError&) {
        if (!deep) Finding("parse refused a document as too deep");
    } catch (const EConvertError&) {
    } catch (const EListError&) {
    }
    return nullptr;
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
    if (rendered.empty()) Finding("a document did not render");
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
    // renders before prepare as well, bit 5 hands the processor a parsed value instead of the
    // text, bit 6 sets noinfo for that value.
    const uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    tAJO ajo;  // releases every document at the end of the run
    TAJInfo* info = nullptr;
    if (options & 32) {
        info = ParseValue(ajo, text, (options & 64) != 0);
    } else {
        (void)ReadAsTheModelDoes(text);
        info = ajo.joInfo(text);
        if (!info) CheckRefusedText(text);
    }
    if (!info) {
        if (!ajo.infoList().empty()) Finding("a refused document was kept");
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
