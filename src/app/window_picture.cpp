// kjpicture FILE.png [WIDTH]: starts the window as the program does (WIDTH pixels wide when given),
// presses "Fruit", lets the window paint and saves a picture of it. scripts/window-picture runs it
// under a virtual display for the README.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/harness_application.h"
#include "app/main_window.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    const int width = argc == 3 ? std::atoi(argv[2]) : 0;
    if ((argc != 2 && argc != 3) || (argc == 3 && width <= 0)) {
        std::fprintf(stderr, "usage: kjpicture FILE.png [WIDTH]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    int status = 0;
    try {
        RunUnitStartup();
        int qtArgc = 1;
        THarnessApplication app(qtArgc, argv);
        TForm5 form;
        if (width > 0) form.resize(width, form.height());
        form.show();
        form.Button3->Widget()->click();
        QTimer::singleShot(1500, [&] {
            if (!form.grab().save(file)) {
                std::fprintf(stderr, "kjpicture: cannot write %s\n", argv[1]);
                status = 1;
            }
            QApplication::quit();
        });
        THarnessApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kjpicture: %s\n", e.what());
        status = 1;
    }
    RunUnitShutdown();
    return status;
}
