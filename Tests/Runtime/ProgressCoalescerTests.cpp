#include "Runtime/Prompt/ProgressCoalescer.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using U = ProviderProgressUpdate;

U streaming(const QString& text) {
    return {U::StreamingResponse{text}};
}
U assistant(const QString& text) {
    return {U::AssistantMessage{text}};
}
U finalResponse(const QString& text) {
    return {U::FinalResponse{text}};
}
U status(const QString& text) {
    return {U::StatusUpdate{text}};
}

// One step: an update ingested (or, with none, the flush after silence) and what it must release.
struct Step {
    std::optional<U> update;
    QList<U> released;
};

void play(const char* name, const QList<Step>& steps) {
    ProviderProgressCoalescer coalescer;
    int index = 0;
    for (const Step& step : steps) {
        const auto released = step.update ? coalescer.ingest(*step.update) : coalescer.flushPending();
        EXPECT_EQ(released, step.released) << name << ", step " << index;
        ++index;
    }
}

const QString b20 = "abcdefghijklmnopqrst";

TEST(ProgressCoalescer, Cases) {
    const std::optional<U> flush;
    play("growing snapshots wait for the flush, which releases the last one as it came",
         {{streaming("Hello"), {}},
          {streaming("Hello wor"), {}},
          {streaming("Hello  wor\n"), {}},
          {flush, {streaming("Hello  wor\n")}}});
    play("a final response repeating the pending text goes out at once",
         {{streaming("The answer is 4"), {}},
          {finalResponse("The answer is 4"), {finalResponse("The answer is 4")}}});
    play("a flushed text comes again only as a higher kind",
         {{streaming("The answer is 4"), {}},
          {flush, {streaming("The answer is 4")}},
          {finalResponse("The answer is 4"), {finalResponse("The answer is 4")}},
          {streaming("The answer is 4"), {}}});
    play("older snapshots are ignored; a shorter prefix takes the pending place silently",
         {{streaming("one two three"), {}},
          {streaming("two three"), {}},
          {streaming("one two"), {}},
          {flush, {streaming("one two")}}});
    play("a displaced fragment under 16 characters is dropped", {{streaming("fifteen chars!!"), {}},
                                                                 {streaming("something else"), {}},
                                                                 {flush, {streaming("something else")}}});
    play("a displaced text of 16 characters is finished as an assistant message",
         {{streaming("sixteen chars!!!"), {}},
          {streaming("something else"), {assistant("sixteen chars!!!")}},
          {flush, {streaming("something else")}}});
    play("a rewritten tail within 15 percent continues the text",
         {{streaming(b20), {}},
          {streaming(b20.left(17) + "###more"), {}},
          {flush, {streaming(b20.left(17) + "###more")}}});
    play("a rewritten tail beyond that is unrelated text",
         {{streaming(b20), {}}, {streaming(b20.left(16) + "####more"), {assistant(b20)}}});
    play("a status update releases the pending text first, and nothing is left to flush",
         {{streaming("working on it now"), {}},
          {status("Running tests"), {streaming("working on it now"), status("Running tests")}},
          {flush, {}}});
    play("non-text updates are never deduplicated",
         {{status("same"), {status("same")}}, {status("same"), {status("same")}}});
    play("blank text changes nothing",
         {{streaming("kept text"), {}}, {streaming(" \n "), {}}, {flush, {streaming("kept text")}}});
    play("an assistant message stays pending after release and is not released twice",
         {{assistant("Done."), {assistant("Done.")}}, {status("x"), {status("x")}}});
}

TEST(ProgressCoalescer, ResetForgetsBothTexts) {
    ProviderProgressCoalescer coalescer;
    coalescer.ingest(assistant("first run"));
    coalescer.ingest(streaming("pending text"));
    coalescer.reset();
    EXPECT_EQ(coalescer.ingest(assistant("first run")), QList<U>{assistant("first run")});
    EXPECT_EQ(coalescer.minimumFinalizedStreamingLength, 16);
}

} // namespace
} // namespace corvane::test
