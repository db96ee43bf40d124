// The log facade and client against a real ROUTER peer: what each call puts on the wire, the
// threshold, the callbacks, and the answers to the broker's requests.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/classes.h"
#include "core/main_thread.h"
#include "core/message_bus.h"
#include "core/string_list.h"
#include "log_capture.h"
#include "router_peer.h"
#include "transport/cloud_log.h"
#include "transport/zlib_stream.h"

using namespace std::chrono_literals;

namespace {

// One client message as the peer sees it. Identity is the routing frame that a ROUTER socket puts
// in front of what it receives, and it is also the address needed to send a request back to that
// client.
struct TReceived {
    std::string Identity;
    std::string Service;
    TLogMessageProtocol Record;
};

// Copies by length, so payload bytes of zero survive and the text can be compared with a literal
// or handed to a Decode that takes a string.
std::string Text(const TBytes& b) {
    return std::string(b.begin(), b.end());
}

// The next client message, checked frame by frame. With `pump` the main thread's pending steps run
// while waiting (the client collects live watches there).
std::optional<TReceived> Next(TRouterPeer& peer, int timeoutMs = 3000, bool pump = false) {
    // With `pump` the wait is cut into slices of 5 ms so that ProcessPending runs between them.
    // Without it a single Receive may use the whole timeout, and main-thread steps stay pending,
    // which some tests rely on.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<TWireParts> parts;
    while (!parts && std::chrono::steady_clock::now() < deadline) {
        if (pump) TMainThreadDispatcher::Instance().ProcessPending();
        parts = peer.Receive(pump ? 5 : timeoutMs);
    }
    if (!parts) return std::nullopt;
    EXPECT_EQ(parts->size(), 6u);
    // EXPECT_EQ records the failure but lets the function go on, so this return is what keeps the
    // indexing below inside the vector.
    if (parts->size() != 6) return std::nullopt;
    EXPECT_EQ((*parts)[1], "");
    EXPECT_EQ((*parts)[2], "\x05");
    // The last frame is a hash of frames 1 to 4: the empty delimiter, the version byte, the
    // service and the record. The identity in frame 0 is left out, since the socket adds it on
    // arrival.
    EXPECT_EQ((*parts)[5], Le32(HashParts(*parts, 1, 5)));
    TReceived r{(*parts)[0], (*parts)[3], {}};
    r.Record.Decode((*parts)[4]);
    return r;
}

// Connects the static CloudLog facade to a fresh ROUTER peer for each test. SetUp consumes the
// "connected" record, so the first Next in a test body returns what that test caused. The facade
// outlives a test, which is why level, callbacks and info text are put back to known values here.
// A test that needs a lower threshold than Warning has to set it itself.
class CloudLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CloudLog::SetLogLevel(TLogLevel::Warning);
        CloudLog::SetOnSend({});
        CloudLog::SetonLoggerCreate({});
        SetLoggerInfoStr("");
        CloudLog::Connect(peer.Endpoint(), "svc");
        // Waiting for the greeting does two jobs: it proves the connection is up, and it yields
        // the identity without which the peer could not address a request to this client.
        auto connected = Next(peer);
        ASSERT_TRUE(connected);
        identity = connected->Identity;
    }
    void TearDown() override {
        // The client goes first, while the peer is still alive. The callbacks are cleared because
        // they capture locals of the test body by reference, and those are gone once the body has
        // returned.
        CloudLog::Disconnect();
        CloudLog::SetOnSend({});
        CloudLog::SetonLoggerCreate({});
        trakDebugMode = false;
    }

    // Sends a broker request and returns the reply, if any comes within the timeout.
    std::optional<TReceived> Request(TLogCommandProtocol command, int timeoutMs = 3000, bool pump = true) {
        // The identity is the one learned in SetUp. A test that reconnects gets a different one
        // and cannot use this helper without updating the member.
        peer.SendHashed(identity, {"", "\x04", "reqsvc", command.Encode()});
        // Returns whatever message comes next, not specifically the answer, so no other client
        // message may be outstanding when this is called. Pumping is the default because a live
        // watch request is answered from a step on the main thread.
        return Next(peer, timeoutMs, pump);
    }
    static TLogCommandProtocol Command(int32_t code, TBytes args = {}) {
        TLogCommandProtocol c;
        c.Command = code;
        c.Args = std::move(args);
        return c;
    }

    TRouterPeer peer;
    std::string identity;
};

}  // namespace

TEST_F(CloudLogTest, ConnectSendsConnectedOnceAndTheClientCarriesItsIdentity) {
    // Drops the client made by SetUp so that the creation callback, set just below, can witness a
    // whole new start.
    CloudLog::Disconnect();
    int created = 0;
    TCloudLogger* seen = nullptr;
    CloudLog::SetonLoggerCreate([&](TObject* sender, TCloudLogger* logger) {
        EXPECT_EQ(sender, nullptr);
        seen = logger;
        ++created;
    });
    // Without a client the getters give null, 0.0 and false. They must not create one as a side
    // effect, or the count of 1 checked further down would already be used up here.
    EXPECT_EQ(CloudLog::FLogger(), nullptr);
    EXPECT_EQ(CloudLog::GetClientID(), 0.0);
    TZMQState state;
    EXPECT_FALSE(CloudLog::GetState(state));

    CloudLog::Connect(peer.Endpoint(), "svc");
    auto r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Service, "svc");
    EXPECT_EQ(r->Record.MessageText, "connected");
    EXPECT_EQ(r->Record.Level, 3);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_CONNECTED);
    EXPECT_TRUE(r->Record.Data.empty());
    EXPECT_EQ(r->Record.ProcessId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(r->Record.AppName, "transport_tests");
    EXPECT_GT(r->Record.TimeStamp, 40000.0);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(seen, CloudLog::FLogger());
    EXPECT_EQ(r->Record.ClientID, CloudLog::GetClientID());
    // The client ID is the process ID plus a time value. With process 1234 and a timestamp of
    // 45000.5, an ID of 46234.5 fits exactly; the tolerance of 1.0 allows for the ID and the
    // record having read the clock at different moments.
    EXPECT_NEAR(r->Record.ClientID - r->Record.TimeStamp, getpid(), 1.0);
    ASSERT_TRUE(CloudLog::GetState(state));
    EXPECT_EQ(state, TZMQState::Connected);

    CloudLog::Send("again", TLogLevel::Error);
    ASSERT_TRUE(Next(peer));
    EXPECT_EQ(created, 1);  // the client is made once
}

// Checks filtering without waiting for a timeout: each case is followed by a marker at Error,
// which passes the threshold. Messages arrive in order, so if the marker comes first, the message
// before it was filtered.
TEST_F(CloudLogTest, TheThresholdFiltersAndOnSendHearsWhatWent) {
    std::vector<std::tuple<std::string, TLogLevel, std::string, int32_t>> heard;
    CloudLog::SetOnSend([&](const std::string& m, TLogLevel l, const std::string& s, int32_t f,
                            const TBytes&) { heard.emplace_back(m, l, s, f); });
    struct Case {
        TLogLevel level;
        bool sent;
    };
    for (Case c : {Case{TLogLevel::Info, false}, Case{TLogLevel::FYI, false}, Case{TLogLevel::Warning, true},
                   Case{TLogLevel::Error, true}}) {
        // Emptied for each case, so the size is 2 when both the message and the marker went out
        // and 1 when only the marker did. OnSend is thus shown to stay silent for filtered
        // messages.
        heard.clear();
        CloudLog::Send("level " + std::to_string(int(c.level)), c.level);
        CloudLog::Send("marker", TLogLevel::Error);
        auto first = Next(peer);
        ASSERT_TRUE(first);
        if (c.sent) {
            EXPECT_EQ(first->Record.Level, int(c.level));
            EXPECT_EQ(first->Record.MessageText, "level " + std::to_string(int(c.level)));
            // Takes the marker off the wire; left there, it would be read as the first message of
            // the next case.
            ASSERT_TRUE(Next(peer));
            EXPECT_EQ(heard.size(), 2u);
        } else {
            EXPECT_EQ(first->Record.MessageText, "marker");
            EXPECT_EQ(heard.size(), 1u);
        }
    }
    // The service reaches OnSend as the caller gave it; the wire carries the default.
    heard.clear();
    CloudLog::Send("x", TLogLevel::Error, "");
    auto r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Service, "svc");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(std::get<2>(heard[0]), "");
    // Lowering the threshold takes effect on the existing client, and a service given by the
    // caller replaces the default on the wire.
    CloudLog::SetLogLevel(TLogLevel::Info);
    CloudLog::Send("now info", TLogLevel::Info, "other");
    r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.MessageText, "now info");
    EXPECT_EQ(r->Service, "other");
}

TEST_F(CloudLogTest, ValueOverloadsFormatTheirTexts) {
    // The calls below give no level, so the threshold is lowered first to let them through.
    CloudLog::SetLogLevel(TLogLevel::Info);
    struct Case {
        std::function<void()> send;
        const char* text;
    };
    // Each row pairs a call with its exact text. The row with the literal "Bob" guards overload
    // choice: C++ prefers turning a character pointer into bool over building a std::string, so
    // without a fitting overload it would read "Name = True". One third shows that doubles are cut
    // to 15 significant digits.
    std::vector<Case> cases = {
        {[] { CloudLog::Send("Count", 3); }, "Count = 3"},
        {[] { CloudLog::Send("Big", int64_t(-9000000000)); }, "Big = -9000000000"},
        {[] { CloudLog::Send("Flag", true); }, "Flag = True"},
        {[] { CloudLog::Send("Flag", false); }, "Flag = False"},
        {[] { CloudLog::Send("Half", 2.5); }, "Half = 2.5"},
        {[] { CloudLog::Send("Huge", 1e20); }, "Huge = 1E20"},
        {[] { CloudLog::Send("Third", 1.0 / 3); }, "Third = 0.333333333333333"},
        {[] { CloudLog::Send("Name", std::string("Ann")); }, "Name = Ann"},
        {[] { CloudLog::Send("Name", "Bob"); }, "Name = Bob"},
        {[] {
             CloudLog::Send("%d of %s", {2, "ten"});
         },
         "2 of ten"},
        {[] {
             // Covers width, precision and alignment: 2.26 is rounded to 2.3 and padded on the
             // left to five characters, 7 is padded on the right to three, hex comes out in upper
             // case, and %n groups thousands and keeps two decimals.
             CloudLog::Send("[%5.1f|%-3d|%x|%n|%e]", {2.26, 7, 255, 1234567.891, 1000.0});
         },
         "[  2.3|7  |FF|1,234,567.89|1.00000000000000E+003]"},
        {[] {
             // An index before the colon picks the argument, counting from 0, so argument 1 ("b")
             // is printed before argument 0 ("a"). A doubled percent sign gives one and takes no
             // argument.
             CloudLog::Send("%1:s-%0:s %%", {"a", "b"});
         },
         "b-a %"},
        {[] {
             // For an integer the precision is a minimum number of digits, filled with zeros: 5
             // becomes 005.
             CloudLog::Send("%.3d|%g|%u", {5, 0.1, 4});
         },
         "005|0.1|4"},
    };
    for (const Case& c : cases) {
        c.send();
        auto r = Next(peer);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->Record.MessageText, c.text);
        EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_NONE);
        EXPECT_TRUE(r->Record.Data.empty());
    }
    // A text given to %d and a second %s with no argument left both raise in the caller's own
    // thread, so a bad format string is an error at the call and not a lost message.
    EXPECT_THROW(CloudLog::Send("%d", {"text"}), EConvertError);
    EXPECT_THROW(CloudLog::Send("%s %s", {"one"}), EConvertError);
}

// Sends one payload of each kind and checks format code and bytes, then makes the calls that must
// stay silent. The counter ties the halves together: five sends reach OnSend in the first half,
// and it must still be 5 at the end.
TEST_F(CloudLogTest, TypedPayloadsAndTheCallsThatSendNothing) {
    CloudLog::SetLogLevel(TLogLevel::Info);
    int sends = 0;
    CloudLog::SetOnSend(
        [&](const std::string&, TLogLevel, const std::string&, int32_t, const TBytes&) { ++sends; });

    TStringList list;
    list.Add("a");
    list.Add("b c");
    list.Add("d\"e");
    CloudLog::Send("list", &list);
    auto r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_TSTRINGS);
    EXPECT_EQ(Text(r->Record.Data), list.CommaText());
    // An item with a space is quoted, and a quote inside an item is doubled, so d"e becomes
    // "d""e".
    EXPECT_EQ(Text(r->Record.Data), "a,\"b c\",\"d\"\"e\"");

    CloudLog::Send("bytes", TBytes{1, 2, 3});
    r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_MEMORY);
    EXPECT_EQ(r->Record.Data, (TBytes{1, 2, 3}));

    const char block[] = "memory";
    // Three bytes of a longer block: the size given by the caller decides, not the terminator of
    // the text.
    CloudLog::Send("block", block, 3);
    r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_MEMORY);
    EXPECT_EQ(Text(r->Record.Data), "mem");

    TComponent component;
    component.SetName("btn");
    CloudLog::Send("object", &component, mvPublished, 5);
    r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_OBJECT);
    // Object payloads travel as zlib-compressed JSON, so they must be inflated before parsing.
    auto json = nlohmann::json::parse(ZDecompress(r->Record.Data));
    EXPECT_EQ(json["@Class"], "TComponent");

    // A nesting depth of 0 still sends the message and tells OnSend, but with no data at all, not
    // even a compressed empty stream. A reader must check for empty data before inflating.
    CloudLog::Send("nesting 0", &component, mvPublished, 0);
    r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_OBJECT);
    EXPECT_TRUE(r->Record.Data.empty());
    EXPECT_EQ(sends, 5);

    // none of these sends anything or tells OnSend
    CloudLog::Send("no list", static_cast<const TStrings*>(nullptr));
    CloudLog::Send("no block", static_cast<const void*>(nullptr), 4);
    CloudLog::Send("empty block", block, 0);
    CloudLog::Send("negative block", block, -1);
    CloudLog::Send("no object", static_cast<const TObject*>(nullptr));
    // Raised so that the two Warning calls below fall under it, which shows that the overloads
    // with a payload obey the threshold too.
    CloudLog::SetLogLevel(TLogLevel::Error);
    CloudLog::Send("below", &list, TLogLevel::Warning);
    CloudLog::Send("below", &component, mvPublished, 5, TLogLevel::Warning);
    EXPECT_EQ(sends, 5);
    // Silence can only be shown by waiting, hence the short timeout that keeps the test quick.
    EXPECT_FALSE(Next(peer, 100));
}

TEST_F(CloudLogTest, AnEmptyServiceEmptiesTheDefaultService) {
    // A second Connect on a live client greets the broker again, already under the new service.
    // The loop therefore reads "connected" first without sending anything.
    CloudLog::Connect(peer.Endpoint(), "");
    for (const char* text : {"connected", "later"}) {
        if (std::string(text) == "later") CloudLog::Send(text, TLogLevel::Error);
        auto r = Next(peer);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Record.MessageText, text);
        EXPECT_EQ(r->Service, "");
    }
    EXPECT_EQ(CloudLog::Service(), "");
}

TEST_F(CloudLogTest, MethodTracingNamesTheInstance) {
    TComponent button;
    button.SetName("btn");
    TStringList list;
    struct Case {
        std::function<void()> call;
        const char* text;
        int level;
    };
    // An object is named by its class, with its own name in brackets if it has one: the button
    // gives "TComponent(btn)", the list plain "TStringList". Enter and exit share the same text
    // and differ just in level. The second string in the last row does not show up in the text.
    std::vector<Case> cases = {
        {[] { CloudLog::EnterMethod("Run"); }, "Run", LOG_LEVEL_ENTER_METHOD},
        {[&] { CloudLog::EnterMethod(&button, "Click"); }, "TComponent(btn).Click", LOG_LEVEL_ENTER_METHOD},
        {[&] { CloudLog::ExitMethod(&list, "Sort"); }, "TStringList.Sort", LOG_LEVEL_EXIT_METHOD},
        {[] { CloudLog::ExitMethod("Run", "trace"); }, "Run", LOG_LEVEL_EXIT_METHOD},
    };
    for (const Case& c : cases) {
        c.call();  // unfiltered: the threshold is Warning
        auto r = Next(peer);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->Record.MessageText, c.text);
        EXPECT_EQ(r->Record.Level, c.level);
    }
}

TEST_F(CloudLogTest, BrokerRequestsGetTheirAnswers) {
    SetLoggerInfoStr("!n=box (me)\r\n");
    // Written on the engine thread, read here once the reply has come (through ZeroMQ, which a
    // race detector cannot see): guarded.
    std::mutex heardLock;
    std::string heardCommand;
    // Leaves `reply` untouched except for "change". The cases below rely on this: an untouched
    // reply is answered with the default "All Good", a filled one with its own text.
    CloudLog::FLogger()->SetonQr9Cmd([&](TObject* sender, const std::string& cmd, std::string& reply) {
        EXPECT_EQ(sender, CloudLog::FLogger());
        std::lock_guard<std::mutex> lock(heardLock);
        heardCommand = cmd;
        if (cmd == "change") reply = "changed";
    });
    THandleArray handles;
    handles.Handles = {1, 2};
    std::string handleBytes = handles.Encode();
    struct Case {
        const char* name;
        TLogCommandProtocol command;
        std::function<void(const TBytes&)> check;
    };
    // Each row holds a request and a check of its reply's data; what the replies have in common is
    // checked in the loop. Custom commands are compressed in both directions, the other kinds are
    // read as plain bytes.
    std::vector<Case> cases = {
        {"alive", Command(LOG_FORMAT_ALIVE), [](const TBytes& d) { EXPECT_EQ(Text(d), "AllGood"); }},
        {"information", Command(LOG_FORMAT_REQINIT),
         [](const TBytes& d) { EXPECT_EQ(Text(d), "!n=box (me)\r\n"); }},
        {"custom command", Command(LOG_FORMAT_QR9, ZCompress("status")),
         [&](const TBytes& d) {
             EXPECT_EQ(ZDecompress(d), "All Good");
             std::lock_guard<std::mutex> lock(heardLock);
             EXPECT_EQ(heardCommand, "status");
         }},
        {"custom command with a reply", Command(LOG_FORMAT_QR9, ZCompress("change")),
         [](const TBytes& d) { EXPECT_EQ(ZDecompress(d), "changed"); }},
        {"memory usage with handles",
         Command(LOG_FORMAT_MEMORY_USAGE, TBytes(handleBytes.begin(), handleBytes.end())),
         [](const TBytes& d) {
             TLogMemoryUsageProtocol u;
             u.Decode(Text(d));
             // The handles 1 and 2 produce no entries, yet the overall figure is still filled in,
             // so a request with unmatched handles gets a useful answer.
             EXPECT_TRUE(u.Entries.empty());
             EXPECT_GT(u.AllocatedBytes, 0);
         }},
        {"memory usage without Args", Command(LOG_FORMAT_MEMORY_USAGE),
         [](const TBytes& d) {
             TLogMemoryUsageProtocol u;
             u.Decode(Text(d));
             EXPECT_GT(u.AllocatedBytes, 0);
         }},
        {"live watches without subscribers", Command(LOG_FORMAT_LIVE_WATCHES),
         [](const TBytes& d) { EXPECT_TRUE(d.empty()); }},
    };
    for (const Case& c : cases) {
        auto r = Request(c.command);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->Service, "reqsvc") << c.name;
        EXPECT_EQ(r->Record.MessageText, "") << c.name;
        EXPECT_EQ(r->Record.Level, 3) << c.name;
        // The reply repeats the command code as its data format and the service of the request,
        // which is how the requester can match it up.
        EXPECT_EQ(r->Record.DataFormat, c.command.Command) << c.name;
        c.check(r->Record.Data);
    }
}

TEST_F(CloudLogTest, LiveWatchesAreCollectedOnTheMainThread) {
    std::thread::id collectedOn;
    auto id = TMessageManager::DefaultManager().SubscribeToMessage<TLiveWatchesMessage>(
        [&](TObject*, TLiveWatchesMessage& m) {
            collectedOn = std::this_thread::get_id();
            m.Add("text", "v", TWatchAlign::Right);
            m.Add("count", 42);
            m.Add("flag", true);
            m.Add("ratio", 1234567.5, 2, TWatchAlign::Center);
            m.Add("rounded", 2.71828, 0);
        });
    auto r = Request(Command(LOG_FORMAT_LIVE_WATCHES));
    // Done before the first ASSERT, which would leave the function at once and keep a subscriber
    // that refers to dead locals.
    TMessageManager::DefaultManager().Unsubscribe(id);
    ASSERT_TRUE(r);
    // Request pumps the dispatcher on this thread, so equal IDs show that the collection ran in
    // ProcessPending and not on the engine thread.
    EXPECT_EQ(collectedOn, std::this_thread::get_id());
    TLogLiveWatchesProtocol w;
    w.Decode(Text(r->Record.Data));
    // Values arrive as text, in the order they were added, and aligned left unless told otherwise.
    // The digits argument rounds: 1234567.5 with 2 gives "1234567.50" without grouping, and
    // 2.71828 with 0 gives "3".
    std::vector<TLiveWatch> expected = {{"text", "v", TWatchAlign::Right},
                                        {"count", "42", TWatchAlign::Left},
                                        {"flag", "True", TWatchAlign::Left},
                                        {"ratio", "1234567.50", TWatchAlign::Center},
                                        {"rounded", "3", TWatchAlign::Left}};
    EXPECT_EQ(w.Watches, expected);

    // A main thread that does not take the request up in time gets an empty answer, and the step
    // that runs late sends nothing more.
    CloudLog::FLogger()->SetLiveWatchTimeout(50ms);
    TLogCapture log;
    // Without pumping, nothing on this thread can collect the watches, so the client's 50 ms limit
    // runs out well within the 3000 ms wait.
    r = Request(Command(LOG_FORMAT_LIVE_WATCHES), 3000, false);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Record.Data.empty());
    EXPECT_TRUE(log.Find("Error! Live watches not collected"));
    // Runs the step left over from the timed-out request; the check below makes sure it does not
    // send a second answer.
    TMainThreadDispatcher::Instance().ProcessPending();
    EXPECT_FALSE(Next(peer, 100));
}

TEST_F(CloudLogTest, ALiveWatchRequestNeverHoldsUpDelivery) {
    // A program without a main-thread loop: the request waits, the log goes on.
    CloudLog::FLogger()->SetLiveWatchTimeout(std::chrono::milliseconds(60000));
    // Sent directly and not through Request, which would take the next message, here "meanwhile",
    // for the answer. The timeout of a minute keeps the empty fallback answer from arriving during
    // the test.
    peer.SendHashed(identity, {"", "\x04", "reqsvc", Command(LOG_FORMAT_LIVE_WATCHES).Encode()});
    std::this_thread::sleep_for(20ms);  // the engine has taken the request up
    CloudLog::Send("meanwhile", TLogLevel::Error);
    // Must not pump: running the pending step here could put the answer ahead of "meanwhile" and
    // prove nothing.
    auto r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.MessageText, "meanwhile");
    // The main thread answers when it comes round.
    r = Next(peer, 3000, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_LIVE_WATCHES);
}

TEST_F(CloudLogTest, RequestsWithoutAnswerOrBrokenOnesAreDroppedAndTheClientGoesOn) {
    TLogCapture log;
    // The exception starts in the handler, outside the client's own decoding. It must cost that
    // one request and not the thread that called the handler.
    CloudLog::FLogger()->SetonQr9Cmd(
        [](TObject*, const std::string&, std::string&) { throw EConvertError("bad"); });
    std::vector<TWireParts> requests;
    // Well-formed requests whose codes have no answer.
    for (int code : {0, 1, 3, -1, -7}) requests.push_back({"", "\x04", "reqsvc", Command(code).Encode()});
    requests.push_back({"", "\x04", "reqsvc"});                          // no record frame
    requests.push_back({"", "\x04", "reqsvc", std::string("\x0B", 1)});  // broken record
    requests.push_back({"", "\x04", "reqsvc", Command(LOG_FORMAT_QR9, {1, 2, 3}).Encode()});  // broken zlib
    requests.push_back({"", "\x04", "reqsvc", Command(LOG_FORMAT_QR9).Encode()});  // no stream at all
    requests.push_back(
        {"", "\x04", "reqsvc", Command(LOG_FORMAT_QR9, ZCompress("x")).Encode()});  // handler raises
    requests.push_back(
        {"", "\x04", "reqsvc", Command(LOG_FORMAT_MEMORY_USAGE, {0x0B}).Encode()});  // broken handles
    for (const TWireParts& request : requests) peer.SendHashed(identity, request);
    // Replies keep their order, so the answer to a last alive check shows nothing came before it.
    auto r = Request(Command(LOG_FORMAT_ALIVE));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_ALIVE);
    // Eleven requests leave just five of these lines, so a drop is not logged in every case.
    // Adding a request above may change this count.
    EXPECT_EQ(log.Count("Error! Request dropped ["), 5);
    // Comes from the byte 0x0B: its low three bits give wire type 3, which the decoder refuses.
    EXPECT_TRUE(log.Find("Error! Request dropped [Unsupported wire type in protocol buffer]"));
    EXPECT_TRUE(log.Find("Error! Request dropped [bad]"));
}

TEST_F(CloudLogTest, DisconnectReleasesTheClientAndTheNextSendMakesANewOne) {
    int created = 0;
    CloudLog::SetonLoggerCreate([&](TObject*, TCloudLogger*) { ++created; });
    CloudLog::Disconnect();
    EXPECT_EQ(CloudLog::FLogger(), nullptr);
    EXPECT_EQ(CloudLog::GetClientID(), 0.0);
    // No Connect in between: the send itself makes the client, using the endpoint and service from
    // before. The first message is then "after" and not a "connected" record.
    CloudLog::Send("after", TLogLevel::Error);
    EXPECT_EQ(created, 1);
    auto r = Next(peer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.MessageText, "after");
    EXPECT_NE(r->Identity, identity);  // a new connection
}

TEST_F(CloudLogTest, DebugModeKeepsTheSentTexts) {
    // The kept texts outlive a test, so earlier ones are cleared first. Of the three sends below,
    // the first comes while the mode is off and the last falls under the Warning threshold.
    ClearTrakLog();
    CloudLog::Send("not kept", TLogLevel::Error);
    trakDebugMode = true;
    CloudLog::Send("kept", TLogLevel::Error);
    CloudLog::Send("filtered", TLogLevel::Info);
    trakDebugMode = false;
    EXPECT_EQ(TrakLog(), std::vector<std::string>{"kept"});
}

// Uses a logger of its own, without the facade, so no "connected" record comes first. The peer is
// declared before the logger and so outlives it.
TEST(CloudLogger, DropsWhileTheBrokerIsAwayAreToldToTheBroker) {
    TRouterPeer peer;
    TCloudLogger logger;
    // With room for two, sending m0 to m3 before a broker is set pushes out the oldest, m0 and m1.
    // Once connected, the logger delivers m2 and m3 and then reports the count of 2 as a message
    // of its own.
    logger.SetMaxQueuedMessages(2);
    for (int i = 0; i < 4; ++i)
        logger.Send("svc", "m" + std::to_string(i), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
    logger.SetBroker(peer.Endpoint());
    EXPECT_EQ(logger.Broker(), peer.Endpoint());
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        auto r = Next(peer);
        ASSERT_TRUE(r);
        texts.push_back(r->Record.MessageText);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"m2", "m3", "2 messages dropped"}));
}
