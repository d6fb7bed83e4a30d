/*
 * Reads one string out of a property list by walking a key path through nested dictionaries with
 * libplist. The file form reads a regular file of bounded size and passes its bytes to the
 * in-memory form, so both treat unusable contents alike.
 */
#include "BuildData/PropertyListText.h"

#include "BuildData/BuildDataFileSystem.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace corvane {

namespace {

// Xcode's Info.plist and info.plist files are kilobytes; anything this large is not one of them.
constexpr qint64 largestPropertyList = 16 * 1024 * 1024;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

} // namespace

std::optional<QString> propertyListText(const QByteArray& bytes, const QStringList& keyPath) {
    if (bytes.isEmpty() || bytes.size() > largestPropertyList || keyPath.isEmpty())
        return std::nullopt;
    plist_t parsed = nullptr;
    // The size check above keeps the length far below what uint32_t holds, so the cast loses
    // nothing.
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &parsed);
    // Owns the whole tree. The nodes reached below are borrowed from it, so they are not freed one
    // by one, and an early return still releases everything.
    const PlistHandle root(parsed);
    plist_t node = root.get();
    for (const QString& key : keyPath) {
        if (!node || plist_get_node_type(node) != PLIST_DICT)
            return std::nullopt;
        node = plist_dict_get_item(node, key.toUtf8().constData());
    }
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (!value)
        return std::nullopt;
    QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

std::optional<QString> propertyListFileText(const QString& path, const QStringList& keyPath) {
    const auto bytes = BuildDataFileSystem::readRegularFile(path, largestPropertyList);
    if (!bytes)
        return std::nullopt;
    return propertyListText(*bytes, keyPath);
}

} // namespace corvane
