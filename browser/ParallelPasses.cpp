#include "browser/ParallelPasses.h"

#include "platform/foundation/DispatchQueue.h"

#if defined(Q_OS_LINUX)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ParallelPasses {

namespace {

// Threads beyond this many (the caller's included) buy little: the passes are bound by memory reads.
constexpr int MostThreads = 4;
// A pass is cut into a few pieces per thread, taken one at a time: a thread the system holds back
// (the machine busy) leaves its later pieces to the others instead of making them all wait.
constexpr int PiecesPerThread = 3;

// The pieces of one run. A worker that starts after the caller took every piece finds none left
// and leaves without touching the task, which may be gone by then.
struct Run {
    explicit Run(int pieces, const std::function<void(int)>& task) : pieces(pieces), task(&task) {}
    const int pieces;
    const std::function<void(int)>* task;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;

    void takePieces() {
        for (int piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1)) {
            (*task)(piece);
            std::lock_guard lock(mutex);
            if (++done == pieces)
                finished.notify_all();
        }
    }
};

// The processors this process may run on (a process confined to one gains nothing from threads
// but their switches), read once.
int usableProcessors() {
    static const int count = [] {
#if defined(Q_OS_LINUX)
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            return std::max(1, CPU_COUNT(&set));
#endif
        return std::max(1, int(std::thread::hardware_concurrency()));
    }();
    return count;
}

platform::DispatchQueue& workers() {
    static platform::DispatchQueue queue(QStringLiteral("com.Quillery.snippet-list.passes"),
                                         platform::DispatchQueue::Kind::Concurrent);
    return queue;
}

} // namespace

int piecesFor(qsizetype count, qsizetype minimumPerPiece) {
    if (minimumPerPiece <= 0 || count < 2 * minimumPerPiece)
        return 1;
    const int threads = std::min(MostThreads, usableProcessors());
    if (threads == 1)
        return 1;
    return int(std::min<qsizetype>(threads * PiecesPerThread, count / minimumPerPiece));
}

void run(int pieces, const std::function<void(int)>& task) {
    if (pieces <= 1 || usableProcessors() == 1) {
        for (int piece = 0; piece < pieces; ++piece)
            task(piece);
        return;
    }
    const auto state = std::make_shared<Run>(pieces, task);
    const int helpers = std::min(pieces, std::min(MostThreads, usableProcessors())) - 1;
    for (int i = 0; i < helpers; ++i)
        workers().async([state] { state->takePieces(); });
    state->takePieces();
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done == state->pieces; });
}

} // namespace ParallelPasses
