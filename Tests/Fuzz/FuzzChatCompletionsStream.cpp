#include "Endpoints/ChatCompletionsStream.h"
#include "FuzzSupport.h"

// A local server's streamed answer, cut into two reads at a point the input chooses. However it is cut, the
// reading is the same, and nothing after "[DONE]" is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const qsizetype cut = input.isEmpty() ? 0 : qsizetype(data[0]) % (input.size() + 1);

    ChatCompletionsStream whole;
    whole.feed(input);
    whole.finish();
    ChatCompletionsStream split;
    split.feed(input.left(cut));
    split.feed(input.mid(cut));
    split.finish();

    if (whole.rawText() != split.rawText() || whole.reply() != split.reply() ||
        whole.usage() != split.usage() || whole.isDone() != split.isDone())
        fuzz::finding("the reading depends on where the bytes were cut");
    const QString lastLine = whole.rawText().section(QLatin1Char('\n'), -2, -2);
    if (whole.isDone() &&
        !(lastLine.startsWith(QLatin1String("data:")) && lastLine.contains(QLatin1String("[DONE]"))))
        fuzz::finding("a line after [DONE] was read");
    return 0;
}
