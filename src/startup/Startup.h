#pragma once

#include <QString>

#include <memory>

class frmMain;

// Everything start-up does before the event loop runs: the application's names, the fonts,
// AppPath from the program's folder, and the main window loaded and shown, without waiting on it.
std::unique_ptr<frmMain> StartUp(const QString& programFolder);
