#include <QThread>

class Indexer : public QThread {
public:
    ~Indexer() override {
        quit();
        wait();
    }
};
