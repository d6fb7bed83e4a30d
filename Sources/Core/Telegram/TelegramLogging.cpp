/*
 * Defines the category behind the header's declaration, with "telegram" as its name.
 */
#include "Telegram/TelegramLogging.h"

namespace corvane {

Q_LOGGING_CATEGORY(lcTelegram, "telegram")

} // namespace corvane
