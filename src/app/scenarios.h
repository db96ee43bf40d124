// The five scenarios of the harness, free of widgets: the window runs them from its buttons and
// kjdemo from the command line. The memo is just text to them; every step is logged through the
// logger they are given (the window's class logger).
//
//     TStringMemo memo(InitialMemoText());
//     TScenarios s(memo, trakCFG("TForm5"));
//     s.Prepare();          // what the window's creation handler does
//     s.Button3Click();     // "Fruit": the bowl's JSON into the memo
//     s.Button4Click();     // "Fruit Read": the memo back into a fresh bowl
//     s.Report().Text;      // "alist.count = 10"
//
// Each scenario leaves a report of how it went, for the window's status line; making it logs
// nothing, so the log is the same with or without anyone reading the reports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/fruit_models.h"
#include "app/notion_types.h"
#include "log/logger.h"

// The text the scenarios read and write.
class TMemoText {
  public:
    virtual ~TMemoText() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

class TStringMemo : public TMemoText {
  public:
    explicit TStringMemo(std::string text = {}) : FText(std::move(text)) {}
    std::string Text() const override { return FText; }
    void SetText(const std::string& text) override { FText = text; }

  private:
    std::string FText;
};

// How a scenario went: its result, or what kept it from working.
struct TScenarioReport {
    bool Ok = true;
    // A result is the text the scenario's last progress line logs ("NotionDB COunt = 13"), or says
    // what the scenario made when it logs nothing itself. An error says where the memo's JSON is
    // wrong (see CheckMemoJson) or which button to press first.
    std::string Text;
    bool operator==(const TScenarioReport&) const = default;
};

class TScenarios {
  public:
    TScenarios(TMemoText& memo, tLogTest* log) : FMemo(memo), FLog(log) {}

    // Registers the classes readers create by name and switches the library's logging on.
    void Prepare();
    // Two database properties built by hand.
    void Button1Click();
    // The memo's Notion property descriptions read into a new database's property list. The memo
    // is checked first: its errors are reported, and the read runs all the same.
    void Button2Click();
    // A new fruit bowl written into the memo.
    void Button3Click();
    // The memo read back into a fresh, spoilt bowl with the orange left out; then its apple list
    // written and read on its own. Before "Fruit" has made a bowl it runs all the same and reports
    // that "Fruit" comes first.
    void Button4Click();
    // The device's network card list written and read back.
    void Button5Click();

    tkNotionDB* db() const { return Fdb; }
    tFruitBowl* fruitBowl() const { return FfruitBowl; }
    // The report of the scenario run last; Ok with an empty text before the first.
    const TScenarioReport& Report() const { return FReport; }

  private:
    // Logs "title = value" and returns that text.
    std::string Progress(const std::string& title, const Variant& value);

    // Objects a scenario makes live for the rest of the run.
    template <class T>
    T* Keep(std::unique_ptr<T> obj) {
        T* raw = obj.get();
        FKept.push_back(std::move(obj));
        return raw;
    }

    TMemoText& FMemo;
    tLogTest* FLog;
    tkNotionDB* Fdb = nullptr;
    tFruitBowl* FfruitBowl = nullptr;
    std::vector<std::unique_ptr<TObject>> FKept;
    TScenarioReport FReport;
};
