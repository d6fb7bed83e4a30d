#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The one-time migration of the older encrypted memory needs two things nothing else does: the key from
// the Secret Service (QtKeychain, and with it Qt D-Bus, GLib, libsystemd and libgcrypt) and AES-256-GCM
// (OpenSSL's libcrypto). Both live in the CorvaneLegacyMemory module, which is loaded only when a
// migration runs, so every other start of either program stays free of those libraries.
namespace corvane {

// "unavailable" sends the caller to the file form. A store that refuses access answers "found" with a
// non-zero status.
enum class SecretServiceAnswer { found = 0, notFound = 1, unavailable = 2 };
enum class SealedBoxAnswer { opened = 0, cipherUnavailable = 1, notAuthenticated = 2 };

// The module's entry points, resolved by name.
struct LegacyMemoryModule {
    // extern "C" int corvaneReadSecretServiceKey(const QString* service, const QString* account,
    //                                            QByteArray* key, std::int32_t* status);
    int (*readSecretServiceKey)(const QString*, const QString*, QByteArray*, std::int32_t*) = nullptr;
    // extern "C" int corvaneWriteSecretServiceKey(const QString* service, const QString* account,
    //                                             const QByteArray* key, std::int32_t* status);
    // "found" once stored (a non-zero status when the store refused it), "unavailable" without a store.
    int (*writeSecretServiceKey)(const QString*, const QString*, const QByteArray*, std::int32_t*) = nullptr;
    // extern "C" int corvaneOpenSealedBox(const QByteArray* nonce, const QByteArray* ciphertext,
    //                                     const QByteArray* tag, const QByteArray* key, QByteArray*
    //                                     plaintext);
    int (*openSealedBox)(const QByteArray*, const QByteArray*, const QByteArray*, const QByteArray*,
                         QByteArray*) = nullptr;

    // The module beside the running program (or in its lib/corvane folder once installed), loaded on the
    // first call and kept; nothing when it cannot be found or lacks an entry point.
    static const LegacyMemoryModule* load();
};

inline constexpr auto legacyMemoryModuleName = "libCorvaneLegacyMemory.so";
inline constexpr auto readSecretServiceKeySymbol = "corvaneReadSecretServiceKey";
inline constexpr auto writeSecretServiceKeySymbol = "corvaneWriteSecretServiceKey";
inline constexpr auto openSealedBoxSymbol = "corvaneOpenSealedBox";

} // namespace corvane
