#include "app/harness_application.h"

#include <mutex>
#include <stdexcept>

#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>

#include "app/main_window.h"
#include "core/main_thread.h"
#include "log/log_config.h"
#include "log/log_info.h"
#include "log/logger_module.h"
#include "log/property_watch.h"

namespace {

std::mutex gReporterLock;
std::function<void(const std::string&)> gReporter;

void ProcessMainThreadSteps() {
    TMainThreadDispatcher::Instance().ProcessPending();
}

}  // namespace

THarnessApplication::THarnessApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("kjharness");
    auto& dispatcher = TMainThreadDispatcher::Instance();
    dispatcher.SetMainThread();
    // Steps handed to the main thread are run from the event loop soon after they arrive.
    dispatcher.SetWakeup(
        [this] { QMetaObject::invokeMethod(this, &ProcessMainThreadSteps, Qt::QueuedConnection); });
    QMetaObject::invokeMethod(this, &ProcessMainThreadSteps, Qt::QueuedConnection);
    // The device information's displays: collections run on this (the main) thread.
    SetScreenListHook([] {
        std::vector<TLogScreen> screens;
        const QScreen* primary = QGuiApplication::primaryScreen();
        for (const QScreen* s : QGuiApplication::screens()) {
            const QRect r = s->geometry();
            screens.push_back({static_cast<double>(r.width()), static_cast<double>(r.height()),
                               s->devicePixelRatio(), s == primary});
        }
        return screens;
    });
    SetTrakQuitHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [] {
                QApplication::closeAllWindows();
                QApplication::quit();
            },
            Qt::QueuedConnection);
    });
    SetTrakMessageBox([this](const std::string& text) {
        QMetaObject::invokeMethod(
            this,
            [text] { QMessageBox::information(nullptr, applicationName(), QString::fromStdString(text)); },
            Qt::QueuedConnection);
    });
}

THarnessApplication::~THarnessApplication() {
    SetScreenListHook(nullptr);
    SetTrakQuitHandler(nullptr);
    SetTrakMessageBox(nullptr);
    TMainThreadDispatcher::Instance().SetWakeup(nullptr);
}

int RunHarness(int& argc, char** argv, const std::string& brokerHost, int32_t brokerPort,
               std::function<void()> started) {
    // The application first: the information text that Init sends describes its screens.
    THarnessApplication app(argc, argv);
    // The window connects to the log broker it is given (libraries and tests connect to none).
    trak->Init(brokerHost, "test", brokerPort);
    trak->Send("Hello", kNormal);
    // Live watches are answered when the logger configuration asks for them.
    if (oLog->FWatchesEnabled) {
        trak->SetEnableWatches(true);
        wm->setenabled(true);
    }
    TForm5 form;  // stored in Form5; a top-level window has its own button on the task bar
    form.show();
    if (started) QTimer::singleShot(0, &app, std::move(started));
    return THarnessApplication::exec();
}

bool THarnessApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowHandlerException(nullptr, e);
    } catch (...) {
        ShowHandlerException(nullptr, std::runtime_error("Unknown exception"));
    }
    return false;
}

void ShowHandlerException(TObject* /*sender*/, const std::exception& e) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> guard(gReporterLock);
        reporter = gReporter;
    }
    if (reporter) {
        reporter(e.what());
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                          QString::fromUtf8(e.what()));
}

void SetHandlerExceptionReporter(std::function<void(const std::string& message)> reporter) {
    std::lock_guard<std::mutex> guard(gReporterLock);
    gReporter = std::move(reporter);
}
