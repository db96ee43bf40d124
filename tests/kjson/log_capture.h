// Collects the texts of the messages the logging client hands to its transport while it lives:
// the threshold is lowered to Info and the named classes' switches are turned on; both are put back
// at the end.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "log/log_config.h"
#include "log/logger.h"
#include "transport/cloud_log.h"

class TLogCapture {
  public:
    explicit TLogCapture(std::vector<std::string> classes = {}) : FLevel(CloudLog::LogLevel()) {
        CloudLog::SetLogLevel(TLogLevel::Info);
        for (const std::string& name : classes) {
            tLogClassCFG* cfg = trakCFG(name)->GetMyCFG();
            if (!cfg) continue;
            FSwitches.emplace_back(cfg, cfg->Getenable());
            cfg->Setenable(true);
        }
        trak->SetOnLogSentSimples(tLogTestSendSimples([this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> guard(FLock);
            FTexts.push_back(text);
        }));
    }
    ~TLogCapture() {
        trak->SetOnLogSentSimples(tLogTestSendSimples());
        for (auto& [cfg, on] : FSwitches) cfg->Setenable(on);
        CloudLog::SetLogLevel(FLevel);
    }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(FLock);
        return FTexts;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(FLock);
        FTexts.clear();
    }
    // True when some text starts with `prefix`.
    bool Has(const std::string& prefix) {
        for (const std::string& t : Texts())
            if (t.rfind(prefix, 0) == 0) return true;
        return false;
    }

  private:
    TLogLevel FLevel;
    std::vector<std::pair<tLogClassCFG*, bool>> FSwitches;
    std::mutex FLock;
    std::vector<std::string> FTexts;
};
