#include "CustomProviders/CustomProviderAdapterDescription.h"
#include "CustomProviders/CustomProviderDefinition.h"
#include "CustomProviders/CustomProviderOutput.h"
#include "CustomProviders/CustomProviderProgressRouter.h"
#include "CustomProviders/KnownAdapterTemplate.h"
#include "FuzzSupport.h"

#include <QJsonDocument>

// What custom providers read from outside: the stored definitions and a template file as a hand edit may
// leave them, and whatever a provider prints. A stored definition that reads must read back the same after
// a save; the output readers and the progress router take any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString text = fuzz::text(data, size);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isArray()) {
        for (const CustomProviderDefinition& definition :
             CustomProviderDefinition::listFromJson(document.array()))
            if (CustomProviderDefinition::fromJson(definition.toJson()) != definition)
                fuzz::finding("a stored definition changed on its way through a save");
    } else if (document.isObject()) {
        (void)KnownAdapterTemplate::fromJson(document.object());
    }

    for (const auto format : {std::optional<CustomProviderOutputFormat>(),
                              std::optional(CustomProviderOutputFormat::claudeJSONL)})
        (void)parseCustomProviderOutput(text, format);
    // A self-description is whatever the provider printed around it.
    (void)parseAdapterSpec(text);
    CustomProviderProgressRouter undecided(std::nullopt, QStringLiteral("/tmp/p"), QStringLiteral("Tool"));
    CustomProviderProgressRouter codex(CustomProviderProgressProtocol::codexJSONL, std::nullopt,
                                       QStringLiteral("Tool"));
    CustomProviderProgressRouter claude(CustomProviderProgressProtocol::claudeJSONL, std::nullopt,
                                        QStringLiteral("Tool"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        (void)undecided.process(line);
        (void)codex.process(line);
        (void)claude.process(line);
    }
    return 0;
}
