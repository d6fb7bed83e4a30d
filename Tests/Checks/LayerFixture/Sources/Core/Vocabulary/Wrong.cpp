#include "Wrong.h"
// Reads "codex.defaultSandbox" as the comment says; "telegram.chatID" too.
/* "bridge.selectedProvider" */
const char* file = "bridge.selectedWorkProfile.txt";
const char* table = "web.inputMode.";
const char* message = "telegram.allowedUserID is set but is not a number";
const char* mode = "fixture.mode";
const QString token = QStringLiteral("telegram.botToken");
