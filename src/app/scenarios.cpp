/*
 * Runs the scenarios: each makes fresh objects, hands them to Keep and leaves one report, and all
 * but the first convert objects to or from JSON. Keep holds the objects as long as the TScenarios
 * lives, so a second press adds new ones, and db() and fruitBowl() return the latest. Button3Click
 * has to come before Button4Click, which reads back the JSON it wrote into the memo.
 */
#include "app/scenarios.h"

#include "app/memo_check.h"
#include "kjson/kj_globals.h"
#include "kjson/kj_ops.h"
#include "log/log_info.h"
#include "log/log_net_card.h"
#include "log/logger_module.h"
#include "log/variant_format.h"

namespace {

// A read that failed after the memo passed its check: the log has the reader's own report.
TScenarioReport ReadFailed(const std::string& what) {
    return {false, what + " could not be read; the log names the error"};
}

}  // namespace

void TScenarios::Prepare() {
    RegisterClasses<tApple, tSimples, tLogNetCard>();
    // Startup step 7 switches logging off, so Prepare has to come after RunUnitStartup for this to
    // last.
    kjGlobals->setlog(true);
}

void TScenarios::Button1Click() {
    // Kept alive but not stored in Fdb: db() goes on returning the database of Button2Click.
    tkNotionDB* local = Keep(KNew<tkNotionDB>());
    tkNotionDBProperty* p = local->AddProperty();
    p->Fname = "hello1";
    p->Fid = "id1";
    p->Fxtype = "Stupid_notion";
    p = local->AddProperty();
    p->Fname = "hello2";
    p->Fid = "id2";
    p->Fxtype = "Stupidme";
    FReport = {true, "two database properties built by hand: hello1, hello2"};
}

void TScenarios::Button2Click() {
    Fdb = Keep(KNew<tkNotionDB>());
    tKJOps* ops = kJson->GetOps(Fdb);
    // Notion's JSON names no classes: the elements are made from the list's item class.
    ops->FNoClassType = true;
    const std::string text = FMemo.Text();
    // The check takes the text as it stands in the memo, before JsonMinify, so that its line and
    // column fit what the user sees. The read below runs even after an error; the report is chosen
    // at the end.
    const auto memoError = CheckMemoJson(text, TJsonTop::Array);
    FLog->Send("Json before min", Variant(text), kNormal);
    const std::string minified = JsonMinify(text);
    FLog->Send("Json", Variant(minified), kNormal);
    const bool read = !ops->LoadFromJson(Fdb->Fproperties.get(), minified).empty();
    FLog->Send(Variant("NotionDB"), Fdb->Fproperties.get(), kNormal);
    const std::string count = Progress("NotionDB COunt", Variant(Fdb->Fproperties->Count()));
    for (int i = 0; i < Fdb->Fproperties->Count(); ++i) {
        tkNotionDBProperty* p = (*Fdb->Fproperties)[i];
        FLog->Send(Variant("Prop"), p, kNormal);
        const auto& options = *p->Fmulti_select->Foptions;
        for (int j = 0; j < options.Count(); ++j) FLog->Send(Variant("    Option"), options[j], kNormal);
    }
    if (memoError)
        FReport = {false, *memoError};
    else
        FReport = read ? TScenarioReport{true, count} : ReadFailed("the memo's property descriptions");
}

void TScenarios::Button3Click() {
    FfruitBowl = Keep(std::make_unique<tFruitBowl>());
    const std::string json = kj(FfruitBowl, true);
    // Set even when the write failed, so the memo then ends up empty rather than holding an older
    // bowl's JSON.
    FMemo.SetText(json);
    if (json.empty()) {
        FReport = {false, "the fruit bowl could not be written; the log names the error"};
        return;
    }
    FReport = {true, "the fruit bowl's JSON is in the memo, for \"Fruit Read\" to read back"};
}

void TScenarios::Button4Click() {
    const bool haveBowl = FfruitBowl != nullptr;
    tKJOps* ops = kJson->GetOps(FfruitBowl);
    const std::string text = FMemo.Text();
    const auto memoError = CheckMemoJson(text, TJsonTop::Object);
    ops->ap("orange");
    tFruitBowl* fb2 = Keep(std::make_unique<tFruitBowl>());
    // The memo normally holds a fresh bowl's JSON, so values read from it would look the same as
    // this new bowl's defaults. Spoiling them first lets the log show what the read brought back.
    // With the list emptied, listcount counts only apples that were read.
    fb2->fOrange->Fname = "Stolen";
    fb2->fOrange->Fcolor = 0;
    fb2->FApple->Fcolor = 0;
    fb2->FApple->Fname.clear();
    fb2->FMango->Fname.clear();
    fb2->FMango->Fcolor = 0;
    fb2->FappleList->Clear();
    const bool read = !ops->LoadFromJson(fb2, text).empty();
    FLog->Send(Variant("Fb2"), fb2, kNormal);
    const std::string listCount = Progress("listcount", Variant(fb2->FappleList->Count()));
    for (int i = 0; i < fb2->FappleList->Count(); ++i)
        FLog->Send(Variant("Apple"), (*fb2->FappleList)[i], kNormal);
    auto* alist = Keep(std::make_unique<KObjectList<tApple>>());
    const std::string s2 = kj(fb2->FappleList.get(), true);
    FLog->Send("s2", Variant(s2), kNormal);
    const bool readBack = kjtoObject(s2, alist, true);
    const std::string alistCount = Progress("alist.count", Variant(alist->Count()));
    for (int i = 0; i < alist->Count(); ++i) FLog->Send(Variant("Apple"), (*alist)[i], kNormal);
    // A missing bowl outranks a bad memo, whose error is then appended, and a bad memo outranks a
    // failed read. With ten apples read both times the text is "listcount = 10, alist.count = 10".
    if (!haveBowl)
        FReport = {false,
                   "press \"Fruit\" first: \"Fruit Read\" reads back the bowl that \"Fruit\" writes "
                   "into the memo" +
                       (memoError ? "; " + *memoError : std::string())};
    else if (memoError)
        FReport = {false, *memoError};
    else if (!read)
        FReport = ReadFailed("the memo's fruit bowl");
    else if (!readBack)
        FReport = ReadFailed("the apple list");
    else
        FReport = {true, listCount + ", " + alistCount};
}

void TScenarios::Button5Click() {
    // kjtoObject below needs the class known by name; Prepare registers it too, but this scenario
    // does not rely on that.
    RegisterClass(tLogNetCard::StaticClass());
    auto* cards = Keep(std::make_unique<KObjectList<tLogNetCard>>());
    logInfo->GetInfoIf();  // the adapters are known once the device information was collected
    const std::string s = kj(logInfo->GetNetCards(), true);
    FLog->Send("s", Variant(s), kNormal);
    const bool read = kjtoObject(s, cards, true);
    const std::string count = Progress("netcards", Variant(cards->Count()));
    for (int i = 0; i < cards->Count(); ++i) FLog->Send(Variant("acard"), (*cards)[i], kNormal);
    FReport = read ? TScenarioReport{true, count} : ReadFailed("the network card list");
}

std::string TScenarios::Progress(const std::string& title, const Variant& value) {
    FLog->Send(title, value, kNormal);
    return title + " = " + VariantToStr(value, false);
}
