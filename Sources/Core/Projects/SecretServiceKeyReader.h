#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The entry point of the CorvaneKeychain module, which reads one secret from the Secret Service. The
// module is loaded on demand (see MemoryKeyStore), so nothing but this declaration is shared.
namespace corvane {

// "unavailable" sends the caller to the file form. A store that refuses access answers "found" with a
// non-zero status.
enum class SecretServiceAnswer { found = 0, notFound = 1, unavailable = 2 };

// extern "C" int corvaneReadSecretServiceKey(const QString* service, const QString* account,
//                                            QByteArray* key, std::int32_t* status);
using SecretServiceKeyReader = int (*)(const QString*, const QString*, QByteArray*, std::int32_t*);
inline constexpr auto secretServiceKeyReaderSymbol = "corvaneReadSecretServiceKey";
inline constexpr auto keychainModuleName = "libCorvaneKeychain.so";

} // namespace corvane
