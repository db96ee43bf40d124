// The application object: Qt's application bound to the main-thread dispatcher, with the handler
// that reports exceptions escaping event handlers in a message box while the window stays usable.
#pragma once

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

// Reports an exception that escaped an event handler: a message box with its message, unless a
// reporter is installed (tests install one).
void ShowHandlerException(TObject* sender, const std::exception& e);
void SetHandlerExceptionReporter(std::function<void(const std::string& message)> reporter);
