// The application object: Qt's application bound to the main-thread dispatcher, with the handler
// that reports exceptions escaping event handlers in a message box while the window stays usable.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include <QApplication>

class TObject;

class THarnessApplication : public QApplication {
  public:
    // Binds the main-thread dispatcher to the event loop and installs the logger's quit and
    // message-box hooks.
    THarnessApplication(int& argc, char** argv);
    ~THarnessApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

// The window program's main sequence: the application (so that the device information knows its
// screens), the process-wide logger's connection to the broker at "tcp://" brokerHost ":" brokerPort
// under the service "test" with its information text, the first message "Hello", live watches when
// the logger configuration asks for them, the window, then the message loop until the window
// closes. `started`, when given, runs on the event loop once the window shows. Returns the loop's
// exit status.
int RunHarness(int& argc, char** argv, const std::string& brokerHost, int32_t brokerPort,
               std::function<void()> started = nullptr);

// Reports an exception that escaped an event handler: a message box with its message, unless a
// reporter is installed (tests install one).
void ShowHandlerException(TObject* sender, const std::exception& e);
void SetHandlerExceptionReporter(std::function<void(const std::string& message)> reporter);
