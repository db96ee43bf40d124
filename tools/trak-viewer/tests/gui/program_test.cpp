// The program in its window mode: with a display (here Qt's offscreen platform) trak-viewer opens
// the window instead of printing records, keeps what clients send, and ends cleanly on SIGTERM.
#include <signal.h>

#include "record_store.h"
#include "viewer_window_fixture.h"

namespace {

TEST(ViewerProgramWindow, OpensTheWindowWithADisplayAndEndsOnSigterm) {
    TestApplication();  // sets QT_QPA_PLATFORM=offscreen, which the program inherits
    TTempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    const int port = FreePort();
    const std::string db = folder / "records.db";
    TChildProcess viewer({TRAK_VIEWER_PROGRAM, "--port", std::to_string(port), "--db", db},
                         folder / "viewer.out");
    ASSERT_TRUE(WaitUntil([&] { return viewer.Output().find("listening on") != std::string::npos; }))
        << viewer.Output();
    TChildProcess client({TRAK_VIEWER_TEST_CLIENT, "tcp://127.0.0.1:" + std::to_string(port), "svc", "5"},
                         folder / "client.out");
    ASSERT_EQ(client.Wait(), 0);
    const auto stored = [&] {
        try {
            return TRecordReader(db).Count({});
        } catch (const ERecordStoreError&) {
            return int64_t(0);
        }
    };
    EXPECT_TRUE(WaitUntil([&] { return stored() == 6; })) << stored();
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
    const std::string out = viewer.Output();
    EXPECT_EQ(out.find("record 1"), std::string::npos) << out;  // the records are the window's
    EXPECT_EQ(out.find("no display"), std::string::npos) << out;
}

}  // namespace
