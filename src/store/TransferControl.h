#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <functional>

// What the thread that shows a long import or export and the thread that runs it share: the
// request to stop, and how far the work has come. Everything else the work touches is its own
// until it ends.
struct TransferControl
{
    std::atomic<bool> stop{false};
    std::atomic<int> permille{0}; // 0 to 1000
    // Called on the working thread after each step, once its progress is kept: where a test
    // holds the work at the point it chooses. Empty in the program.
    std::function<void(int permille)> afterStep;

    bool Stopped() const { return stop.load(std::memory_order_relaxed); }
    void Progressed(int value)
    {
        permille.store(value, std::memory_order_relaxed);
        if (afterStep)
            afterStep(value);
    }
    void Reached(qint64 done, qint64 total)
    {
        if (total > 0)
            Progressed(int(std::min<qint64>(1000, done * 1000 / total)));
    }
};
