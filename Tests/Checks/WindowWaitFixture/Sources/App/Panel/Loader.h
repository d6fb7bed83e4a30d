#include <QThreadPool>

class Loader {
    QThreadPool m_pool;
    // A pool it only points at, and a thread's wait() in a comment, do not count.
    QThreadPool* m_shared = nullptr;
};
