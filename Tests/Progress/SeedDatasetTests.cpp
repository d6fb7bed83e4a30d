/*
 * Checks how progress steps are judged when nothing but the seed examples is there to learn from.
 * Each step goes through the two stages in order: a family is predicted and applied, then an
 * output category is predicted from the resulting text and applied. The first test demands that
 * ordinary steps come out equal to what went in, the second that tool activity gets the right
 * category with enough confidence. Both take their examples from loadProgressExamples, so a change
 * to the seed data can break them without a change to the code.
 */
#include "Progress/ProgressExamples.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using U = ProviderProgressUpdate;

namespace {

// A step as the runtime publishes it: family, then output category, each against the examples.
std::optional<U> published(const U& update) {
    // The same loaded set serves both stages, so the family and the category are judged against
    // one state of the examples.
    const auto examples = loadProgressExamples();
    const auto family = ProviderProgressLocalKNNClassifier::classify(update, examples->familyExamples());
    // The first stage can drop an update. That ends in an empty optional, which equals no step, so
    // a dropped step fails the comparison in the test instead of passing unnoticed.
    const auto resolved = resolveProgressUpdateWithFamily(update, family);
    if (!resolved)
        return std::nullopt;
    return resolveProgressUpdateWithOutputCategory(
        *resolved, classifyProviderOutputCategory(resolved->text(), examples->outputExamples()));
}

} // namespace

// The seed decides how steps are judged before the user has labelled anything: the steps agents
// commonly report must come out as the fixed rules made them, and tool activity must be recognised.
TEST_F(IsolatedTest, WithOnlyTheSeedCommonStepsKeepTheirCase) {
    const U steps[] = {
        U{U::StreamingResponse{"Let me look at the failing test first"}},
        U{U::StreamingResponse{"I"}},
        U{U::AssistantMessage{"Let me check the tests."}},
        U{U::FinalResponse{"All done."}},
        U{U::WorkInfo{"Codex is running npm test\n~/work/app"}},
        U{U::WorkInfo{"Codex finished: npm test"}},
        U{U::StatusUpdate{"Codex is working..."}},
        U{U::StatusUpdate{"Codex is interacting with the terminal."}},
        U{U::Error{"Codex command failed (1): npm test"}},
        U{U::UsageLimit{"Codex usage limit reached: primary"}},
        U{U::UserActionRequired{"Allow command: rm -rf build?"}},
    };
    for (const U& step : steps)
        EXPECT_EQ(published(step), step) << step.text().toStdString();

    // A file change carries a structured summary as well as text, so it is compared on its own to
    // show that path, counts and diff survive both stages.
    const auto change =
        BridgeFileChangeSummary::reported("src/app.js", "src/app.js", 2, 1, "@@ -1 +1,2 @@\n-a\n+b\n+c");
    EXPECT_EQ(published(U{U::FileChange{change}}), U{U::FileChange{change}});
}

TEST_F(IsolatedTest, WithOnlyTheSeedToolActivityHasAnOutputCategory) {
    const struct {
        const char* text;
        const char* category;
    } cases[] = {
        {"$ cargo test", "workInfo"},
        {"Read main.cpp", "workInfo"},
        {"Bash error:\nerror: could not compile `app`", "systemError"},
        {"Which file should I edit first?\n1. a.cpp\n2. b.cpp", "userInputChoice"},
        {"src/app.js\n+2 / -1\n\n```diff\n-a\n+b\n+c\n```", "fileChange"},
    };
    const auto examples = loadProgressExamples();
    for (const auto& c : cases) {
        const auto prediction = classifyProviderOutputCategory(c.text, examples->outputExamples());
        EXPECT_EQ(prediction.category, c.category) << c.text;
        // The right category is not enough: a seed change that leaves the prediction correct but
        // below 0.65 also fails here.
        EXPECT_GE(prediction.confidence, 0.65) << c.text;
    }
}
