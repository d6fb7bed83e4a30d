#pragma once

class QThreadPool;

namespace corvane {

// Lets `pool` go without waiting for it: deleted at once when nothing runs on it, otherwise once every
// job it was given has ended, the wait for them on a thread of its own that the program's end waits for
// as for any background work (BackgroundThreads). The pool's own destructor would make its owner's thread
// wait for the jobs instead, and with it every window. Call on the thread that owns the pool.
void letThreadPoolGo(QThreadPool* pool);

} // namespace corvane
