/*
 * Checks loggers against a broker peer inside the test process, then the properties and start-up
 * state that need no peer. The fixture connects a new logger and takes the connection message and
 * information text off the peer before a case begins. A case then acts on the logger and sends a
 * marker through trak; the texts that arrive ahead of the marker are the whole output, so it also
 * proves that something was not sent. The threshold, quit handler, flog callbacks, decimal
 * separator and class switches are shared by the process, so a case or the fixture puts them back
 * after changing them.
 */
#include "log/logger.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "broker_peer.h"
#include "core/format_settings.h"
#include "core/main_thread.h"
#include "core/platform.h"
#include "log/log_config.h"
#include "log/log_info.h"
#include "log/logger_module.h"
#include "log/os_device.h"
#include "log/property_watch.h"
#include "transport/cloud_log.h"
#include "transport/zlib_stream.h"

namespace {

// Has nothing but its class name, which is the key for finding its class logger and its switch in
// the configuration.
class tThing : public TObject {
    K_CLASS(tThing, TObject)
};
// Serves as a sender for EH, which adds the class name in brackets: "boom(TButton)".
class TButton : public TObject {
    K_CLASS(TButton, TObject)
};
class tValve : public TObject {
    K_CLASS(tValve, TObject)
  public:
    std::string Fname = "valve";
    int32_t Fp = 7;
};

}  // namespace

K_REFLECT(tThing) {}
K_REFLECT(TButton) {}
// Only p carries the TW attribute, and only p appears among the watches, as "valve.p" with the
// value "7". The name property gets no entry of its own, which the total of five watches depends
// on.
K_REFLECT(tValve) {
    published("name", &tValve::Fname);
    published("p", &tValve::Fp).attr(TW{});
}

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char outside ASCII can have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A logger connected to a broker peer of its own. The logger is made before the connection, so it
// is the one that handles the broker's commands.
class LoggerOnBroker : public ::testing::Test {
  protected:
    void SetUp() override {
        StartLoggingClient();
        // Ends a client that an earlier case may have left in this process, so that the logger
        // made next handles the connection to this fixture's peer.
        CloudLog::Disconnect();
        logger_ = std::make_unique<tLogTest>(true);
        // Has to be set before Init, which would otherwise compute a text from the device and the
        // collected information.
        logger_->SetInfoStr("info text");
        logger_->Init("127.0.0.1", "test", peer_.Port());
        auto connected = peer_.WaitForText("connected");
        ASSERT_TRUE(connected) << "no connection";
        // The peer addresses its requests to this identity, so cases that send commands depend on
        // it.
        identity_ = connected->Identity;
        // A custom information text is sent exactly, right after the connection.
        auto info = peer_.Next();
        ASSERT_TRUE(info);
        ASSERT_EQ(info->Text(), "info text");
        // Level 1 is the transport's value for a kNormal message.
        EXPECT_EQ(info->Record.Level, 1);
    }
    void TearDown() override {
        // The logger is disconnected while it still exists and released last. The threshold
        // returns to Warning because Init lowers it, and the quit handler is dropped because it
        // may refer to a local variable of the finished case.
        logger_->disConnect();
        CloudLog::SetLogLevel(TLogLevel::Warning);
        SetTrakQuitHandler(nullptr);
        logger_.reset();
    }
    // Sends a marker at Error and returns the texts that arrived up to it.
    std::vector<std::string> TextsUpToMarker() {
        // Sent through trak and not logger_, so it leaves the case's message count alone and
        // arrives even when logger_ no longer logs to the server. Error passes each threshold the
        // cases set.
        trak->Send("-- marker --", kError);
        return peer_.TextsUntil("-- marker --");
    }

    TBrokerPeer peer_;
    std::unique_ptr<tLogTest> logger_;
    std::string identity_;
};

TEST_F(LoggerOnBroker, LevelsMapOntoTransportLevelsAndCallbackTexts) {
    // The transport's numbers rise with severity, and a normal message ranks above an information
    // one: 0 for kinfo, 1 for kNormal, 2 for kWarn, 3 for kError. A normal message has an empty
    // level text in both callbacks.
    const struct {
        TLevel level;
        int32_t sent;
        const char* text;
    } cases[] = {{kNormal, 1, ""}, {kError, 3, "Error"}, {kWarn, 2, "Warning"}, {kinfo, 0, "Info"}};
    std::vector<std::string> sentTexts;
    logger_->SetOnLogSentSimples(tLogTestSendSimples(
        [&](const std::string&, const std::string& level) { sentTexts.push_back(level); }));
    std::vector<std::string> appTexts;
    // The callback is set on flog, yet it is called for what logger_ logs. It captures a local
    // vector, so the earlier one has to be back before this case returns.
    const tAppLogEvent savedAppLog = flog->GetOnAppLog();
    flog->SetOnAppLog(
        tAppLogEvent([&](const Variant&, const std::string& level) { appTexts.push_back(level); }));
    for (const auto& c : cases) {
        // Emptied for each level, so a size of 1 afterwards means exactly one callback per
        // message.
        sentTexts.clear();
        appTexts.clear();
        logger_->Send(Variant("level test"), c.level);
        auto r = peer_.WaitForText("level test");
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->Record.Level, c.sent) << c.text;
        ASSERT_EQ(sentTexts.size(), 1u);
        EXPECT_EQ(sentTexts[0], c.text);
        logger_->AppLog(Variant("app"), c.level);
        ASSERT_EQ(appTexts.size(), 1u);
        EXPECT_EQ(appTexts[0], c.text);
    }
    flog->SetOnAppLog(savedAppLog);
    // The transport's own level texts for the sent-message hook.
    EXPECT_STREQ(LogLevelText(TLogLevel::FYI), "");
    EXPECT_STREQ(LogLevelText(TLogLevel::Info), "Info");
}

TEST_F(LoggerOnBroker, BelowTheThresholdMessagesAreCountedButNotSent) {
    // Warning is 2 on the transport's scale, so the kNormal messages (1) and the kinfo message (0)
    // below all fall short of it.
    CloudLog::SetLogLevel(TLogLevel::Warning);  // as before Init
    const int64_t count = logger_->Getmsgcount();
    const int32_t global = TrakGlobalMsgCount.load();
    logger_->Send("Hello", kNormal);
    EXPECT_EQ(logger_->Getmsgcount(), count + 1);
    EXPECT_EQ(TrakGlobalMsgCount.load(), global + 1);
    logger_->Send(Variant("info"), kinfo);
    logger_->Send("x", Variant(1), kNormal);
    EXPECT_EQ(TextsUpToMarker(), std::vector<std::string>{"-- marker --"});
}

TEST_F(LoggerOnBroker, EachSendFormCountsAndSends) {
    // Each row pairs a call with the amount it adds to the counter and the exact texts it puts on
    // the wire. The two differ: error, warn and info add two to the counter for one text. A
    // description and its value are joined with " = ", and an empty Variant is written as #EMPTY.
    struct Case {
        const char* label;
        std::function<void()> call;
        int64_t counted;
        std::vector<std::string> texts;
    };
    TStringList list;
    list.Add("a");
    const Case cases[] = {
        {"plain", [&] { logger_->Send(Variant("plain")); }, 1, {"plain"}},
        {"described value", [&] { logger_->Send("rows", Variant(int32_t{42}), kNormal); }, 1, {"rows = 42"}},
        {"described empty value", [&] { logger_->Send("v", Variant(), kNormal); }, 1, {"v = #EMPTY"}},
        {"error adds two", [&] { logger_->error("x", kError); }, 2, {"x"}},
        {"error with text", [&] { logger_->error("ctx", Variant("boom"), kError); }, 2, {"ctx = boom"}},
        {"warn adds two", [&] { logger_->warn("w", kWarn); }, 2, {"w"}},
        {"info adds two", [&] { logger_->info("i"); }, 2, {"i"}},
        {"vs", [&] { logger_->vs(Variant(int32_t{7})); }, 1, {"7"}},
        {"vo of nothing", [&] { logger_->vo(nullptr); }, 0, {}},
        {"object", [&] { logger_->Send(Variant("obj"), &list, kNormal); }, 1, {"obj"}},
        {"big object", [&] { logger_->vo(&list); }, 1, {"TStringList"}},
    };
    for (const Case& c : cases) {
        const int64_t before = logger_->Getmsgcount();
        c.call();
        // Read before the marker is sent. The marker would not disturb it in any case, since trak
        // counts for itself.
        EXPECT_EQ(logger_->Getmsgcount() - before, c.counted) << c.label;
        std::vector<std::string> expected = c.texts;
        expected.push_back("-- marker --");
        EXPECT_EQ(TextsUpToMarker(), expected) << c.label;
    }
}

TEST_F(LoggerOnBroker, ObjectSendsCarryADescription) {
    TStringList list;
    logger_->Send(Variant("obj"), &list, kError);
    auto r = peer_.WaitForText("obj");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_OBJECT);
    EXPECT_EQ(r->Record.Level, 3);
    // SendBig takes no level here and arrives at 0, the Info level, whereas Send keeps the level
    // it is given. The description travels compressed, hence the ZDecompress before the search.
    logger_->SendBig(Variant("big"), &list);
    r = peer_.WaitForText("big");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.Level, 0);
    EXPECT_NE(ZDecompress(r->Record.Data).find("TStringList"), std::string::npos);
}

TEST_F(LoggerOnBroker, StringListGoesAsCommaText) {
    // The three items cover the quoting rules: a plain word stays bare, a space makes quotes
    // necessary, and quotes inside an item are doubled, so say "hi", then becomes "say ""hi"",
    // then".
    TStringList list;
    list.Add("a");
    list.Add("b c");
    list.Add("say \"hi\", then");
    std::vector<int32_t> formats;
    logger_->setOnLogSent(tLogTestSend([&](const std::string&, const std::string&, const std::string&,
                                           int32_t f, const TBytes&) { formats.push_back(f); }));
    logger_->Send("list", &list);
    // The number of items is added to the name, so three items under "list" arrive as "list (3)".
    auto r = peer_.WaitForText("list (3)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Record.DataFormat, LOG_FORMAT_TSTRINGS);
    EXPECT_EQ(r->Record.Level, 0);
    EXPECT_EQ(r->DataText(), "a,\"b c\",\"say \"\"hi\"\", then\"");
    EXPECT_EQ(formats, std::vector<int32_t>{LOG_FORMAT_TSTRINGS});

    // No list: nothing sent, still counted. Above Info: nothing sent either.
    const int64_t before = logger_->Getmsgcount();
    logger_->Send("none", static_cast<const TStrings*>(nullptr));
    // FYI is 1 and a list is sent at 0, so this threshold is just high enough to hold it back.
    CloudLog::SetLogLevel(TLogLevel::FYI);
    logger_->Send("list", &list);
    CloudLog::SetLogLevel(TLogLevel::Info);
    EXPECT_EQ(logger_->Getmsgcount(), before + 2);
    EXPECT_EQ(TextsUpToMarker(), std::vector<std::string>{"-- marker --"});
}

TEST_F(LoggerOnBroker, LogChoosesTheLevelByColourAndWritesTheDebugLog) {
    const struct {
        const char* colour;
        int32_t level;
    } cases[] = {{"red", 3}, {"blue", 2}, {"green", 0}, {"Red", 0}};
    const int64_t before = logger_->Getmsgcount();
    for (const auto& c : cases) {
        logger_->Log("speed", Variant(int32_t{42}), c.colour);
        auto r = peer_.WaitForText("speed = 42");
        ASSERT_TRUE(r) << c.colour;
        EXPECT_EQ(r->Record.Level, c.level) << c.colour;
    }
    EXPECT_EQ(logger_->Getmsgcount(), before);  // Log does not count

    // Under a Warning threshold only red and blue pass.
    CloudLog::SetLogLevel(TLogLevel::Warning);
    logger_->Log("speed", Variant(int32_t{1}), "green");
    logger_->Log("speed", Variant(int32_t{2}), "blue");
    EXPECT_EQ(TextsUpToMarker(), (std::vector<std::string>{"speed = 2", "-- marker --"}));

    // With the server switched off and the debug log on, the message goes to standard error alone.
    // There the name and value are separated by a space, without the equals sign of the broker's
    // text.
    logger_->Setlogtoserver(false);
    logger_->Setlogtodebug(true);
    ::testing::internal::CaptureStderr();
    logger_->Log("speed", Variant(int32_t{42}), "red");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "speed 42\n");
    EXPECT_EQ(TextsUpToMarker(), std::vector<std::string>{"-- marker --"});
}

TEST_F(LoggerOnBroker, EHReportsTheExceptionAndCallsOnEHOfFlog) {
    TButton button;
    TObject* seenSender = nullptr;
    std::string seenMessage;
    const tEHEvent saved = flog->GetOnEH();
    // Set on flog but called for exceptions reported through logger_. It captures local variables,
    // so the saved handler is put back before the checks.
    flog->setonEH(tEHEvent([&](TObject* s, const std::exception& e) {
        seenSender = s;
        seenMessage = e.what();
    }));
    logger_->EH(&button, std::runtime_error("boom"));
    logger_->EH(nullptr, std::runtime_error("bare"));
    flog->setonEH(saved);
    EXPECT_EQ(TextsUpToMarker(), (std::vector<std::string>{"UNHANDLED EXCEPTION boom(TButton)",
                                                           "UNHANDLED EXCEPTION bare", "-- marker --"}));
    // Both reports reach the handler and the second overwrites the first, so these values belong
    // to the call without a sender, whose text has no class name in brackets.
    EXPECT_EQ(seenSender, nullptr);
    EXPECT_EQ(seenMessage, "bare");
}

TEST_F(LoggerOnBroker, BrokerCommands) {
    std::atomic<bool> quit{false};
    // With this handler QUIT only sets a flag, so the process lives on to check the reply. The
    // flag is atomic because commands arrive on the transport's thread.
    SetTrakQuitHandler([&] { quit = true; });
    // The broker is told the file name alone, so the folder is cut off: "/opt/app/tests" would
    // give "Killing tests".
    std::string exe = GetExePath();
    exe = exe.substr(exe.rfind('/') + 1);
    // A command is first echoed as "CommandIn" with its original spelling. "Init" has the
    // information text sent again, and "status" leads to nothing beyond the echo and the reply.
    const struct {
        const char* command;
        std::vector<std::string> texts;
        bool quits;
    } cases[] = {
        {"QUIT", {"CommandIn QUIT", "Killing " + exe}, true},
        {"Init", {"CommandIn Init", "info text"}, false},
        {"status", {"CommandIn status"}, false},
    };
    for (const auto& c : cases) {
        quit = false;
        peer_.Request(identity_, QR9CMD, ZCompress(c.command));
        std::vector<std::string> texts;
        // The predicate also gathers each text it passes over and stops at the QR9 reply. What a
        // command sends is therefore expected before its "All Good", and the quit flag has to be
        // set by then too.
        std::optional<TPeerRecord> reply = peer_.WaitFor([&](const TPeerRecord& r) {
            if (r.Record.DataFormat == LOG_FORMAT_QR9) return true;
            texts.push_back(r.Text());
            return false;
        });
        ASSERT_TRUE(reply) << c.command;
        EXPECT_EQ(ZDecompress(reply->Record.Data), "All Good");
        EXPECT_EQ(texts, c.texts) << c.command;
        EXPECT_EQ(quit.load(), c.quits) << c.command;
    }
}

TEST_F(LoggerOnBroker, ClassSwitchSilencesEveryObjectOfTheClass) {
    tThing a, b;
    // Class loggers are found by class name, so both objects and a direct lookup give the same
    // logger.
    tLogTest* la = tACH::trak(&a);
    EXPECT_EQ(la, tACH::trak(&b));
    EXPECT_EQ(la, trakCFG("tThing"));
    EXPECT_EQ(la->GetOwnerClass(), "tThing");
    EXPECT_TRUE(la->isMine(&b));
    EXPECT_FALSE(la->isMine(logger_.get()));
    EXPECT_FALSE(trak->isMine(&a));  // no class switch

    la->Send(Variant("from a"));
    tACH::trak(&b)->Send(Variant("from b"));
    EXPECT_EQ(TextsUpToMarker(), (std::vector<std::string>{"from a", "from b", "-- marker --"}));

    tLogClassCFG* sw = oLog->GetClass("tThing");
    // The switch acts on the shared logger, so it silences a and b together. Silenced messages are
    // not counted either, even at Error, while trak has no switch and goes on sending.
    sw->Setenable(false);
    const int64_t before = la->Getmsgcount();
    tACH::trak(&a)->Send(Variant("silent a"));
    tACH::trak(&b)->error("silent b", kError);
    trak->Send(Variant("trak still sends"), kError);
    sw->Setenable(true);
    EXPECT_EQ(la->Getmsgcount(), before);
    EXPECT_EQ(TextsUpToMarker(), (std::vector<std::string>{"trak still sends", "-- marker --"}));
    // While bound to a switch, the logger's own state has no effect.
    la->setenabled(false);
    EXPECT_TRUE(la->getenabled());
}

// The three figures of "TIMER ENDED [name] ms: M s: S m: N", each whole digits, the decimal
// separator and "00"; empty when the text has another form.
std::vector<std::string> TimerFigures(const std::string& text, const std::string& name, char sep = '.') {
    // Walks through the text with at as the position reached. For "TIMER ENDED [load] ms: 12.00 s:
    // 0.00 m: 0.00" it starts after the bracket, steps over " ms: ", takes "12.00" up to the next
    // space and keeps "12"; the other two figures each give "0".
    const std::string head = "TIMER ENDED [" + name + "]";
    if (text.rfind(head, 0) != 0) return {};
    std::vector<std::string> figures;
    std::size_t at = head.size();
    for (const char* label : {" ms: ", " s: ", " m: "}) {
        if (text.compare(at, std::strlen(label), label) != 0) return {};
        at += std::strlen(label);
        const std::size_t end = text.find(' ', at);
        const std::string figure = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::size_t dot = figure.find(sep);
        // Refuses a figure with no digits before the separator, no separator at all, or a fraction
        // other than "00".
        if (dot == 0 || dot == std::string::npos || figure.substr(dot + 1) != "00") return {};
        for (std::size_t i = 0; i < dot; ++i)
            if (!std::isdigit(static_cast<unsigned char>(figure[i]))) return {};
        figures.push_back(figure.substr(0, dot));
        at += figure.size();
    }
    // Text left over after the last figure makes the whole form invalid.
    return at == text.size() ? figures : std::vector<std::string>{};
}

TEST_F(LoggerOnBroker, TimerTexts) {
    tLogTest fresh(true);
    fresh.EndTimer("never");  // measured from the zero date-time
    logger_->StartTimer("load");
    logger_->EndTimer("load");
    const auto texts = TextsUpToMarker();
    ASSERT_EQ(texts.size(), 4u);
    const auto never = TimerFigures(texts[0], "never");
    ASSERT_EQ(never.size(), 3u) << texts[0];
    // 46000 days are about 3.97 million million milliseconds, which has 13 digits. The same span
    // is about 3.97 thousand million seconds, 10 digits, and 66 million minutes, 8 digits.
    EXPECT_GE(never[0].size(), 13u);  // about 46000 days in milliseconds
    EXPECT_GE(never[1].size(), 10u);
    EXPECT_GE(never[2].size(), 8u);
    EXPECT_EQ(texts[1], "Timer Started [load]");
    const auto load = TimerFigures(texts[2], "load");
    ASSERT_EQ(load.size(), 3u) << texts[2];
    // One digit allows a slow machine up to nine seconds between start and end.
    EXPECT_EQ(load[1].size(), 1u) << texts[2];
    EXPECT_EQ(load[2], "0") << texts[2];
    EXPECT_GT(double(logger_->DefaultTimer()), 0.0);

    const char saved = DecimalSeparator();
    SetDecimalSeparator(',');
    logger_->EndTimer("comma");
    // Put back before the first assertion, since an early return would leave the comma in place
    // for later cases.
    SetDecimalSeparator(saved);
    auto r =
        peer_.WaitFor([](const TPeerRecord& rec) { return rec.Text().rfind("TIMER ENDED [comma]", 0) == 0; });
    ASSERT_TRUE(r);
    EXPECT_EQ(TimerFigures(r->Text(), "comma", ',').size(), 3u) << r->Text();
}

TEST_F(LoggerOnBroker, InitSendsTheInformationText) {
    // A custom text is sent exactly and kept for the broker's information request.
    peer_.Request(identity_, LOG_FORMAT_REQINIT);
    auto reply =
        peer_.WaitFor([](const TPeerRecord& r) { return r.Record.DataFormat == LOG_FORMAT_REQINIT; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->DataText(), "info text");

    // Without one the text is computed: device, user and executable, then the device information's
    // lines, each ended by CR LF (collected by the time Init returns).
    logger_->SetInfoStr("");
    logger_->Init("127.0.0.1", "test", peer_.Port());
    const std::string device = TOSDevice::GetDeviceName();
    const std::string expected = "!n=" + device + " (" + TOSDevice::GetUsername() + ")\r\ncpu=" + device +
                                 "\r\nuser=" + TOSDevice::GetUsername() + "\r\nexe=" + GetExePath() + "\r\n" +
                                 logInfo->SLText();
    auto info = peer_.WaitForText(expected);
    ASSERT_TRUE(info);
    EXPECT_EQ(logger_->GetLogURI(), "tcp://127.0.0.1:" + std::to_string(peer_.Port()));
    EXPECT_EQ(logger_->Getserver(), "127.0.0.1");
    EXPECT_EQ(logger_->Getservice(), "test");
    EXPECT_TRUE(logger_->GetConnected());
    EXPECT_NE(logger_->GetClientID(), 0.0);
}

TEST_F(LoggerOnBroker, SentCallbackFailureIsReportedOnce) {
    int calls = 0;
    logger_->SetOnLogSentSimples(tLogTestSendSimples([&](const std::string&, const std::string&) {
        ++calls;
        // The callback throws again when the failure report passes through it. Without a stop each
        // report would cause another; the trigger and a single report account for the two calls.
        throw std::runtime_error("callback broke");
    }));
    logger_->Send(Variant("trigger"), kNormal);
    logger_->SetOnLogSentSimples(tLogTestSendSimples());
    // The failure report went out once, and its own road back through the callback stopped there.
    EXPECT_EQ(TextsUpToMarker(),
              (std::vector<std::string>{"trigger", "gsent = callback broke", "-- marker --"}));
    EXPECT_EQ(calls, 2);
}

TEST_F(LoggerOnBroker, DisconnectDisablesAndForgetsTheInformationText) {
    logger_->disConnect();
    EXPECT_FALSE(logger_->getenabled());
    EXPECT_FALSE(logger_->GetConnected());
    EXPECT_EQ(logger_->GetState(), TZMQState::Idle);
    const int64_t before = logger_->Getmsgcount();
    // A disabled logger drops plain messages, exceptions and device information alike before they
    // are counted.
    logger_->Send(Variant("ignored"));
    logger_->EH(nullptr, std::runtime_error("ignored"));
    logger_->SendDeviceInfo();
    EXPECT_EQ(logger_->Getmsgcount(), before);
    // Init enables the logger again. Because disConnect discarded the custom text, the one held
    // after this call is no longer "info text".
    logger_->Init("127.0.0.1", "test", peer_.Port());
    EXPECT_TRUE(logger_->getenabled());
    EXPECT_NE(logger_->getInfoStr(), "info text");
}

// The whole road: the broker asks the live client for its watches and gets the value table.
TEST_F(LoggerOnBroker, LiveWatchesReachTheBroker) {
    TMainThreadDispatcher::Instance().SetMainThread();
    // The watch thread cannot be used again once it has finished, so a second run in the same
    // process has nothing to test.
    if (wm->Finished()) GTEST_SKIP() << "the process-wide watch thread already ran in this process";
    tValve valve;
    wm->AddObject(&valve);
    wm->setinverval(5);
    wm->setenabled(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for five lines: one for the valve and four for the message watch. If they do not come
    // within ten seconds the case goes on, and the checks below report what is absent.
    while (wm->AllValueLines().size() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    logger_->SetEnableWatches(true);

    peer_.Request(identity_, LOG_FORMAT_LIVE_WATCHES);
    auto reply =
        peer_.WaitFor([](const TPeerRecord& r) { return r.Record.DataFormat == LOG_FORMAT_LIVE_WATCHES; });
    // The order matters: the thread is told to stop, then awaited, and only then is the valve
    // removed. The valve is a local object, so this is done ahead of the assertion on the reply,
    // which could return early.
    wm->setenabled(false);
    ASSERT_TRUE(wm->WaitFor(10000));
    wm->RemoveObject(&valve);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Service, "test");
    TLogLiveWatchesProtocol watches;
    watches.Decode(std::string(reply->Record.Data.begin(), reply->Record.Data.end()));
    std::map<std::string, std::string> byName;
    for (const TLiveWatch& w : watches.Watches) {
        byName[w.Name] = w.Value;
        EXPECT_EQ(w.ValueAlign, TWatchAlign::Left);
    }
    EXPECT_EQ(byName["valve.p"], "7");
    for (const char* n :
         {"TMsgWatch.connected", "TMsgWatch.FirstMsg", "TMsgWatch.LastMsg", "TMsgWatch.count"})
        EXPECT_EQ(byName.count(n), 1u) << n;
    // Counted in the list and not in the map, where two watches of the same name would have merged
    // into one.
    EXPECT_EQ(watches.Watches.size(), 5u);
}

// ---- without a broker ---------------------------------------------------------------------------

// A counter at its largest value stays there; the send goes on.
TEST(LoggerCounters, CountersStopAtTheirLargestValueAndLoggingGoesOn) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    tLogTest logger(true);
    // Past the 32-bit range the global counter keeps counting.
    const int64_t saved = TrakGlobalMsgCount.exchange(std::numeric_limits<int32_t>::max());
    logger.Send(Variant("x"));
    // The limit is widened before 1 is added, as the sum would overflow in 32 bits.
    EXPECT_EQ(TrakGlobalMsgCount.load(), int64_t{std::numeric_limits<int32_t>::max()} + 1);

    logger.Setmsgcount(kMax);
    TrakGlobalMsgCount.store(kMax);
    EXPECT_NO_THROW(logger.Send(Variant("y")));
    // info adds two in one call, so the limit has to hold for larger steps as well as for single
    // ones.
    EXPECT_NO_THROW(logger.info(Variant("z")));
    EXPECT_EQ(logger.Getmsgcount(), kMax);
    EXPECT_EQ(TrakGlobalMsgCount.load(), kMax);
    TrakGlobalMsgCount.store(saved);
}

TEST(LoggerProperties, DeviceNamesAndDeveloperMachines) {
    const std::string cpu = trak->getcpu();
    std::string upper = TOSDevice::GetDeviceName();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(cpu, upper);
    const auto saved = TrakDevMachines();
    // getcpu gives the name in capitals, so the lower-case entry shows that the comparison ignores
    // case.
    SetTrakDevMachines({"elsewhere", Lower(cpu)});
    tLogTest dev(true);
    // The old list is back by the time getisdev is asked, so the logger has to settle the answer
    // while it is being constructed.
    SetTrakDevMachines(saved);
    EXPECT_TRUE(dev.getisdev());
    EXPECT_EQ(GetOrdProp(&dev, "isDev"), 1);
    EXPECT_TRUE(dev.GetDeviceInfo().rfind("Ver:  " + TOSDevice::GetUsername() + " ", 0) == 0)
        << dev.GetDeviceInfo();
}

TEST(LoggerProperties, CallbacksOfFlogReachEveryClassLogger) {
    tLogTest* classLogger = trakCFG("tSomeClass");
    int calls = 0;
    flog->SetOnAppLog(tAppLogEvent([&](const Variant&, const std::string&) { ++calls; }));
    flog->setonEH(tEHEvent([&](TObject*, const std::exception&) { ++calls; }));
    EXPECT_TRUE(static_cast<bool>(classLogger->GetOnAppLog()));
    EXPECT_TRUE(static_cast<bool>(classLogger->GetOnEH()));
    // Another logger's setter keeps its callbacks to itself.
    tLogTest other(true);
    // Storing an empty callback on this unrelated logger must not clear the one class loggers get
    // from flog.
    other.SetOnAppLog(tAppLogEvent());
    EXPECT_TRUE(static_cast<bool>(classLogger->GetOnAppLog()));
    classLogger->AppLog(Variant("x"), kNormal);
    EXPECT_EQ(calls, 1);
    // Both callbacks refer to the local counter, so they are emptied before the case ends.
    flog->SetOnAppLog(tAppLogEvent());
    flog->setonEH(tEHEvent());
    EXPECT_FALSE(static_cast<bool>(classLogger->GetOnAppLog()));
}

TEST(LoggerProperties, PublishedSurface) {
    // Properties are looked up by these exact strings, odd capitals included, so renaming a
    // published property fails here.
    const char* names[] = {"EnableWatches",
                           "server",
                           "service",
                           "watches",
                           "Enabled",
                           "logtoserver",
                           "loglocal",
                           "logtodebug",
                           "LogURI",
                           "onWatches",
                           "cpu",
                           "Dev",
                           "isDev",
                           "OnENabledChange",
                           "OwnerClass",
                           "msgcount",
                           "MyCFG",
                           "IPs",
                           "InfoStr",
                           "EnableST",
                           "EnableFullSTSend",
                           "onLogSent",
                           "onLogSentSimples",
                           "Clientid",
                           "Connected",
                           "State",
                           "AppVer",
                           "onEH",
                           "onAppLog"};
    TClass* cls = tLogTest::StaticClass();
    for (const char* n : names) EXPECT_NE(cls->FindProperty(n), nullptr) << n;
    EXPECT_EQ(cls->Property("OwnerClass").AttributeCount<TW>(), 1);
    // The machine name can be read but not assigned.
    EXPECT_FALSE(cls->Property("cpu").HasSetter());
    tLogTest logger(false);
    EXPECT_TRUE(logger.Getlogtoserver());
    EXPECT_FALSE(logger.Getlogtodebug());
    EXPECT_EQ(logger.GetDev()->Count(), 2);
    EXPECT_EQ(logger.GetAppVer(), "");
    EXPECT_EQ(GetStrProp(&logger, "OwnerClass"), "");
}

TEST(LoggerModule, StartUpMakesTrakWatchAndConfiguration) {
    StartLoggingClient();
    EXPECT_TRUE(trak->getenabled());
    EXPECT_EQ(trak->GetOwnerClass(), "");
    EXPECT_EQ(trak->GetMyCFG(), nullptr);
    EXPECT_EQ(flog.get(), trak.get());
    ASSERT_NE(PeekWatch(), nullptr);
    EXPECT_NE(wm->Getmsgwatch(), nullptr);
    // The watch thread exists after start-up but stays switched off until a caller enables it.
    EXPECT_FALSE(wm->GetEnabled());
    EXPECT_NE(logInfo.get(), nullptr);
    EXPECT_NE(lol->Find("TWatch"), nullptr);  // the watch thread logs through its class logger
    // Without an object there is no class to look up, so the general logger is returned.
    EXPECT_EQ(tACH::trak(nullptr), trak.get());
    // The broker host: the configuration's server when set, else the built-in default.
    EXPECT_EQ(TrakDefaultBrokerHost(), "localhost");
    EXPECT_EQ(TrakBrokerHost(), "localhost");
    oLog->Setserver("logs.example");
    EXPECT_EQ(TrakBrokerHost(), "logs.example");
    // oLog is shared by the process, so the server is emptied again and the host falls back to
    // "localhost" for later cases.
    oLog->Setserver("");
}

TEST(LoggerModule, CountedMessagesReachTheMessageWatch) {
    StartLoggingClient();
    TMsgWatch* mw = wm->Getmsgwatch();
    const int64_t before = mw->Getcount();
    tLogTest logger(true);
    logger.Send(Variant("a"));
    logger.error(Variant("b"), kError);
    // The watch follows the counted amount and not the number of calls: one for Send and two for
    // error make three.
    EXPECT_EQ(mw->Getcount(), before + 3);
    EXPECT_TRUE(mw->Getdonefirst());
    EXPECT_GE(double(mw->GetLastMsg()), double(mw->GetFirstMsg()));
}

TEST(LoggerModule, RunClientLooksBesideTheExecutableThenAtTheViewerPath) {
    std::vector<std::string> boxes;
    SetTrakMessageBox([&](const std::string& text) { boxes.push_back(text); });
    const std::string saved = TrakViewerPath();
    // The test's own executable serves as a viewer path that is sure to exist, so no message box
    // is expected.
    SetTrakViewerPath(GetExePath());  // a file that exists
    trak->RunClient();
    EXPECT_TRUE(boxes.empty());
    SetTrakViewerPath("/nonexistent/trak-viewer");
    trak->RunClient();
    SetTrakViewerPath(saved);
    SetTrakMessageBox(nullptr);
    // A viewer beside the executable is found first and the bad path is not needed, so the
    // expected outcome depends on the build folder: no box if it is there, otherwise exactly one.
    if (std::filesystem::exists(PathCombine(GetExeDir(), kTrakViewerName))) {
        EXPECT_TRUE(boxes.empty());
    } else {
        EXPECT_EQ(boxes, std::vector<std::string>{"Cannot find client"});
    }
}

}  // namespace
