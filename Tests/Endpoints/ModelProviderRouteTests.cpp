/*
 * Tests the names of model providers, the route each provider gets, and the Codex overrides built
 * from a proxy. The loops run over allModelProviders(), so a provider added to that list is
 * covered without touching the tests. Only Ollama and LiteLLM are expected to have proxies, and
 * those must point at the loopback address.
 */
#include "Codex/CodexAppServerLaunch.h"
#include "Vocabulary/ModelProvider.h"
#include "Vocabulary/ModelProviderRoute.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ModelProvider, RawValuesMatchExactly) {
    EXPECT_EQ(parseModelProvider("local-llm"), ModelProvider::localLLM);
    // Near misses in case, separator or name give no provider at all; there is no fallback.
    for (const char* raw : {"Local-LLM", "local_llm", "localLLM", "", "Ollama"})
        EXPECT_EQ(parseModelProvider(QString::fromLatin1(raw)), std::nullopt) << raw;
    // Text and value must convert back to each other, or a stored provider could not be read
    // again.
    for (ModelProvider provider : allModelProviders())
        EXPECT_EQ(parseModelProvider(toString(provider)), provider);
}

// In a quoted value a quote and a backslash each get a backslash in front. The id inside the key
// path stays raw, so my.id"x appears there unescaped but as "my.id\"x" in the value.
TEST(ModelProviderRoute, OverridesQuoteValuesButNotTheKeyID) {
    const CodexModelProxy proxy{QStringLiteral("my.id\"x"), QStringLiteral("Say \"hi\"\\"),
                                QStringLiteral("http://127.0.0.1:4000/v1/"), QStringLiteral("responses"),
                                std::nullopt};
    EXPECT_EQ(
        codexProviderOverrides(proxy),
        (QStringList{R"(model_provider="my.id\"x")", R"(model_providers.my.id"x.name="Say \"hi\"\\")",
                     R"(model_providers.my.id"x.base_url="http://127.0.0.1:4000/v1/")",
                     R"(model_providers.my.id"x.wire_api="responses")", R"(forced_login_method="api")"}));
    // The key never travels in the overrides.
    CodexModelProxy keyed = proxy;
    keyed.apiKey = QStringLiteral("secret");
    EXPECT_EQ(codexProviderOverrides(keyed), codexProviderOverrides(proxy));
}

TEST(ModelProviderRoute, OnlyTheLocalRoutersHaveProxiesAndTheyStayOnThisMachine) {
    for (ModelProvider provider : allModelProviders()) {
        const auto route = ModelProviderRoute::forProvider(provider);
        const bool proxied = provider == ModelProvider::ollama || provider == ModelProvider::litellm;
        // Comparing with `proxied` checks both directions: the two routers must have a proxy, and
        // the other providers must have none.
        EXPECT_EQ(route.codexProxy.has_value(), proxied) << toString(provider).toStdString();
        EXPECT_EQ(route.claudeProxy.has_value(), proxied) << toString(provider).toStdString();
        if (!proxied)
            continue;
        // The placeholder credential is only ever handed to a loopback router.
        EXPECT_EQ(QUrl(route.codexProxy->baseURL).host(), "127.0.0.1");
        EXPECT_EQ(QUrl(route.claudeProxy->baseURL).host(), "127.0.0.1");
    }
}

} // namespace
} // namespace corvane
