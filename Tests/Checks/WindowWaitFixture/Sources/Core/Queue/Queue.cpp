// The core's own queue may join its thread: no window goes with it.
Queue::~Queue() {
    m_thread.wait();
}
