/*
 * Drives the collection of device information with fake network, OS and BIOS components, so that
 * its lines, JSON and card list have known values. The fixture moves the fakes into a tLogInfo and
 * keeps raw pointers to them, so a case can change an answer before it asks for a collection.
 * Cases then check the collected text, what a failure leaves behind and which thread does the
 * work, once through a connected broker peer. Further cases read the JSON back into a second
 * object, and the last two check the device id and the Apple model names without the fixture.
 */
#include "log/log_info.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "broker_peer.h"
#include "core/main_thread.h"
#include "kjson/kj_ops.h"
#include "log/apple_models.h"
#include "log/logger_module.h"
#include "transport/cloud_log.h"
#include "transport/zlib_stream.h"

namespace {

// ---- facts given by the test ----

struct TRefreshes {
    // These results live outside the fake network, which the information object owns: the broker
    // case reads them after putting the original component back, and that destroys the fake.
    std::atomic<int> count{0};
    std::atomic<bool> fail{false};
    std::thread::id lastThread;
};

class FakeNetwork : public TSysNetwork {
  public:
    explicit FakeNetwork(TRefreshes& r) : r_(r) {}
    void Refresh() override {
        // Counted and stamped before the possible throw, so a failed refresh is counted like a
        // successful one.
        ++r_.count;
        r_.lastThread = std::this_thread::get_id();
        if (r_.fail) throw std::runtime_error("network component failed");
        // The inherited fields are filled from the fake's own lists at each refresh, so a change a
        // case makes to those lists shows up at the next collection and not before.
        Adapters = adapters;
        MACAddresses = macs;
        IPAddresses = ips;
        LoggedOnUser = "alice";
    }
    std::vector<TSysAdapter> adapters{{"eth0", 2}, {"wlan0", 3}};
    std::vector<std::string> macs{"aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:02"};
    std::vector<std::string> ips{"10.0.0.5", "192.168.1.7"};

  private:
    TRefreshes& r_;
};

class FakeOS : public TSysOS {
  public:
    void Refresh() override {
        // The three parts come back joined in DeviceOSVersion, as "Debian - Server - 12".
        Name = name;
        Edition = "Server";
        Version = "12";
    }
    std::string name = "Debian";
};

class FakeBios : public TSysBios {
  public:
    void Refresh() override {
        SystemModel = "Model X";
        MainboardModel = "Board Y";
        SystemManufacturer = vendor;
    }
    std::string vendor = "Acme";
};

class LogInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's thread becomes the main thread before anything is collected. Cases that call
        // GetInfo here read the result at once, without serving the dispatcher.
        TMainThreadDispatcher::Instance().SetMainThread();
        info_ = tLogInfo::createAndGet();
        auto net = std::make_unique<FakeNetwork>(refreshes_);
        // The raw pointer is taken before the move and stays valid as long as info_ keeps the
        // component.
        net_ = net.get();
        info_->SysNetwork = std::move(net);
        auto os = std::make_unique<FakeOS>();
        os_ = os.get();
        info_->SysOS = std::move(os);
        auto bios = std::make_unique<FakeBios>();
        bios_ = bios.get();
        info_->SysBios = std::move(bios);
        // Only the second screen is flagged primary, so its values are the expected ones. Its
        // width of 1920.5 tells the size text, which keeps the fraction, from DeviceWidth, which
        // drops it.
        SetScreenListHook([] {
            return std::vector<TLogScreen>{{1280, 1024, 1, false}, {1920.5, 1080, 1.5, true}};
        });
    }
    // The hook is set through a free function and would outlast the fixture, so it is cleared for
    // the cases that follow.
    void TearDown() override { SetScreenListHook(nullptr); }

    std::vector<std::string> Lines() const {
        return info_->SL ? info_->SL->ToVector() : std::vector<std::string>{};
    }
    // Goes straight through SL, so a collection has to come first.
    std::string Value(const std::string& name) const { return info_->SL->Values(name); }

    TRefreshes refreshes_;
    std::unique_ptr<tLogInfo> info_;
    FakeNetwork* net_ = nullptr;
    FakeOS* os_ = nullptr;
    FakeBios* bios_ = nullptr;
};

// ---- collection ----

TEST_F(LogInfoTest, NothingIsCollectedBeforeAsked) {
    EXPECT_FALSE(info_->ReadMode);
    EXPECT_FALSE(info_->GotInfo());
    EXPECT_EQ(info_->SLText(), "");
    EXPECT_EQ(refreshes_.count, 0);
}

TEST_F(LogInfoTest, LinesCarryEveryScalarPropertyInNameOrder) {
    info_->GetInfo();
    EXPECT_TRUE(info_->GotInfo());
    EXPECT_EQ(info_->GetParseError(), "");
    // The order ignores case: "DeviceWidth" comes before "DevPlatform" because i sorts before p,
    // whereas a comparison by character code would put the capital P first.
    const std::vector<std::string> names = {
        "AppEXE",           "AppName",         "AppVer",       "DeviceBattery",
        "DeviceHeight",     "DeviceHostName",  "DeviceID",     "DeviceIP",
        "DeviceIPs",        "DeviceMAC",       "DeviceModel",  "DeviceName",
        "DeviceOS",         "DeviceOSVersion", "DeviceScale",  "DeviceScreenCount",
        "DeviceScreenSize", "DeviceUser",      "DeviceVendor", "DeviceWidth",
        "DevPlatform"};
    std::vector<std::string> seen;
    for (int i = 0; i < info_->SL->Count(); ++i) seen.push_back(info_->SL->Names(i));
    EXPECT_EQ(seen, names);  // the card list (an array) has no line, and the collection finished

    // DeviceMAC and DeviceIP are the first entries of the fake lists, while DeviceIPs joins all
    // addresses with a comma.
    const struct {
        const char* name;
        const char* value;
    } facts[] = {
        {"DeviceID", ""},
        {"DeviceMAC", "aa:bb:cc:dd:ee:01"},
        {"DeviceOS", "Linux"},
        {"DeviceOSVersion", "Debian - Server - 12"},
        {"DevPlatform", "VCL"},
        {"DeviceIP", "10.0.0.5"},
        {"DeviceIPs", "10.0.0.5,192.168.1.7"},
        {"DeviceBattery", ""},
        {"DeviceModel", "Model X - Board Y"},
        {"DeviceVendor", "Acme"},
        {"DeviceUser", "alice"},
        {"DeviceScreenCount", "2"},
        {"DeviceScreenSize", "1920.5x1080"},  // the primary display
        {"DeviceScale", "1.5"},
        {"DeviceWidth", "1920"},
        {"DeviceHeight", "1080"},
    };
    for (const auto& f : facts) EXPECT_EQ(Value(f.name), f.value) << f.name;
    // Both depend on the machine running the test, so they are compared with each other instead of
    // a fixed text.
    EXPECT_EQ(Value("DeviceHostName"), Value("DeviceName"));
    EXPECT_FALSE(Value("AppName").empty());

    // Each line ends with CR LF in the information text.
    const std::string text = info_->SLText();
    EXPECT_EQ(text.substr(0, 7), "AppEXE=");
    // The expected ending is 17 characters long: 11 for the name, 1 for the equals sign, 3 for the
    // value and 2 for CR LF.
    EXPECT_EQ(text.substr(text.size() - 17), "DevPlatform=VCL\r\n");
    // The JSON text holds the cards too, named after the adapters.
    EXPECT_NE(info_->Json().find(R"("NetCards":[{)"), std::string::npos);
    EXPECT_NE(info_->Json().find(R"("Name":"wlan0")"), std::string::npos);
}

TEST_F(LogInfoTest, ValuesCannotBreakOrQuoteLines) {
    // Each CR and each LF turns into one space, so CR LF leaves two. Kept as they are, they would
    // split the value and make "X=1" a line of its own, which the count of 21 and the search for X
    // rule out.
    os_->name = "Deb\r\nian\nX=1";
    bios_->vendor = R"(Acme "Best")";
    info_->GetInfo();
    EXPECT_EQ(Value("DeviceOSVersion"), "Deb  ian X=1 - Server - 12");
    EXPECT_EQ(Value("DeviceVendor"), "Acme Best");
    EXPECT_EQ(info_->SL->Count(), 21);
    EXPECT_EQ(info_->SL->IndexOfName("X"), -1);
}

TEST_F(LogInfoTest, EmptyAddressListsGiveTheFailureMessage) {
    // With no first entry to read, the error's message becomes the value of that one property, and
    // the collection still completes.
    net_->macs.clear();
    net_->ips.clear();
    info_->GetInfo();
    EXPECT_TRUE(info_->GotInfo());
    EXPECT_EQ(Value("DeviceMAC"), "List index out of bounds (0)");
    EXPECT_EQ(Value("DeviceIP"), "List index out of bounds (0)");
    EXPECT_EQ(Value("DeviceIPs"), "");
    EXPECT_EQ(info_->IPsAsList()->Count(), 0);
}

TEST_F(LogInfoTest, NoDisplaysGiveZeroSizes) {
    SetScreenListHook(nullptr);
    info_->GetInfo();
    EXPECT_EQ(Value("DeviceScreenCount"), "0");
    EXPECT_EQ(Value("DeviceScreenSize"), "0x0");
    EXPECT_EQ(Value("DeviceScale"), "0");
    EXPECT_EQ(Value("DeviceWidth"), "0");

    // Displays but none flagged primary: the sizes are 0 too; several flagged: the last one.
    SetScreenListHook([] { return std::vector<TLogScreen>{{800, 600, 1, false}}; });
    EXPECT_EQ(info_->GetPrimaryDisplay().Width, 0);
    SetScreenListHook([] {
        // The second screen wins over the first because it is flagged later; the unflagged third
        // does not replace it. No collection is needed, as GetPrimaryDisplay asks the hook at the
        // time of the call.
        return std::vector<TLogScreen>{{800, 600, 1, true}, {1024, 768, 2, true}, {640, 480, 1, false}};
    });
    EXPECT_EQ(info_->GetPrimaryDisplay().Width, 1024);
    EXPECT_EQ(info_->GetDeviceScreenCount(), 3);
}

TEST_F(LogInfoTest, GetInfoIfCollectsOnceAfterSuccess) {
    info_->GetInfoIf();
    info_->GetInfoIf();
    EXPECT_EQ(refreshes_.count, 1);
    EXPECT_EQ(info_->CollectCount(), 1);
    info_->GetInfo();  // always collects
    EXPECT_EQ(refreshes_.count, 2);
}

TEST_F(LogInfoTest, FailedCollectionIsKeptAndRetried) {
    refreshes_.fail = true;
    info_->GetInfoIf();
    EXPECT_FALSE(info_->GotInfo());
    EXPECT_EQ(info_->GetParseError(), "network component failed");
    // A failure leaves GotInfo false, so the conditional call tries again and the count reaches 2.
    info_->GetInfoIf();
    EXPECT_EQ(refreshes_.count, 2);

    refreshes_.fail = false;
    info_->GetInfoIf();
    EXPECT_TRUE(info_->GotInfo());
    EXPECT_EQ(info_->GetParseError(), "");
    // A later failure keeps gotinfo.
    refreshes_.fail = true;
    // GetInfoIf would skip the work here because a collection has already succeeded, so the later
    // failure is provoked with GetInfo.
    info_->GetInfo();
    EXPECT_TRUE(info_->GotInfo());
    EXPECT_EQ(info_->GetParseError(), "network component failed");
}

TEST_F(LogInfoTest, CollectionAskedOnAnotherThreadRunsOnTheMainThread) {
    auto worker = std::async(std::launch::async, [this] {
        info_->GetInfoIf();
        return info_->SLText();
    });
    // The worker waits for its collection to run on this thread, so this thread has to keep
    // serving the dispatcher. Blocking on the future straight away would leave both waiting for
    // each other.
    while (worker.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        TMainThreadDispatcher::Instance().ProcessPending();
    EXPECT_NE(worker.get().find("DeviceUser=alice\r\n"), std::string::npos);
    EXPECT_EQ(refreshes_.lastThread, std::this_thread::get_id());
}

// The broker's "init" command arrives on the transport's thread; the collection it needs runs on
// the main thread (here the test's, which serves the dispatcher while it waits for messages).
TEST(LogInfoOnBroker, InitCommandCollectsOnTheMainThread) {
    TMainThreadDispatcher::Instance().SetMainThread();
    StartLoggingClient();
    CloudLog::Disconnect();
    TBrokerPeer peer;
    auto logger = std::make_unique<tLogTest>(true);
    logger->SetInfoStr("info text");
    logger->Init("127.0.0.1", "test", peer.Port());
    auto connected = peer.WaitForText("connected");
    ASSERT_TRUE(connected);

    tLogInfo* info = logInfo.get();
    TRefreshes refreshes;
    std::unique_ptr<TSysNetwork> saved;
    {
        // The component is exchanged under the object's lock because collections can be asked for
        // from other threads. Clearing gotinfo makes the "init" command collect again even if
        // start-up already did.
        std::lock_guard guard(info->Lock());
        saved = std::move(info->SysNetwork);
        info->SysNetwork = std::make_unique<FakeNetwork>(refreshes);
        info->gotinfo = false;
    }
    // An empty custom text makes the logger compute its information text. This has to precede the
    // request, or "info text" would be sent again.
    logger->SetInfoStr("");
    peer.Request(connected->Identity, QR9CMD, ZCompress("init"));
    auto text = peer.WaitFor([](const TPeerRecord& r) { return r.Text().rfind("!n=", 0) == 0; });
    {
        std::lock_guard guard(info->Lock());
        // Put back before the assertions: a failing ASSERT returns early and would leave the
        // process-wide object with a fake that refers to the local refreshes.
        info->SysNetwork = std::move(saved);
    }
    logger->disConnect();
    ASSERT_TRUE(text);
    // The leading CR LF pins the property to the start of a line.
    EXPECT_NE(text->Text().find("\r\nDeviceUser=alice\r\n"), std::string::npos);
    EXPECT_EQ(text->Text().find("NetCards"), std::string::npos);
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_EQ(refreshes.lastThread, std::this_thread::get_id());
}

// ---- the card list ----

TEST_F(LogInfoTest, CardListIsRefilledInPlace) {
    KObjectList<tLogNetCard>* cards = info_->GetNetCards();
    EXPECT_EQ(cards->Count(), 0);  // no adapters known before a refresh
    info_->GetInfo();
    ASSERT_EQ(cards->Count(), 2);
    tLogNetCard* first = (*cards)[0];
    EXPECT_EQ(first->FName, "eth0");
    EXPECT_EQ((*cards)[1]->FName, "wlan0");
    EXPECT_EQ(first->FIntfIdx, 2);  // the fake adapters tell their name and index alone
    EXPECT_EQ(first->FMTU, 0);

    // The registry's record for the list stays valid across collections.
    const std::string before = kj(info_->GetNetCards(), true);
    net_->adapters = {{"eth1", 4}};
    info_->GetInfo();
    EXPECT_EQ(info_->GetNetCards(), cards);
    ASSERT_EQ(cards->Count(), 1);
    // The same card object is refilled for the new adapter, so pointers to the list and to its
    // first card survive a collection; the surplus second card is gone.
    EXPECT_EQ((*cards)[0], first);
    EXPECT_EQ(first->FName, "eth1");
    const std::string after = kj(info_->GetNetCards(), true);
    EXPECT_NE(after, before);
    EXPECT_NE(after.find(R"("Name":"eth1")"), std::string::npos);

    // The list's JSON reads back into a list of cards of its own.
    RegisterClass(tLogNetCard::StaticClass());
    KObjectList<tLogNetCard> copy;
    EXPECT_TRUE(kjtoObject(after, &copy, true));
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy[0]->FName, "eth1");
}

// ---- read mode ----

TEST_F(LogInfoTest, WrittenInfoReadsBackInReadMode) {
    info_->GetInfo();
    const std::string json = info_->Json();

    std::unique_ptr<tLogInfo> copy = tLogInfo::create();
    // An object from create is in read mode and has no network component, so what it returns can
    // come only from the JSON or from its setters.
    EXPECT_TRUE(copy->ReadMode);
    EXPECT_EQ(copy->SysNetwork, nullptr);
    ASSERT_NE(copy->GetNetCards(), nullptr);
    EXPECT_EQ(copy->GetNetCards()->Count(), 0);
    ASSERT_TRUE(kjtoObject(json, copy.get(), true));

    // Reads return what was stored, whatever the machine says now.
    EXPECT_EQ(copy->GetDeviceUser(), "alice");
    EXPECT_EQ(copy->GetDeviceModel(), "Model X - Board Y");
    EXPECT_EQ(copy->GetDeviceWidth(), 1920);
    ASSERT_EQ(copy->GetNetCards()->Count(), 2);
    EXPECT_EQ((*copy->GetNetCards())[1]->FName, "wlan0");
    // The same text but for the cards' identities, which every new card takes for itself.
    const std::string again = kj(copy.get(), true);
    EXPECT_EQ(again.substr(0, again.find("\"NetCards\"")), json.substr(0, json.find("\"NetCards\"")));

    copy->SetDeviceUser("bob");
    EXPECT_EQ(copy->GetDeviceUser(), "bob");
    copy->GetInfo();  // collects what is stored
    EXPECT_TRUE(copy->GotInfo());
    EXPECT_EQ(copy->SL->Values("DeviceUser"), "bob");
}

// ---- device service ----

TEST(OSDevice, DeviceIdIsAKeyedHash) {
    // RFC 4231 test case 2.
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than a block is hashed first (RFC 4231 test case 6).
    EXPECT_EQ(
        HmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    const std::string id = TOSDevice::GetUniqueDeviceID();
    // Either outcome may occur, depending on the machine. A non-empty id has half the 64 digits of
    // a full SHA-256 text, and asking twice must give the same one.
    EXPECT_TRUE(id.empty() || id.size() == 32) << id;
    EXPECT_EQ(id, TOSDevice::GetUniqueDeviceID());
}

// ---- Apple model names ----

TEST(AppleModels, Lookup) {
    // Lookup ignores case, as "macbookair10,1" and "MAC14,14" show. A model without a match comes
    // back as given with " (unknown)" added, which for empty input leaves just that suffix.
    const struct {
        const char* model;
        const char* name;
    } cases[] = {
        {"MacBookPro16,1", "Macbook Pro"},
        {"Mac14,3", "Mac Mac Mini"},
        {"iMac21,1", "iMac"},
        {"macbookair10,1", "Macbook Air"},
        {"Mac15,3", "Mac15,3 (unknown)"},
        {"MAC14,14", "Mac Studio"},
        {"PowerBook", "iBook"},
        {"", " (unknown)"},
        {"Watch6,1", "Watch6,1 (unknown)"},
    };
    for (const auto& c : cases) EXPECT_EQ(adl->Lookup(c.model), c.name) << c.model;
    EXPECT_EQ(adl->sl->Count(), 10);
    EXPECT_TRUE(tAppleModel::isNum('0'));
    EXPECT_TRUE(tAppleModel::isNum('9'));
    EXPECT_FALSE(tAppleModel::isNum('a'));
    EXPECT_FALSE(tAppleModel::isNum(','));
}

}  // namespace
