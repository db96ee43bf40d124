#include "log/log_info.h"

K_REFLECT(tLogInfo) {
    unit("libloginfo");
}

tLogInfo::tLogInfo() = default;

std::unique_ptr<tLogInfo> tLogInfo::createAndGet() {
    auto info = std::make_unique<tLogInfo>();
    info->ReadMode = false;
    return info;
}

void tLogInfo::GetInfo() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    ++CollectCount;
    ParseError.clear();
    // The object has no device facts of its own to publish: its JSON is an empty object and it
    // contributes no lines.
    json = "{}";
    if (!SL) SL = std::make_unique<TStringList>();
    SL->Clear();
    gotinfo = true;
}

void tLogInfo::GetInfoIf() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!gotinfo) GetInfo();
}

std::string tLogInfo::SLText(const std::string& lineBreak) const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::string text;
    if (!SL) return text;
    for (int i = 0; i < SL->Count(); ++i) text += (*SL)[i] + lineBreak;
    return text;
}

std::string tLogInfo::Json() const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return json;
}

bool tLogInfo::GotInfo() const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return gotinfo;
}
