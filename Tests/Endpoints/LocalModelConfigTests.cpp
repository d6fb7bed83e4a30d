/*
 * Tests how text typed by a user becomes a catalog entry for a local model, or an error that names
 * the first problem. parse() reads a full description made of key and value lines, while
 * parsePreset() takes endpoint and labels from a preset and needs little more than a model. Both
 * fill the gaps with defaults, and the slug and language helpers behind those defaults are tested
 * on their own.
 */
#include "Endpoints/LocalModelConfig.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(LocalModelConfig, ReadsEitherSeparatorAndNamesTheFirstProblem) {
    // Keys match in any case, and a line without a separator is skipped. A value may itself
    // contain colons, as the address does. The blank apiKey counts as no key, the name falls back
    // to the model, and the id is the model's slug. "Korean | korean / English" yields two
    // languages because repeats are dropped regardless of case.
    const auto entry = LocalModelConfig::parse("  Endpoint: http://localhost:11434/v1 \nMODEL = "
                                               "qwen2.5:32b\nnoise line\nlanguages: Korean | korean / "
                                               "English\napiKey:   \nsummary=fast box\nmodel: qwen2.5:32b\n");
    ASSERT_TRUE(entry.has_value()) << entry.error().description.toStdString();
    EXPECT_EQ(*entry, (LocalLLMModelCatalogEntry{"qwen2-5-32b",
                                                 "qwen2.5:32b",
                                                 "qwen2.5:32b",
                                                 "fast box",
                                                 "http://localhost:11434/v1",
                                                 std::nullopt,
                                                 {"Korean", "English"}}));
    const auto equals =
        LocalModelConfig::parse("endpoint = http://localhost:1234/v1\nmodel = foo\nname = Foo box");
    ASSERT_TRUE(equals.has_value());
    EXPECT_EQ(equals->endpointURL, "http://localhost:1234/v1");
    EXPECT_EQ(equals->displayName, "Foo box");
    EXPECT_EQ(equals->summary, "User configured model");

    struct Case {
        const char* text;
        LocalModelConfigError::Code code;
    };
    // With several things missing the endpoint is named first. "localhost:11434/v1" fails because
    // it lacks the http scheme. In the last case `url` is accepted as another word for endpoint,
    // and the refusal is about the key going over plain http to another machine.
    const Case failures[] = {
        {"", LocalModelConfigError::Code::endpoint},
        {"model: foo", LocalModelConfigError::Code::endpoint},
        {"endpoint: localhost:11434/v1\nmodel: foo", LocalModelConfigError::Code::endpoint},
        {"endpoint: http://localhost:11434/v1\nmodel:   ", LocalModelConfigError::Code::model},
        {"url: http://gpu-box.lan/v1\nmodel: foo\napiKey: sk-1",
         LocalModelConfigError::Code::keyOverPlainHTTP},
    };
    for (const Case& c : failures) {
        const auto failed = LocalModelConfig::parse(c.text);
        ASSERT_FALSE(failed.has_value()) << c.text;
        EXPECT_EQ(failed.error().code, c.code) << c.text;
        // Error text may be shown to the user, so it must not repeat the key.
        EXPECT_FALSE(failed.error().description.contains("sk-1"));
    }
    EXPECT_EQ(LocalModelConfig::parse("").error().description,
              "endpoint must be an http(s) URL (e.g. http://localhost:11434/v1).");
    // The same text passes over https, which shows that the key was refused for the scheme and not
    // for the host.
    EXPECT_TRUE(LocalModelConfig::parse("url: https://gpu-box.lan/v1\nmodel: foo\napiKey: sk-1").has_value());
}

TEST(LocalModelConfig, PresetRepliesSlugsAndLanguages) {
    // A preset reply may start with the bare model name. The preset's id goes in front of the slug
    // and its name in front of the model, while a key line still applies.
    const auto litellm = *LocalLLMPreset::preset("litellm");
    const auto entry =
        LocalModelConfig::parsePreset("qwen2.5:32b\napikey: sk-local\n", *LocalLLMPreset::preset("ollama"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, (LocalLLMModelCatalogEntry{"ollama-qwen2-5-32b",
                                                 "Ollama: qwen2.5:32b",
                                                 "qwen2.5:32b",
                                                 "Ollama endpoint",
                                                 "http://localhost:11434/v1",
                                                 "sk-local",
                                                 {"English"}}));
    // There is no model line here, and the example in the message fits the preset.
    EXPECT_EQ(LocalModelConfig::parsePreset("apiKey: sk-local", litellm).error().description,
              "model is required (e.g. gpt-4o-mini).");
    // An endpoint line overrides the preset's address and so has to pass the same http(s) check.
    EXPECT_EQ(LocalModelConfig::parsePreset("m\nendpoint: gpu:4000", litellm).error().description,
              "endpoint must be an http(s) URL.");

    // Letters are lowered, a run of other characters becomes one hyphen and hyphens at the ends
    // go: "32B__Ü" turns into "32b-ü". Letters beyond ASCII are kept.
    EXPECT_EQ(LocalModelConfig::entrySlug("--Qwen2.5:32B__Ünïcode 모델--"), "qwen2-5-32b-ünïcode-모델");
    // ":::" leaves nothing to build a slug from, so a UUID without braces takes its place and the
    // id is not empty.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(LocalModelConfig::entrySlug(":::"))
                    .hasMatch());
    EXPECT_EQ(LocalModelConfig::parseLanguages(QStringLiteral(" , | / ")), QStringList{"English"});
    EXPECT_EQ(LocalModelConfig::parseLanguages(std::nullopt), QStringList{"English"});
}

} // namespace
} // namespace corvane::test
