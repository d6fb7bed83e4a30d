#include "Panel/Loader.h"

Loader::~Loader() {
    m_pool.waitForDone();
    for (QThread* lookupThread : m_threads)
        lookupThread->wait();
    m_condition.wait(&m_mutex);
    log("m_thread.wait()");
    QFutureSynchronizer<void> all;
}
