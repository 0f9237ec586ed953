#pragma once

#include <QtGlobal>

#include <atomic>

// What the thread that shows a long import or export and the thread that runs it share: the
// request to stop, and how far the work has come. Everything else the work touches is its own
// until it ends.
struct TransferControl
{
    std::atomic<bool> stop{false};
    std::atomic<int> permille{0}; // 0 to 1000

    bool Stopped() const { return stop.load(std::memory_order_relaxed); }
    void Reached(int done, int total)
    {
        if (total > 0)
            permille.store(int(qint64(done) * 1000 / total), std::memory_order_relaxed);
    }
};
