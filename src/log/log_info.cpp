/*
 * Gathers facts about the device, its network cards, its screens and the running program, and
 * offers them as JSON and as "name=value" lines. Collect refreshes the system sources and then
 * writes the object as JSON; the writing calls the published getters, and in live mode each getter
 * computes its value and stores it in its field. In read mode the getters return what the setters
 * stored. FLock guards the fields and results, and must be recursive because the getters take it
 * again while Collect holds it. Collection runs on the main thread, whichever thread asks for it.
 */
#include "log/log_info.h"

#include <nlohmann/json.hpp>

#include "core/format_settings.h"
#include "core/main_thread.h"
#include "core/platform.h"
#include "kjson/kj_ops.h"
#include "log/logger.h"
#include "log/net_utils.h"

namespace {

std::mutex gScreenLock;
TScreenListHook gScreenHook;  // guarded by gScreenLock

// The family of systems this program was built for.
constexpr const char* PlatformFamily() {
#if defined(__ANDROID__)
    return "Android";
#elif defined(__APPLE__) && KJ_APPLE_IOS
    // Tested before the plain __APPLE__ case, which would match here as well and answer MacOS.
    return "iOS";
#elif defined(__APPLE__)
    return "MacOS";
#elif defined(_WIN32)
    return "Windows";
#else
    // Also the answer for any system that none of the tests above recognises.
    return "Linux";
#endif
}

// The first entry of a list, or the list-index failure's message when it is empty.
std::string FirstOrFailure(const std::vector<std::string>& list) {
    try {
        // Index 0 of an empty list is refused with an exception. Turning it into text here keeps
        // one missing address from ending the whole collection: the property shows the message and
        // the other values still follow.
        CheckListIndex(0, static_cast<int>(list.size()));
        return list[0];
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string CommaJoined(const std::vector<std::string>& items) {
    std::string text;
    // The comma depends on the text so far, not on the position: "a", "b" gives "a,b", while an
    // empty first item leaves no comma behind. Items are not quoted.
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

// A card describes its adapter with every fact the system tells; what it cannot tell on this system
// (DHCP, WINS, NetBIOS, dynamic DNS registration) stays empty or false.
void DescribeAdapter(tLogNetCard& card, const TSysAdapter& a) {
    // Every field is assigned, the unknown ones too, because RefillNetCards passes in cards that
    // may have described another adapter before. A field left out here would keep that adapter's
    // value.
    card.FName = a.Name;
    card.FAlias = a.Alias;
    card.FAdapterName = a.Name;
    card.FAddress = a.MAC;
    card.FMaxSpeed = a.SpeedMbps;
    card.FMTU = a.MTU;
    card.FAdminStatus = a.AdminStatus;
    card.FOperStatus = a.OperStatus;
    card.FEnableDHCP = false;
    card.FHaveWINS = false;
    card.FDNSEnabled = false;
    card.FNETBIOSEnabled = false;
    card.FIPv4Enabled = !a.IPv4.empty();
    card.FIPv6Enabled = !a.IPv6.empty();
    // Only the first IPv4 address is shown; front() on an empty list would be undefined, hence the
    // test.
    card.FIPAddress = a.IPv4.empty() ? std::string() : a.IPv4.front();
    card.FIPAddressMask = a.IPv4Mask;
    card.FGateway_IPAddress = a.Gateway;
    card.FGateway_IPAddressMask = a.GatewayMask;
    card.FDHCP_IPAddress.clear();
    card.FDHCP_IPAddressMask.clear();
    card.FPrimaryWINS_IPAddress.clear();
    card.FPrimaryWINS_IPAddressMask.clear();
    card.FSecondaryWINS_IPAddress.clear();
    card.FSecondaryWINS_IPAddressMask.clear();
    card.FDNSServers = CommaJoined(a.DNSServers);
    card.FIPv6Address = a.PreferredIPv6();
    card.FGateway_IPv6 = a.GatewayIPv6;
    card.FDHCP_IPv6.clear();
    card.FPrimaryWINS_IPv6.clear();
    card.FDNSServers_IPv6 = CommaJoined(a.DNSServersIPv6);
    card.FDNSSuffix = a.DNSSuffix;
    card.FIntfIdx = a.Index;
}

// A JSON value as the text of an information line; false for arrays and objects.
bool ScalarText(const nlohmann::ordered_json& v, std::string& text) {
    // Strings are taken with get rather than dump, which would add quotes and escapes. A null
    // becomes empty text and still counts as a scalar, so its line is written as "name=".
    if (v.is_string())
        text = v.get<std::string>();
    else if (v.is_boolean())
        text = v.get<bool>() ? "true" : "false";
    else if (v.is_null())
        text.clear();
    else if (v.is_number())
        text = v.dump();
    else
        return false;
    return true;
}

}  // namespace

void SetScreenListHook(TScreenListHook hook) {
    std::lock_guard guard(gScreenLock);
    gScreenHook = std::move(hook);
}

std::vector<TLogScreen> GetScreenList() {
    TScreenListHook hook;
    {
        std::lock_guard guard(gScreenLock);
        // The hook is copied under the lock and called after it is released, so a slow hook blocks
        // nobody and a hook may itself call SetScreenListHook without a deadlock. With no hook set
        // the list is empty.
        hook = gScreenHook;
    }
    return hook ? hook() : std::vector<TLogScreen>{};
}

K_REFLECT(tLogInfo) {
    unit("libloginfo");
    // These names become the member names of the JSON and so the left side of the information
    // lines; renaming one changes the output for whoever reads it.
    published("DeviceID", &tLogInfo::GetDeviceID, &tLogInfo::SetDeviceID);
    published("DeviceHostName", &tLogInfo::GetDeviceHostName, &tLogInfo::SetDeviceHostName);
    published("DeviceMAC", &tLogInfo::GetDeviceMAC, &tLogInfo::SetDeviceMAC);
    published("DeviceName", &tLogInfo::GetDeviceName, &tLogInfo::SetDeviceName);
    published("DeviceOS", &tLogInfo::GetDeviceOS, &tLogInfo::SetDeviceOS);
    published("DeviceOSVersion", &tLogInfo::GetDeviceOSVersion, &tLogInfo::SetDeviceOSVersion);
    published("DevPlatform", &tLogInfo::GetDevPlatform, &tLogInfo::SetDevPlatform);
    published("DeviceIP", &tLogInfo::GetDeviceIP, &tLogInfo::SetDeviceIP);
    published("DeviceIPs", &tLogInfo::GetDeviceIPs, &tLogInfo::SetDeviceIPs);
    published("DeviceBattery", &tLogInfo::GetDeviceBattery, &tLogInfo::SetDeviceBattery);
    published("DeviceModel", &tLogInfo::GetDeviceModel, &tLogInfo::SetDeviceModel);
    published("DeviceVendor", &tLogInfo::GetDeviceVendor, &tLogInfo::SetDeviceVendor);
    published("DeviceUser", &tLogInfo::GetDeviceUser, &tLogInfo::SetDeviceUser);
    published("AppName", &tLogInfo::GetAppName, &tLogInfo::SetAppName);
    published("AppEXE", &tLogInfo::GetAppEXE, &tLogInfo::SetAppEXE);
    published("AppVer", &tLogInfo::GetAppVer, &tLogInfo::SetAppVer);
    published("DeviceScreenCount", &tLogInfo::GetDeviceScreenCount, &tLogInfo::SetDeviceScreenCount);
    published("DeviceScreenSize", &tLogInfo::GetDeviceScreenSize, &tLogInfo::SetDeviceScreenSize);
    published("DeviceScale", &tLogInfo::GetDeviceScale, &tLogInfo::SetDeviceScale);
    published("DeviceWidth", &tLogInfo::GetDeviceWidth, &tLogInfo::SetDeviceWidth);
    published("DeviceHeight", &tLogInfo::GetDeviceHeight, &tLogInfo::SetDeviceHeight);
    published("NetCards", &tLogInfo::GetNetCards, &tLogInfo::SetNetCards);
}

// Creates the card list but no system sources. The getters and Collect therefore test each source
// before using it.
tLogInfo::tLogInfo() : FNetCards(std::make_unique<KObjectList<tLogNetCard>>()) {}

tLogInfo::tLogInfo(TLiveMode)
    : ReadMode(false),
      SysNetwork(std::make_unique<TSysNetwork>()),
      SysOS(std::make_unique<TSysOS>()),
      SysBios(std::make_unique<TSysBios>()),
      FNetCards(std::make_unique<KObjectList<tLogNetCard>>()) {}

tLogInfo::~tLogInfo() = default;

void tLogInfo::AfterConstruction() {
    if (ReadMode) tACH::trak(this)->Send(Variant("Loginfo created in read mode"), kNormal);
}

// Builds a live object but collects nothing yet; that starts with GetInfo or GetInfoIf.
std::unique_ptr<tLogInfo> tLogInfo::createAndGet() {
    // Readers of the card list find the class by name.
    RegisterClass(tLogNetCard::StaticClass());
    return std::make_unique<tLogInfo>(TLiveMode{});
}

std::unique_ptr<tLogInfo> tLogInfo::create() {
    RegisterClass(tLogNetCard::StaticClass());
    return KNew<tLogInfo>();
}

// ---- collection ----

bool tLogInfo::OnMainThread(const std::function<void()>& step) {
    // A caller already on the main thread runs the step directly, since handing it over would mean
    // waiting for itself. Other threads wait for at most HandOverWait. GetInfo and GetInfoIf drop
    // the result, so their callers look at GotInfo and GetParseError instead.
    TMainThreadDispatcher& dispatcher = TMainThreadDispatcher::Instance();
    if (dispatcher.IsMainThread()) {
        step();
        return true;
    }
    return dispatcher.Synchronize(step, HandOverWait);
}

// Collects anew on every call, unlike GetInfoIf, which stops once a collection has succeeded.
void tLogInfo::GetInfo() {
    OnMainThread([this] { Collect(); });
}

void tLogInfo::GetInfoIf() {
    // GotInfo has released FLock again before the hand-over starts. Waiting with the lock held
    // would block the main thread, where Collect needs the same lock.
    if (GotInfo()) return;
    OnMainThread([this] {
        std::lock_guard guard(FLock);
        // Checked again under the lock: two threads may both have seen false above, and the second
        // then finds the first one's result and does not collect twice. After a failed first
        // attempt the flag is still false, so the next call tries again.
        if (!gotinfo) Collect();
    });
}

void tLogInfo::Collect() {
    // Held for the whole collection, so other threads see the results from before it or after it,
    // not a mixture.
    std::lock_guard guard(FLock);
    // Counts attempts, including those that end in an exception.
    ++FCollectCount;
    ParseError.clear();
    try {
        // The sources are refreshed before the JSON is written because the getters read their
        // values from them. In read mode there are none, and the stored fields are written as they
        // are.
        if (SysBios) SysBios->Refresh();
        if (SysNetwork) SysNetwork->Refresh();
        if (SysOS) SysOS->Refresh();
        // Writing reads every published property, so in live mode every value is computed and
        // stored now.
        json = kj(this, true);
        if (!SL) SL = std::make_unique<TStringList>();
        SL->Clear();
        const auto doc = nlohmann::ordered_json::parse(json);
        if (!doc.is_object()) throw std::runtime_error("The device information is not a JSON object");
        for (const auto& [name, value] : doc.items()) {
            std::string text;
            // Lists and objects (the card list) have no text of their own: left out of the lines.
            if (!ScalarText(value, text)) continue;
            std::string line = name + "=" + text;
            // A line break inside a value would start a line of its own in the information text.
            for (char& c : line)
                if (c == '\r' || c == '\n') c = ' ';
            // Quotes are removed from the whole line. Together with the step above, a value of
            // "a", CR, LF, "b" comes out as a, two spaces, b.
            std::erase(line, '"');
            SL->Add(line);
        }
        gotinfo = true;
    } catch (const std::exception& e) {
        // What was stored before the exception stays: json may already be new while the lines are
        // empty or incomplete, and gotinfo keeps its earlier value. A true GotInfo can therefore
        // go with a ParseError that is not empty.
        ParseError = e.what();
    }
}

// ---- results ----

std::string tLogInfo::SLText(const std::string& lineBreak) const {
    std::lock_guard guard(FLock);
    std::string text;
    if (!SL) return text;
    // The line break follows each line, the last one too. Before the first collection there is no
    // list and the text is empty.
    for (int i = 0; i < SL->Count(); ++i) text += (*SL)[i] + lineBreak;
    return text;
}

std::string tLogInfo::Json() const {
    std::lock_guard guard(FLock);
    return json;
}

bool tLogInfo::GotInfo() const {
    std::lock_guard guard(FLock);
    return gotinfo;
}

std::string tLogInfo::GetParseError() const {
    std::lock_guard guard(FLock);
    return ParseError;
}

int tLogInfo::CollectCount() const {
    std::lock_guard guard(FLock);
    return FCollectCount;
}

TLogScreen tLogInfo::GetPrimaryDisplay() const {
    // The zeros are the answer when no screen is marked primary, which makes DeviceScreenSize
    // "0x0". If several are marked, the last one wins.
    TLogScreen primary{0, 0, 0, false};
    for (const TLogScreen& s : GetScreenList())
        if (s.Primary) primary = s;
    return primary;
}

std::unique_ptr<TStringList> tLogInfo::IPsAsList() const {
    auto list = std::make_unique<TStringList>();
    try {
        std::lock_guard guard(FLock);
        // Without a network source, as in read mode, the list is empty; a stored DeviceIPs is not
        // consulted.
        if (SysNetwork)
            for (const std::string& ip : SysNetwork->IPAddresses) list->Add(ip);
    } catch (const std::exception&) {
        // the list as far as it was filled
    }
    return list;
}

// ---- properties ----

// In live mode: field := the value computed now; in read mode the stored field.
#define K_LIVE_TEXT(Name, expr)               \
    std::string tLogInfo::Get##Name() const { \
        std::lock_guard guard(FLock);         \
        if (!ReadMode) F##Name = (expr);      \
        return F##Name;                       \
    }

// Where a source may be absent, the expression falls back to the field itself, so the assignment
// changes nothing. AppEXE takes what follows the last slash: "/opt/app/demo" has it at 8, and
// substr(9) gives "demo"; without a slash, npos + 1 wraps to 0 and the whole path is kept.
K_LIVE_TEXT(DeviceID, std::string())
K_LIVE_TEXT(DeviceHostName, tnw::GetHostName())
K_LIVE_TEXT(DeviceMAC, SysNetwork ? FirstOrFailure(SysNetwork->MACAddresses) : FDeviceMAC)
K_LIVE_TEXT(DeviceName, TOSDevice::GetDeviceName())
K_LIVE_TEXT(DeviceOS, std::string(PlatformFamily()))
K_LIVE_TEXT(DeviceOSVersion,
            SysOS ? SysOS->Name + " - " + SysOS->Edition + " - " + SysOS->Version : FDeviceOSVersion)
K_LIVE_TEXT(DevPlatform, std::string("VCL"))
K_LIVE_TEXT(DeviceIP, SysNetwork ? FirstOrFailure(SysNetwork->IPAddresses) : FDeviceIP)
K_LIVE_TEXT(DeviceIPs, IPsAsList()->CommaText())
K_LIVE_TEXT(DeviceBattery, std::string())
K_LIVE_TEXT(DeviceModel, SysBios ? SysBios->SystemModel + " - " + SysBios->MainboardModel : FDeviceModel)
K_LIVE_TEXT(DeviceVendor, SysBios ? SysBios->SystemManufacturer : FDeviceVendor)
K_LIVE_TEXT(DeviceUser, SysNetwork ? SysNetwork->LoggedOnUser : FDeviceUser)
K_LIVE_TEXT(AppName, GetExeName())
K_LIVE_TEXT(AppEXE, GetExePath().substr(GetExePath().find_last_of('/') + 1))
K_LIVE_TEXT(AppVer, TOSDevice::GetPackageBuild() + " - " + TOSDevice::GetPackageVersion())
K_LIVE_TEXT(DeviceScreenSize,
            FloatToStr(GetPrimaryDisplay().Width) + "x" + FloatToStr(GetPrimaryDisplay().Height))
K_LIVE_TEXT(DeviceScale, FloatToStr(GetPrimaryDisplay().Scale))
#undef K_LIVE_TEXT

int32_t tLogInfo::GetDeviceScreenCount() const {
    std::lock_guard guard(FLock);
    if (!ReadMode) FDeviceScreenCount = static_cast<int32_t>(GetScreenList().size());
    return FDeviceScreenCount;
}
// Lasts only in read mode; in live mode the next read of the property computes the count again and
// overwrites this. The width and height setters behave the same way.
void tLogInfo::SetDeviceScreenCount(int32_t v) {
    std::lock_guard guard(FLock);
    FDeviceScreenCount = v;
}
int32_t tLogInfo::GetDeviceWidth() const {
    std::lock_guard guard(FLock);
    // The cast cuts off a fraction: a width of 1366.7 gives 1366.
    if (!ReadMode) FDeviceWidth = static_cast<int32_t>(GetPrimaryDisplay().Width);
    return FDeviceWidth;
}
void tLogInfo::SetDeviceWidth(int32_t v) {
    std::lock_guard guard(FLock);
    FDeviceWidth = v;
}
int32_t tLogInfo::GetDeviceHeight() const {
    std::lock_guard guard(FLock);
    if (!ReadMode) FDeviceHeight = static_cast<int32_t>(GetPrimaryDisplay().Height);
    return FDeviceHeight;
}
void tLogInfo::SetDeviceHeight(int32_t v) {
    std::lock_guard guard(FLock);
    FDeviceHeight = v;
}

// The list stays owned by this object. In live mode each read rewrites the cards and may drop some
// from the end, so a pointer to a card should not be kept across reads.
KObjectList<tLogNetCard>* tLogInfo::GetNetCards() const {
    std::lock_guard guard(FLock);
    if (!ReadMode) RefillNetCards();
    return FNetCards.get();
}

void tLogInfo::SetNetCards(std::unique_ptr<KObjectList<tLogNetCard>> v) {
    std::lock_guard guard(FLock);
    // Happens when a caller hands back the pointer it got from GetNetCards. Without the release, v
    // would delete the list that FNetCards still holds.
    if (v.get() == FNetCards.get()) {
        v.release();  // already ours
        return;
    }
    if (v) {
        FNetCards = std::move(v);
    } else {
        // A null argument empties the list instead of replacing it, which keeps FNetCards
        // non-null; GetNetCards and RefillNetCards dereference or return it without a test.
        FNetCards->Clear();
    }
}

void tLogInfo::RefillNetCards() const {
    // The list and the cards that stay are the same objects as before: records that the registry
    // or anyone else keeps for them remain valid.
    KObjectList<tLogNetCard>& cards = *FNetCards;
    // Called with FLock held. Without a network source there are no adapters, and the loop below
    // removes every card.
    const std::vector<TSysAdapter> adapters = SysNetwork ? SysNetwork->Adapters : std::vector<TSysAdapter>{};
    const int n = static_cast<int>(adapters.size());
    while (cards.Count() > n) cards.Delete(cards.Count() - 1);
    for (int i = 0; i < n; ++i) {
        // Cards are matched to adapters by position. With 3 cards and 2 adapters the third card is
        // removed and two are rewritten; with 2 cards and 4 adapters two are rewritten and two
        // added. A card may thus describe a different adapter after a refresh.
        tLogNetCard* card = i < cards.Count() ? cards[i] : cards.Add(KNew<tLogNetCard>());
        DescribeAdapter(*card, adapters[static_cast<size_t>(i)]);
    }
}
