/*
 * A thread that ends its event loop and waits before destruction or restart.
 */
#include <QThread>

class Indexer : public QThread {
public:
    ~Indexer() override {
        quit();
        wait();
    }
    void restart() {
        quit();
        this->wait();
        start();
    }
};
