#include "ajo/annotation_info.h"

#include <exception>

#include "ajo/json_unescape.h"
#include "log/logger.h"

K_REFLECT(TAJStringOptions) {
    published("RemoveEsc", &TAJStringOptions::fRemoveEsc);
    published("RemoveCommas", &TAJStringOptions::FRemoveCommas);
    published("RemoveQuotes", &TAJStringOptions::fRemoveQuotes);
    published("indent", &TAJStringOptions::Findent);
}

K_REFLECT(TAJInfo) {
    published("prepared", &TAJInfo::prepared, nullptr);
    published("StringOptions", &TAJInfo::StringOptions, nullptr);
}

// ---- TAJProps -----------------------------------------------------------------------------------

void TAJProps::Set(const std::string& key, const std::string& value) {
    const auto [it, added] = FIndex.try_emplace(key, FEntries.size());
    if (added)
        FEntries.emplace_back(key, value);
    else
        FEntries[it->second].second = value;
}

std::optional<std::string> TAJProps::Get(const std::string& key) const {
    const auto it = FIndex.find(key);
    if (it == FIndex.end()) return std::nullopt;
    return FEntries[it->second].second;
}

// ---- TAJInfo ------------------------------------------------------------------------------------

TAJInfo::TAJInfo(std::unique_ptr<TJV> ajv)
    : Fjv(ajv ? std::move(ajv) : std::make_unique<TJV>()),
      FStringOptions(std::make_unique<TAJStringOptions>()) {}

TAJInfo::~TAJInfo() {
    Fjv.reset();
    trak->Send(Variant("AJINFO DESTROY!"), kNormal);
}

void TAJInfo::AddProp(const std::string& afield, const std::string& aprop, const std::string& avalue) {
    FProps.Set(aj_keys::Key(afield, aprop), avalue);
}

std::string TAJInfo::Prop(const std::string& afield, const std::string& aprop) const {
    return FProps.Get(aj_keys::Key(afield, aprop)).value_or(std::string());
}

void TAJInfo::dtype(const std::string& afield, const std::string& avalue) {
    AddProp(afield, "dtype", avalue);
}

void TAJInfo::Order(const std::string& afield, int32_t avalue) {
    AddProp(afield, "order", std::to_string(avalue));
}

void TAJInfo::hl(const std::string& afield, int32_t alevel) {
    AddProp(afield, "hl", std::to_string(alevel));
}

void TAJInfo::hltop(const std::string& afield, int32_t apos) {
    hl1(afield);
    Order(afield, apos);
}

bool TAJInfo::isHL(const std::string& afield) const {
    return !Prop(afield, "hl").empty();
}

int32_t TAJInfo::getHL(const std::string& afield) const {
    if (afield.empty()) return -1;
    return aj_keys::ParseDecimal(Prop(afield, "hl")).value_or(-1);
}

void TAJInfo::prepare() {
    if (Fjv->is_object()) {
        WriteBack(*Fjv);
    } else if (Fjv->is_array()) {
        for (TJV& element : *Fjv)
            if (element.is_object()) WriteBack(element);
    }
    fprepared = true;
}

void TAJInfo::WriteBack(TJV& object) const {
    try {
        for (const auto& [key, value] : FProps.Entries()) {
            object.erase(key);
            object.emplace(key, value);
        }
        for (auto& member : object.items()) {
            if (!member.value().is_array()) continue;
            for (TJV& element : member.value())
                if (element.is_object()) WriteBack(element);
        }
    } catch (const std::exception& e) {
        trak->error("DoObject", Variant(std::string(e.what())), kError);
    }
}

std::string TAJInfo::jvString() const {
    std::string text;
    try {
        const std::string printed = Fjv->dump(FStringOptions->Findent, ' ', true);
        // The printer breaks lines with LF alone and escapes every line break inside strings, so
        // each LF here is one of its own breaks.
        text.reserve(printed.size() + printed.size() / 8);
        for (char c : printed) {
            if (c == '\n') text += '\r';
            text += c;
        }
        if (FStringOptions->fRemoveEsc) text = ::JSONUnescape(text, "\r\n");
        return text;
    } catch (const std::exception& e) {
        trak->error("JVString", Variant(std::string(e.what())), kError);
        trak->Send("String", Variant(text), kNormal);
        return {};
    }
}

std::string TAJInfo::JSONUnescape(const std::string& Source, const std::string& CRLF) {
    return ::JSONUnescape(Source, CRLF);
}
