#pragma once

#include <QtGlobal>

#include <functional>

// Splits a pass over a long list among a few worker threads and the caller, and returns when every
// piece is done: the caller sees the same result, at the same moment, as from a pass of its own.
namespace ParallelPasses {

// The pieces a pass over `count` items is split into (a few per thread, taken one at a time): 1
// below `minimumPerPiece` items apiece, or when the process may run on one processor only.
int piecesFor(qsizetype count, qsizetype minimumPerPiece);
// The bounds of piece `piece` of `pieces` over `count` items: [begin, end).
inline qsizetype pieceBegin(qsizetype count, int piece, int pieces) {
    return count * piece / pieces;
}

// Runs task(0) … task(pieces - 1), some on the workers, the rest on the calling thread; returns when
// all have run. With one piece, on one processor, or when the workers cannot take work (the process
// is ending), every task runs on the calling thread, in order.
void run(int pieces, const std::function<void(int)>& task);

} // namespace ParallelPasses
