// The device and application information collector: which device, operating system, user and
// program a log stream comes from, as published properties (so the object can be written as JSON
// and read back), as the JSON text that NewInfo sends, and as the lines of a name, "=" and a value
// that the logger appends to its information text.
//
//     std::unique_ptr<tLogInfo> info = tLogInfo::createAndGet();  // live mode, nothing collected yet
//     info->GetInfoIf();                                           // collects once
//     std::string text = info->SLText();                           // "DeviceHostName=box\r\n..."
//
//     std::unique_ptr<tLogInfo> copy = tLogInfo::create();         // read mode
//     kjtoObject(info->Json(), copy.get(), true);                  // reads return what was stored
//
// In live mode each read of a property computes its value from the system-information components
// and stores it; in read mode (ReadMode) each read returns the stored value. Writes always store.
// Collections run on the main thread: called on another thread, GetInfo and GetInfoIf hand the
// collection to the main-thread dispatcher and wait a bounded time; when it cannot start in time,
// what the last collection gathered stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/generic_lists.h"
#include "core/string_list.h"
#include "log/log_net_card.h"
#include "log/os_device.h"

// One display as the application reports it (sizes in device-independent pixels).
struct TLogScreen {
    double Width = 0;
    double Height = 0;
    double Scale = 1;
    bool Primary = false;
};
// The display list. The library knows no displays of its own: the application installs this hook
// (with a GUI, from its screens); without one there are none. Set it before logging starts.
using TScreenListHook = std::function<std::vector<TLogScreen>()>;
void SetScreenListHook(TScreenListHook hook);
std::vector<TLogScreen> GetScreenList();

class tLogInfo : public TObject {
    K_CLASS(tLogInfo, TObject)
  public:
    struct TLiveMode {};
    // A read-mode object with an empty card list (what readers of the JSON text create). Made with
    // KNew or by the class record, it reports "Loginfo created in read mode".
    tLogInfo();
    // A live-mode collector with its three system-information components.
    explicit tLogInfo(TLiveMode);
    ~tLogInfo() override;
    void AfterConstruction() override;

    static std::unique_ptr<tLogInfo> createAndGet();
    static std::unique_ptr<tLogInfo> create();

    // Collects now. Never raises: a failure is kept in ParseError (and gotinfo stays as it was).
    void GetInfo();
    // Collects when no collection has completed.
    void GetInfoIf();
    // The display flagged primary (the last one when several are); all sizes 0 when none is.
    TLogScreen GetPrimaryDisplay() const;
    // The network component's IP addresses; failures leave the list as far as it was filled.
    std::unique_ptr<TStringList> IPsAsList() const;
    // The card list, owned by this object. In live mode each call refills the same list in place
    // (one card per adapter, with every fact the network component has of it: names, hardware and
    // IP addresses, masks, gateways, speed, MTU, states, resolver; existing cards are kept and
    // described anew), so the list and its cards stay valid for whoever holds them.
    KObjectList<tLogNetCard>* GetNetCards() const;

    // The lines of the last collection, each followed by lineBreak.
    std::string SLText(const std::string& lineBreak = "\r\n") const;
    std::string Json() const;
    bool GotInfo() const;
    std::string GetParseError() const;
    // Collections started so far.
    int CollectCount() const;

    // Guards the collection's results below for callers on several threads.
    std::recursive_mutex& Lock() const { return FLock; }
    bool gotinfo = false;
    std::string json;
    std::unique_ptr<TStringList> SL;
    std::string ParseError;
    bool ReadMode = true;
    // The system-information components (live mode only; null in read mode). They may be replaced
    // by derived components that supply other facts.
    std::unique_ptr<TSysNetwork> SysNetwork;
    std::unique_ptr<TSysOS> SysOS;
    std::unique_ptr<TSysBios> SysBios;

    // How long a collection asked for on another thread waits for the main thread to take it.
    static constexpr std::chrono::milliseconds HandOverWait{2000};

    // ---- published properties ----
#define K_LOGINFO_TEXT(Name)               \
    std::string Get##Name() const;         \
    void Set##Name(const std::string& v) { \
        std::lock_guard guard(FLock);      \
        F##Name = v;                       \
    }
    K_LOGINFO_TEXT(DeviceID)
    K_LOGINFO_TEXT(DeviceHostName)
    K_LOGINFO_TEXT(DeviceMAC)
    K_LOGINFO_TEXT(DeviceName)
    K_LOGINFO_TEXT(DeviceOS)
    K_LOGINFO_TEXT(DeviceOSVersion)
    K_LOGINFO_TEXT(DevPlatform)
    K_LOGINFO_TEXT(DeviceIP)
    K_LOGINFO_TEXT(DeviceIPs)
    K_LOGINFO_TEXT(DeviceBattery)
    K_LOGINFO_TEXT(DeviceModel)
    K_LOGINFO_TEXT(DeviceVendor)
    K_LOGINFO_TEXT(DeviceUser)
    K_LOGINFO_TEXT(AppName)
    K_LOGINFO_TEXT(AppEXE)
    K_LOGINFO_TEXT(AppVer)
    K_LOGINFO_TEXT(DeviceScreenSize)
    K_LOGINFO_TEXT(DeviceScale)
#undef K_LOGINFO_TEXT
    int32_t GetDeviceScreenCount() const;
    void SetDeviceScreenCount(int32_t v);
    int32_t GetDeviceWidth() const;
    void SetDeviceWidth(int32_t v);
    int32_t GetDeviceHeight() const;
    void SetDeviceHeight(int32_t v);
    // Takes the list over (readers hand over the list they built); null empties the card list.
    void SetNetCards(std::unique_ptr<KObjectList<tLogNetCard>> v);

  private:
    void Collect();
    // Runs step here on the main thread, else hands it to the main thread; false when it did not
    // start within HandOverWait.
    static bool OnMainThread(const std::function<void()>& step);
    void RefillNetCards() const;

    mutable std::recursive_mutex FLock;
    int FCollectCount = 0;
    mutable std::string FDeviceID, FDeviceHostName, FDeviceMAC, FDeviceName, FDeviceOS, FDeviceOSVersion,
        FDevPlatform, FDeviceIP, FDeviceIPs, FDeviceBattery, FDeviceModel, FDeviceVendor, FDeviceUser,
        FAppName, FAppEXE, FAppVer, FDeviceScreenSize, FDeviceScale;
    mutable int32_t FDeviceScreenCount = 0, FDeviceWidth = 0, FDeviceHeight = 0;
    std::unique_ptr<KObjectList<tLogNetCard>> FNetCards;
};
