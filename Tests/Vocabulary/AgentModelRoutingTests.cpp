/*
 * Checks what comes of pairing an agent with a model provider: native handling, a proxy, the
 * agent's registered endpoint or no support, along with the sentence, title and settings key for
 * the pair. A table fixes these results pair by pair, and loops over the full provider and agent
 * lists hold the general rules. The proxies come from presets per model provider, which a proxied
 * routing passes on unchanged.
 */
#include "Vocabulary/AgentModelRouting.h"
#include "Vocabulary/ModelProviderRoute.h"

#include <gtest/gtest.h>

using namespace corvane;
using Kind = AgentModelRouting::Kind;

namespace {

struct RoutingCase {
    AgentProvider agent;
    ModelProvider model;
    Kind kind;
    // Null means that the loop composes the sentence from the model's display name and the shared
    // ending for the agent.
    const char* message;
    const char* title;
    const char* defaultsKey;
};

// Both endings start with a space because the model's display name is put directly in front of
// them.
const char* const codexUnsupported =
    " cannot be passed to the Codex agent as a model name. Use a matching agent, "
    "or configure an OpenAI-compatible proxy route.";
const char* const claudeUnsupported = " cannot be passed to the Claude agent as a model name. Use a matching "
                                      "agent, or configure an Anthropic-compatible proxy route.";

} // namespace

TEST(AgentModelRouting, DecisionSentencesLabelsAndDefaultModelKeysForEveryPair) {
    const QString codexNo = QString::fromLatin1(codexUnsupported);
    const QString claudeNo = QString::fromLatin1(claudeUnsupported);
    using A = AgentProvider;
    using M = ModelProvider;
    // The settings keys follow the pair. Codex and Claude use a bare key for their own models and
    // add the provider for others, as in codex.defaultModel.ollama; Antigravity adds the provider
    // even for its own models; the OpenAI Compatible agent has one key whatever the model. A title
    // gains "via" only when the pair is proxied.
    const std::vector<RoutingCase> cases = {
        {A::codex, M::codex, Kind::native, "Codex/OpenAI models are handled natively by the Codex agent.",
         "Codex", "codex.defaultModel"},
        {A::codex, M::ollama, Kind::proxied, "Ollama is routed through the Codex agent proxy profile.",
         "Codex via Ollama", "codex.defaultModel.ollama"},
        {A::codex, M::litellm, Kind::proxied, "LiteLLM is routed through the Codex agent proxy profile.",
         "Codex via LiteLLM", "codex.defaultModel.litellm"},
        {A::codex, M::claude, Kind::unsupported, nullptr, "Codex", "codex.defaultModel.claude"},
        {A::codex, M::localLLM, Kind::unsupported, nullptr, "Codex", "codex.defaultModel.local-llm"},
        {A::claude, M::claude, Kind::native,
         "Claude/Anthropic models are handled natively by the Claude agent.", "Claude",
         "claude.defaultModel"},
        {A::claude, M::litellm, Kind::proxied,
         "LiteLLM is routed through the Claude agent proxy environment.", "Claude via LiteLLM",
         "claude.defaultModel.litellm"},
        {A::claude, M::codex, Kind::unsupported, nullptr, "Claude", "claude.defaultModel.codex"},
        {A::claude, M::localLLM, Kind::unsupported, nullptr, "Claude", "claude.defaultModel.local-llm"},
        {A::antigravity, M::antigravity, Kind::native,
         "Antigravity models are handled natively by the Antigravity CLI.", "Antigravity",
         "antigravity.defaultModel.antigravity"},
        {A::antigravity, M::ollama, Kind::unsupported, "Ollama is not routed through Antigravity yet.",
         "Antigravity", "antigravity.defaultModel.ollama"},
        {A::localLLM, M::localLLM, Kind::registeredEndpoint,
         "OpenAI Compatible agent uses its registered endpoint and model.", "OpenAI Compatible",
         "localLLM.defaultModel"},
        {A::localLLM, M::claude, Kind::registeredEndpoint,
         "OpenAI Compatible agent uses its registered endpoint and model.", "OpenAI Compatible",
         "localLLM.defaultModel"},
    };
    for (const auto& c : cases) {
        // Names the pair in failure output, since the assertions below look the same for each row.
        SCOPED_TRACE(qPrintable(toString(c.agent) + "/" + toString(c.model)));
        const AgentModelRouting routing = resolveAgentModelRouting(c.agent, c.model);
        EXPECT_EQ(routing.agent, c.agent);
        EXPECT_EQ(routing.modelProvider, c.model);
        EXPECT_EQ(routing.kind, c.kind);
        QString expected = QString::fromUtf8(c.message ? c.message : "");
        // The choice has two branches because only Codex and Claude rows have a null message. A
        // null row for another agent would be compared with the Claude ending, so such a row must
        // spell out its sentence, as the Antigravity one does.
        if (!c.message)
            expected = displayName(c.model) + (c.agent == A::codex ? codexNo : claudeNo);
        EXPECT_EQ(routing.message, expected);
        EXPECT_EQ(agentModelDisplayTitle(c.agent, c.model), QString::fromLatin1(c.title));
        EXPECT_EQ(defaultModelDefaultsKey(c.agent, c.model), QString::fromLatin1(c.defaultsKey));
        // Only a proxied routing hands a proxy to the agent.
        EXPECT_EQ(routing.codexProxy().has_value(), c.kind == Kind::proxied);
        // The two accessors answer together: a Codex routing through LiteLLM also carries the
        // Claude form of the proxy, and the reverse holds too.
        EXPECT_EQ(routing.claudeProxy().has_value(), c.kind == Kind::proxied);
    }
}

TEST(AgentModelRouting, OpenAICompatibleAgentIgnoresTheModelProvider) {
    // Looping over the whole list holds a provider added later to the same rule without a new row.
    for (ModelProvider model : allModelProviders()) {
        EXPECT_EQ(resolveAgentModelRouting(AgentProvider::localLLM, model).kind, Kind::registeredEndpoint);
        EXPECT_EQ(defaultModelDefaultsKey(AgentProvider::localLLM, model), "localLLM.defaultModel");
        EXPECT_EQ(agentModelDisplayTitle(AgentProvider::localLLM, model), "OpenAI Compatible");
    }
}

TEST(AgentModelRouting, ProxyPresets) {
    const auto ollama = ModelProviderRoute::forProvider(ModelProvider::ollama);
    // Both are checked before they are dereferenced below.
    ASSERT_TRUE(ollama.codexProxy && ollama.claudeProxy);
    // The Codex form has a base path ending in /v1/, while the Claude form stops at the port.
    // Mixing the two up would change the paths that requests go to.
    EXPECT_EQ(*ollama.codexProxy, (CodexModelProxy{"corvane-ollama", "Ollama", "http://127.0.0.1:11434/v1/",
                                                   "responses", localProxyPlaceholderCredential()}));
    EXPECT_EQ(*ollama.claudeProxy,
              (ClaudeModelProxy{"http://127.0.0.1:11434", localProxyPlaceholderCredential(), true}));
    const QString placeholder = localProxyPlaceholderCredential();
    // Only the length and the absence of capitals are pinned here, so another six-character
    // lower-case text would pass too.
    EXPECT_EQ(placeholder.size(), 6);
    EXPECT_EQ(placeholder, placeholder.toLower());

    const auto litellm = ModelProviderRoute::forProvider(ModelProvider::litellm);
    // LiteLLM has no credential in either form, unlike Ollama. The optionals are compared
    // directly, so an absent proxy shows up as a mismatch and needs no check beforehand.
    EXPECT_EQ(litellm.codexProxy, (CodexModelProxy{"corvane-litellm", "LiteLLM", "http://127.0.0.1:4000/v1/",
                                                   "responses", std::nullopt}));
    EXPECT_EQ(litellm.claudeProxy, (ClaudeModelProxy{"http://127.0.0.1:4000", std::nullopt, false}));

    for (ModelProvider model :
         {ModelProvider::codex, ModelProvider::claude, ModelProvider::antigravity, ModelProvider::localLLM}) {
        // A provider without a preset still gets a route that names it, with both proxies empty.
        EXPECT_EQ(ModelProviderRoute::forProvider(model),
                  (ModelProviderRoute{model, std::nullopt, std::nullopt}));
    }
    // The proxied routing carries the provider's preset.
    EXPECT_EQ(resolveAgentModelRouting(AgentProvider::claude, ModelProvider::ollama).claudeProxy(),
              ollama.claudeProxy);
}

TEST(AgentModelRouting, TrimmedModelAndAgentTexts) {
    // Line breaks and tabs are trimmed as well as spaces. A text with nothing left becomes an
    // empty optional, so callers need not test for an empty string.
    EXPECT_EQ(AgentModelRouting::trimmedModel(" \n gpt-5 \t"), QString("gpt-5"));
    EXPECT_EQ(AgentModelRouting::trimmedModel("  \n\r\n "), std::nullopt);

    EXPECT_EQ(parseAgentProvider("local-llm"), AgentProvider::localLLM);
    // Parsing is exact: the enumerator's spelling, a capital letter, a model provider that is no
    // agent and an empty text are all refused.
    for (const char* raw : {"localLLM", "Codex", "ollama", ""})
        EXPECT_EQ(parseAgentProvider(raw), std::nullopt) << raw;
    // Ties nativeModelProvider() to the resolver: if the two disagreed about an agent's own
    // provider, its default pairing would no longer come out as native.
    for (AgentProvider agent : allAgentProviders())
        EXPECT_EQ(resolveAgentModelRouting(agent, nativeModelProvider(agent)).kind,
                  agent == AgentProvider::localLLM ? Kind::registeredEndpoint : Kind::native);
}
