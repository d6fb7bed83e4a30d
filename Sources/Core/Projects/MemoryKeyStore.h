#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// The 32-byte key that sealed the older encrypted memory files: one secret under the service
// "corvane.project-memory" and the account "encryption-key-v1". It is read from the Secret Service when a
// session bus offers one, else from a file readable by the user alone
// (<appDataDirectory>/Keychain/corvane.project-memory/encryption-key-v1). A key is made only where none
// is stored, as the store that sealed the files always did; it stays for good.
namespace MemoryKeyStore {

inline const QString service = QStringLiteral("corvane.project-memory");
inline const QString account = QStringLiteral("encryption-key-v1");
// The status reported when no key is stored, as the keychain numbers it.
inline constexpr std::int32_t itemNotFound = -25300;

// The key file of the file form (its folder is not created).
MemoryResult<QString> keyFilePath();
// The stored key, or nothing when none is stored; `keychainUnavailable` when a store cannot be read.
MemoryResult<std::optional<QByteArray>> readMemoryKey();
// Stores `key` in the Secret Service where one answers, else in the key file (0600 in a 0700 folder);
// `keychainUnavailable` when the store refuses it.
MemoryResult<void> storeMemoryKey(const QByteArray& key);
// The stored key, or a new one of 32 bytes from the system's secure random source, stored first.
MemoryResult<QByteArray> loadOrCreateMemoryKey();

} // namespace MemoryKeyStore

} // namespace corvane
