#include "FuzzSupport.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Vocabulary/BridgeConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = std::make_unique<QTemporaryDir>();
    return 0;
}

// The settings file both programs share, as a hand edit or another version may leave it; then the
// bridge configuration read from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QString path = folder->filePath(QStringLiteral("settings.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(fuzz::bytes(data, size)) != qint64(size))
        fuzz::finding("cannot write the settings file");
    file.close();

    JsonFileSettingsStore store(path);
    for (const QString& key : store.keys()) {
        (void)store.string(key);
        (void)store.number(key);
        (void)store.boolean(key);
        (void)store.data(key);
    }
    (void)loadBridgeConfig(store, BridgeSelections{});
    return 0;
}
