#include "app/scenarios.h"

#include "kjson/kj_globals.h"
#include "kjson/kj_ops.h"
#include "log/log_info.h"
#include "log/log_net_card.h"
#include "log/logger_module.h"

void TScenarios::Prepare() {
    RegisterClasses<tApple, tSimples, tLogNetCard>();
    kjGlobals->setlog(true);
}

void TScenarios::Button1Click() {
    tkNotionDB* local = Keep(KNew<tkNotionDB>());
    tkNotionDBProperty* p = local->AddProperty();
    p->Fname = "hello1";
    p->Fid = "id1";
    p->Fxtype = "Stupid_notion";
    p = local->AddProperty();
    p->Fname = "hello2";
    p->Fid = "id2";
    p->Fxtype = "Stupidme";
}

void TScenarios::Button2Click() {
    Fdb = Keep(KNew<tkNotionDB>());
    tKJOps* ops = kJson->GetOps(Fdb);
    // Notion's JSON names no classes: the elements are made from the list's item class.
    ops->FNoClassType = true;
    const std::string text = FMemo.Text();
    FLog->Send("Json before min", Variant(text), kNormal);
    const std::string minified = JsonMinify(text);
    FLog->Send("Json", Variant(minified), kNormal);
    ops->LoadFromJson(Fdb->Fproperties.get(), minified);
    FLog->Send(Variant("NotionDB"), Fdb->Fproperties.get(), kNormal);
    FLog->Send("NotionDB COunt", Variant(Fdb->Fproperties->Count()), kNormal);
    for (int i = 0; i < Fdb->Fproperties->Count(); ++i) {
        tkNotionDBProperty* p = (*Fdb->Fproperties)[i];
        FLog->Send(Variant("Prop"), p, kNormal);
        const auto& options = *p->Fmulti_select->Foptions;
        for (int j = 0; j < options.Count(); ++j) FLog->Send(Variant("    Option"), options[j], kNormal);
    }
}

void TScenarios::Button3Click() {
    FfruitBowl = Keep(std::make_unique<tFruitBowl>());
    FMemo.SetText(kj(FfruitBowl, true));
}

void TScenarios::Button4Click() {
    tKJOps* ops = kJson->GetOps(FfruitBowl);
    const std::string text = FMemo.Text();
    ops->ap("orange");
    tFruitBowl* fb2 = Keep(std::make_unique<tFruitBowl>());
    fb2->fOrange->Fname = "Stolen";
    fb2->fOrange->Fcolor = 0;
    fb2->FApple->Fcolor = 0;
    fb2->FApple->Fname.clear();
    fb2->FMango->Fname.clear();
    fb2->FMango->Fcolor = 0;
    fb2->FappleList->Clear();
    ops->LoadFromJson(fb2, text);
    FLog->Send(Variant("Fb2"), fb2, kNormal);
    FLog->Send("listcount", Variant(fb2->FappleList->Count()), kNormal);
    for (int i = 0; i < fb2->FappleList->Count(); ++i)
        FLog->Send(Variant("Apple"), (*fb2->FappleList)[i], kNormal);
    auto* alist = Keep(std::make_unique<KObjectList<tApple>>());
    const std::string s2 = kj(fb2->FappleList.get(), true);
    FLog->Send("s2", Variant(s2), kNormal);
    kjtoObject(s2, alist, true);
    FLog->Send("alist.count", Variant(alist->Count()), kNormal);
    for (int i = 0; i < alist->Count(); ++i) FLog->Send(Variant("Apple"), (*alist)[i], kNormal);
}

void TScenarios::Button5Click() {
    RegisterClass(tLogNetCard::StaticClass());
    auto* cards = Keep(std::make_unique<KObjectList<tLogNetCard>>());
    logInfo->GetInfoIf();  // the adapters are known once the device information was collected
    const std::string s = kj(logInfo->GetNetCards(), true);
    FLog->Send("s", Variant(s), kNormal);
    kjtoObject(s, cards, true);
    FLog->Send("netcards", Variant(cards->Count()), kNormal);
    for (int i = 0; i < cards->Count(); ++i) FLog->Send(Variant("acard"), (*cards)[i], kNormal);
}
