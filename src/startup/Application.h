#pragma once

#include <QApplication>

// The program's application object. Qt ends the program when an exception crosses its event
// loop: a handler that runs out of memory where nothing of its own catches it is reported here
// ("Out of memory", 7) and the program goes on, instead of dying of a signal.
class Application : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
