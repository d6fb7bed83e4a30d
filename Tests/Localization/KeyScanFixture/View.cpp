// Read by KeyVocabularyTests, never compiled.
#include "Localization/LocalizedText.h"

void build() {
    title = localizedText(QStringLiteral("sidebar.projects.title"));
    other = localizedText(u"brandNew.title"_s); // any family when looked up
    custom = localizedText(QStringLiteral("custom.key"), QStringLiteral("BridgeCommands"));
    const char* keys[] = {"web.close", "command.button.add"}; // keys kept in a table
    const char* composed = "web.inputMode.";                  // a prefix, not a key
    const char* file = "sidebar.layout.json";                 // a file name
    const char* other = "settings.title";                     // not a family given
    // "sidebar.commented.out" is in a comment
    /* "web.also.commented" */
    const char quote = '"';
}
